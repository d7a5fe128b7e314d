#include "platform/tmpl/builtins.h"

#include <algorithm>
#include <array>

#include "platform/tmpl/date.h"
#include "platform/tmpl/format.h"
#include "platform/tmpl/record.h"

namespace platform::tmpl {
namespace {

[[noreturn]] void fault(std::string message) { throw ExecFault{std::move(message)}; }

void wantArgs(std::string_view name, std::span<const Datum> args, std::size_t n) {
  if (args.size() != n) {
    fault("wrong number of arguments for " + std::string(name) + ": want " + std::to_string(n) + ", got " +
          std::to_string(args.size()));
  }
}

void wantAtLeast(std::string_view name, std::span<const Datum> args, std::size_t n) {
  if (args.size() < n) {
    fault("wrong number of arguments for " + std::string(name) + ": want at least " + std::to_string(n) + ", got " +
          std::to_string(args.size()));
  }
}

// -1, 0, 1 for a < b, a == b, a > b between two numbers of any kind.
int compareNumbers(const Datum& a, const Datum& b) {
  if (a.kind() == Kind::Double || b.kind() == Kind::Double) {
    auto as = [](const Datum& d) {
      return d.kind() == Kind::Double ? d.DoubleValue()
             : d.kind() == Kind::Int  ? static_cast<double>(d.IntValue())
                                      : static_cast<double>(d.UintValue());
    };
    double x = as(a), y = as(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind() == Kind::Int && b.kind() == Kind::Int) {
    return a.IntValue() < b.IntValue() ? -1 : a.IntValue() > b.IntValue() ? 1 : 0;
  }
  if (a.kind() == Kind::Uint && b.kind() == Kind::Uint) {
    return a.UintValue() < b.UintValue() ? -1 : a.UintValue() > b.UintValue() ? 1 : 0;
  }
  // One signed, one unsigned: a negative signed value is the smaller.
  if (a.kind() == Kind::Int) {
    if (a.IntValue() < 0) return -1;
    auto x = static_cast<std::uint64_t>(a.IntValue());
    return x < b.UintValue() ? -1 : x > b.UintValue() ? 1 : 0;
  }
  return -compareNumbers(b, a);
}

bool comparable(Kind k) { return k != Kind::Array && k != Kind::Object; }

bool equal(const Datum& a, const Datum& b) {
  if (!comparable(a.kind()) || !comparable(b.kind())) {
    fault(std::string("non-comparable type ") + KindName(comparable(a.kind()) ? b.kind() : a.kind()) +
          " in comparison");
  }
  if (a.kind() == Kind::Null || b.kind() == Kind::Null) return a.kind() == b.kind();
  if (a.IsNumber() && b.IsNumber()) return compareNumbers(a, b) == 0;
  if (a.kind() != b.kind()) {
    fault(std::string("incompatible types for comparison: ") + KindName(a.kind()) + " and " + KindName(b.kind()));
  }
  if (a.kind() == Kind::Bool) return a.BoolValue() == b.BoolValue();
  return a.Str() == b.Str();
}

int order(const Datum& a, const Datum& b) {
  if (a.IsNumber() && b.IsNumber()) return compareNumbers(a, b);
  if (a.kind() == Kind::String && b.kind() == Kind::String) {
    int c = a.Str().compare(b.Str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if ((a.IsNumber() || a.kind() == Kind::String) && (b.IsNumber() || b.kind() == Kind::String)) {
    fault(std::string("incompatible types for comparison: ") + KindName(a.kind()) + " and " + KindName(b.kind()));
  }
  fault(std::string("invalid type for comparison: ") +
        KindName(a.IsNumber() || a.kind() == Kind::String ? b.kind() : a.kind()));
}

Datum index(std::span<const Datum> args, std::string& text) {
  wantAtLeast("index", args, 1);
  Datum cur = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Datum& key = args[i];
    if (cur.kind() == Kind::Array && cur.IsRecord()) {
      std::int64_t at = -1;
      if (key.kind() == Kind::Int)
        at = key.IntValue();
      else if (key.kind() == Kind::Uint)
        at = key.UintValue() > cur.Count() ? -1 : static_cast<std::int64_t>(key.UintValue());
      else
        fault(std::string("cannot index a list with a ") + KindName(key.kind()));
      if (at < 0 || static_cast<std::uint64_t>(at) >= cur.Count()) {
        std::string shown;
        AppendPlain(key, shown);
        fault("index out of range: " + shown);
      }
      cur = Element(cur, static_cast<std::size_t>(at));
    } else if (cur.kind() == Kind::Object && cur.IsRecord()) {
      if (key.kind() != Kind::String) fault(std::string("cannot index a map with a ") + KindName(key.kind()));
      // Text a member makes goes where the caller keeps computed results;
      // only the last step can make text, which has no members.
      text.clear();
      cur = MemberOf(cur, key.Str(), text);
    } else if (cur.kind() == Kind::Array) {
      const auto& arr = cur.Array();
      std::int64_t at = -1;
      if (key.kind() == Kind::Int)
        at = key.IntValue();
      else if (key.kind() == Kind::Uint)
        at = key.UintValue() > arr.size() ? -1 : static_cast<std::int64_t>(key.UintValue());
      else
        fault(std::string("cannot index a list with a ") + KindName(key.kind()));
      if (at < 0 || static_cast<std::uint64_t>(at) >= arr.size()) {
        std::string shown;
        AppendPlain(key, shown);
        fault("index out of range: " + shown);
      }
      cur = Datum::Ref(arr[static_cast<std::size_t>(at)]);
    } else if (cur.kind() == Kind::Object) {
      if (key.kind() != Kind::String) fault(std::string("cannot index a map with a ") + KindName(key.kind()));
      const Value* v = cur.Object().if_contains(key.Str());
      cur = v ? Datum::Ref(*v) : Datum();
    } else if (cur.kind() == Kind::Null) {
      fault("index of nil");
    } else {
      fault(std::string("cannot index a ") + KindName(cur.kind()));
    }
  }
  return cur;
}

Datum length(const Datum& d) {
  switch (d.kind()) {
    case Kind::String: return Datum::Int(static_cast<std::int64_t>(d.Str().size()));
    case Kind::Array: return Datum::Int(static_cast<std::int64_t>(d.IsRecord() ? d.Count() : d.Array().size()));
    case Kind::Object:
      return Datum::Int(static_cast<std::int64_t>(d.IsRecord() ? d.Type().members.size() : d.Object().size()));
    default: fault(std::string("len of ") + KindName(d.kind()));
  }
}

// Percent-encodes all but the unreserved bytes and the sub-delimiters, so
// that the text stays one segment of a URL path: "/", "?", "#" and "%" are
// encoded with the rest.
constexpr std::array<bool, 256> kSegmentBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (char c : std::string_view("-._~!$&'()*+,;=")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

}  // namespace

void AppendPathSegment(std::string_view in, std::string& out) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (kSegmentBytes[b]) continue;
    out.append(in.data() + run, i - run);
    const char escape[3] = {'%', hex[b >> 4], hex[b & 15]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

namespace {

Datum pathSegment(std::span<const Datum> args, std::string& text) {
  wantArgs("pathsegment", args, 1);
  const Datum& d = args[0];
  if (d.kind() == Kind::String) {
    // Text that needs no encoding, the usual case, is its own segment.
    const std::string_view s = d.Str();
    if (std::all_of(s.begin(), s.end(), [](char c) { return kSegmentBytes[static_cast<unsigned char>(c)]; })) return d;
    AppendPathSegment(s, text);
  } else if (d.IsNumber() || d.kind() == Kind::Bool) {
    std::string plain;
    AppendPlain(d, plain);
    AppendPathSegment(plain, text);
  } else {
    fault(std::string("pathsegment: the segment must be text or a number, not ") + KindName(d.kind()));
  }
  return Datum::Computed(text);
}

}  // namespace

std::optional<Builtin> FindBuiltin(std::string_view name) {
  static constexpr std::pair<std::string_view, Builtin> table[] = {
      {"and", Builtin::And},       {"or", Builtin::Or},       {"not", Builtin::Not},
      {"eq", Builtin::Eq},         {"ne", Builtin::Ne},       {"lt", Builtin::Lt},
      {"le", Builtin::Le},         {"gt", Builtin::Gt},       {"ge", Builtin::Ge},
      {"len", Builtin::Len},       {"index", Builtin::Index}, {"print", Builtin::Print},
      {"printf", Builtin::Printf}, {"date", Builtin::Date},   {"pathsegment", Builtin::PathSegment},
  };
  for (const auto& [n, b] : table) {
    if (n == name) return b;
  }
  return std::nullopt;
}

Datum CallBuiltin(Builtin fn, std::span<const Datum> args, std::string& text) {
  switch (fn) {
    case Builtin::And:
    case Builtin::Or: fault("and/or are evaluated by the executor");
    case Builtin::Not: wantArgs("not", args, 1); return Datum::Bool(!args[0].Truth());
    case Builtin::Eq:
      wantAtLeast("eq", args, 2);
      for (std::size_t i = 1; i < args.size(); ++i) {
        if (equal(args[0], args[i])) return Datum::Bool(true);
      }
      return Datum::Bool(false);
    case Builtin::Ne: wantArgs("ne", args, 2); return Datum::Bool(!equal(args[0], args[1]));
    case Builtin::Lt: wantArgs("lt", args, 2); return Datum::Bool(order(args[0], args[1]) < 0);
    case Builtin::Le: wantArgs("le", args, 2); return Datum::Bool(order(args[0], args[1]) <= 0);
    case Builtin::Gt: wantArgs("gt", args, 2); return Datum::Bool(order(args[0], args[1]) > 0);
    case Builtin::Ge: wantArgs("ge", args, 2); return Datum::Bool(order(args[0], args[1]) >= 0);
    case Builtin::Len: wantArgs("len", args, 1); return length(args[0]);
    case Builtin::Index: return index(args, text);
    case Builtin::Print: Sprint(args, text); return Datum::Computed(text);
    case Builtin::Printf:
      wantAtLeast("printf", args, 1);
      if (args[0].kind() != Kind::String) fault("printf: the format must be text");
      Sprintf(args[0].Str(), args.subspan(1), text);
      return Datum::Computed(text);
    case Builtin::Date: {
      wantArgs("date", args, 2);
      if (args[0].kind() != Kind::String) fault("date: the layout must be text");
      if (args[1].kind() != Kind::String) {
        fault(std::string("date: the time must be RFC 3339 text, not ") + KindName(args[1].kind()));
      }
      if (auto done = AppendDate(args[0].Str(), args[1].Str(), text); !done) fault(std::move(done.error().message));
      return Datum::Computed(text);
    }
    case Builtin::PathSegment: return pathSegment(args, text);
  }
  fault("unknown function");
}

}  // namespace platform::tmpl
