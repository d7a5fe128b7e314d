#include "platform/http/headers.h"

#include <algorithm>

namespace platform::http {

namespace {

// Names compare without regard to ASCII case. Most fields a lookup passes
// differ in length from the name sought, or in one of its first letters: a
// loop in place settles both without a call (memcmp's cost most of a
// lookup's when it was called for every field of the same length).
bool named(const Headers::Field& f, std::string_view name) {
  const std::string& have = f.first;
  if (have.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto a = static_cast<unsigned char>(have[i]);
    const auto b = static_cast<unsigned char>(name[i]);
    if (a == b) continue;
    const unsigned char lower = a | 0x20;
    if (lower != (b | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace

std::string_view Headers::Get(std::string_view name) const {
  for (const Field& f : fields_)
    if (named(f, name)) return f.second;
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return named(f, name); });
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Field& f : fields_)
    if (named(f, name)) out.push_back(f.second);
  return out;
}

std::size_t Headers::Count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(), [&](const Field& f) { return named(f, name); }));
}

void Headers::append(std::string_view name, std::string_view value) {
  if (fields_.capacity() == 0) fields_.reserve(kFirstRoom);
  fields_.emplace_back(name, value);
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return named(f, name); });
  if (it == fields_.end()) {
    append(name, value);
    return;
  }
  it->second.assign(value);
  fields_.erase(std::remove_if(std::next(it), fields_.end(), [&](const Field& f) { return named(f, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string_view value) { append(name, value); }

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return named(f, name); });
}

}  // namespace platform::http
