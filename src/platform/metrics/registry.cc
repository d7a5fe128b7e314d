#include "platform/metrics/registry.h"

#include <cmath>

#include <fmt/format.h>

namespace platform::metrics {

namespace {

std::string_view typeName(Type type) {
  switch (type) {
    case Type::Counter: return "counter";
    case Type::Gauge: return "gauge";
    case Type::Histogram: return "histogram";
  }
  return "untyped";
}

// Help text escapes only the backslash and the line break; label values
// the double quote too.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '"' && quote)
      out += "\\\"";
    else
      out += c;
  }
}

void appendValue(std::string& out, double value) {
  if (std::isnan(value))
    out += "NaN";
  else if (std::isinf(value))
    out += value > 0 ? "+Inf" : "-Inf";
  else
    fmt::format_to(std::back_inserter(out), "{}", value);
}

}  // namespace

void Samples::Add(std::string_view labels, double value, std::string_view suffix) {
  out_ += name_;
  out_ += suffix;
  out_ += labels;
  out_ += ' ';
  appendValue(out_, value);
  out_ += '\n';
}

std::string Labels(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  if (pairs.size() == 0) return {};
  std::string out = "{";
  for (const auto& [name, value] : pairs) {
    if (out.size() > 1) out += ',';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
  out += '}';
  return out;
}

void Registry::Add(std::string name, std::string help, Type type, std::function<void(Samples&)> read) {
  families_.push_back({std::move(name), std::move(help), type, std::move(read)});
}

void Registry::AddCounter(std::string name, std::string help, const Counter& counter) {
  Add(std::move(name), std::move(help), Type::Counter,
      [&counter](Samples& s) { s.Add("", static_cast<double>(counter.Value())); });
}

void Registry::AddGauge(std::string name, std::string help, std::function<double()> read) {
  Add(std::move(name), std::move(help), Type::Gauge, [read = std::move(read)](Samples& s) { s.Add("", read()); });
}

void Registry::AddHistogram(std::string name, std::string help, const Histogram& histogram) {
  Add(std::move(name), std::move(help), Type::Histogram, [&histogram](Samples& s) {
    Histogram::Snapshot h = histogram.Read();
    for (std::size_t i = 0; i < h.bounds.size(); ++i)
      s.Add(Labels({{"le", fmt::format("{}", h.bounds[i])}}), static_cast<double>(h.cumulative[i]), "_bucket");
    s.Add(Labels({{"le", "+Inf"}}), static_cast<double>(h.cumulative.back()), "_bucket");
    s.Add("", h.sum, "_sum");
    s.Add("", static_cast<double>(h.cumulative.back()), "_count");
  });
}

std::string Registry::Text() const {
  std::string out;
  for (const Family& f : families_) {
    out += "# HELP ";
    out += f.name;
    out += ' ';
    appendEscaped(out, f.help, false);
    out += "\n# TYPE ";
    out += f.name;
    out += ' ';
    out += typeName(f.type);
    out += '\n';
    Samples samples(out, f.name);
    f.read(samples);
  }
  return out;
}

}  // namespace platform::metrics
