#include "platform/http/headers.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace platform::http {

using text::EqualFoldASCII;

std::string_view Headers::Get(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (EqualFoldASCII(n, name)) return v;
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return EqualFoldASCII(f.first, name); });
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_)
    if (EqualFoldASCII(n, name)) out.push_back(v);
  return out;
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const Field& f) { return EqualFoldASCII(f.first, name); });
  if (it == fields_.end()) {
    fields_.emplace_back(name, value);
    return;
  }
  it->second.assign(value);
  fields_.erase(std::remove_if(std::next(it), fields_.end(),
                               [&](const Field& f) { return EqualFoldASCII(f.first, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFoldASCII(f.first, name); });
}

}  // namespace platform::http
