// An ordered list of HTTP header fields whose names compare without regard
// to ASCII case. Lists are short, so a vector beats any map here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of the field, or the empty text when it is absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  // How many fields have the name.
  std::size_t Count(std::string_view name) const;

  // Replaces every field of that name by one with the value.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  bool empty() const { return fields_.empty(); }

 private:
  // Room for a typical request's or response's fields (a file's response
  // has ten) at the first one, rather than growing one, two, four, eight,
  // sixteen on every request.
  static constexpr std::size_t kFirstRoom = 12;

  void append(std::string_view name, std::string_view value);

  std::vector<Field> fields_;
};

}  // namespace platform::http
