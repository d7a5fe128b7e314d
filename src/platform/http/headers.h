// An ordered list of HTTP header fields whose names compare without regard
// to ASCII case. Lists are short, so a vector beats any map here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(const Headers& other);
  Headers& operator=(const Headers& other);
  Headers(Headers&& other) noexcept;
  Headers& operator=(Headers&& other) noexcept;
  ~Headers();

  // The first value of the field, or the empty text when it is absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  // How many fields have the name.
  std::size_t Count(std::string_view name) const;

  // Replaces every field of that name by one with the value.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  // Adds a field the caller knows the list does not hold yet, without
  // looking for it: as Set would, but cheaper.
  void AddAbsent(std::string_view name, std::string_view value) { append(name, value); }
  // As AddAbsent, for a field the caller has checked once and for all: its
  // name a token, its value free of line breaks. Those added first, before
  // any other, lead the list as its clean fields, which a response head
  // copies without looking at their bytes again.
  void AddClean(std::string_view name, std::string_view value) {
    if (clean_ == size_) ++clean_;
    append(name, value);
  }
  // How many fields at the start of the list are clean; a change to one of
  // them ends the run there.
  std::size_t CleanFields() const { return clean_; }
  void Del(std::string_view name);
  void Clear() {
    size_ = 0;
    clean_ = 0;
    repeats_ = false;
  }

  auto begin() const { return fields_.cbegin(); }
  auto end() const { return fields_.cbegin() + static_cast<std::ptrdiff_t>(size_); }
  bool empty() const { return size_ == 0; }

 private:
  // Room for a typical request's or response's fields (a file's response
  // has ten) at the first one, rather than growing one, two, four, eight,
  // sixteen on every request.
  static constexpr std::size_t kFirstRoom = 12;

  Field* find(std::string_view name);
  // A field from `f` on is about to change or move.
  void touched(const Field* f) { clean_ = std::min(clean_, static_cast<std::size_t>(f - fields_.data())); }
  // Drops the fields of that name after `from`, keeping the order of the rest.
  void dropAfter(Field* from, std::string_view name);
  void append(std::string_view name, std::string_view value);
  void noteSize(std::string_view name, std::string_view value);
  void giveBack();

  // Fields [0, size_) are the list; those after it are slots of earlier
  // fields kept with their strings' room, so that filling them again costs
  // no allocation. Every request and response fills about the same fields,
  // so a list given up goes to its thread's spares for the next one.
  std::vector<Field> fields_;
  std::size_t size_ = 0;
  std::size_t clean_ = 0;
  // Whether a name may stand twice: only Add makes it so, and until it is
  // called Set and Del stop at the first field of the name.
  bool repeats_ = false;
  // Whether a slot's string may hold more room than a spare list keeps. A
  // string grows to at most twice the longest text stored in it, so only
  // texts over half that bound can make one; until then giving the list
  // back need not look at every slot.
  bool large_ = false;
};

}  // namespace platform::http
