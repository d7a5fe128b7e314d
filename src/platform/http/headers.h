// An ordered list of HTTP header fields whose names compare without regard
// to ASCII case. Lists are short, so a vector beats any map here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

class CleanRun;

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
  // Fields made once and carried by many responses (a site's own headers),
  // added to an empty list ahead of any other; to one that is not empty
  // they are appended as they are, with no lookup. They were checked when the run was
  // made: while none of them changes, a response head copies the run's
  // bytes in one piece. A list taken from the thread's spares whose first
  // slots still hold the run from its last use takes them as they are.
  void AddClean(const CleanRun& run);
  // How many fields at the start of the list are clean, and the bytes they
  // take in a head (empty once one of them has changed).
  std::size_t CleanFields() const { return clean_; }
  std::string_view CleanBytes() const { return cleanBytes_; }
  void Del(std::string_view name);
  // The slots keep their strings, and so the run they may hold.
  void Clear() {
    size_ = 0;
    clean_ = 0;
    cleanBytes_ = {};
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
  void touched(const Field* f) {
    const auto at = static_cast<std::size_t>(f - fields_.data());
    runSlots_ = std::min(runSlots_, at);
    if (at >= clean_) return;
    clean_ = at;
    cleanBytes_ = {};
  }
  void takeSpare();
  // Back to an empty list with no slots of its own.
  void forget();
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
  std::string_view cleanBytes_;  // the run's, which outlives the list
  // The run (by its id) whose fields the first runSlots_ slots hold, in or
  // behind the list; any write to a slot before that ends it there.
  std::uint64_t run_ = 0;
  std::size_t runSlots_ = 0;
  // Whether a name may stand twice: only Add makes it so, and until it is
  // called Set and Del stop at the first field of the name.
  bool repeats_ = false;
  // Whether a slot's string may hold more room than a spare list keeps. A
  // string grows to at most twice the longest text stored in it, so only
  // texts over half that bound can make one; until then giving the list
  // back need not look at every slot.
  bool large_ = false;
};

// Header fields for many responses, checked when added, with the bytes
// they take in a response head.
class CleanRun {
 public:
  CleanRun();
  // False, and nothing added, for a name that is no token or a value with
  // a line break.
  bool Add(std::string_view name, std::string_view value);

  const std::vector<Headers::Field>& Fields() const { return fields_; }
  std::string_view Bytes() const { return bytes_; }
  // Unique in the process, and new after every change, so that a list's
  // slots never pass for another run's (or an earlier state's) fields.
  std::uint64_t Id() const { return id_; }
  bool Large() const { return large_; }

 private:
  std::vector<Headers::Field> fields_;
  std::string bytes_;
  std::uint64_t id_;
  bool large_ = false;
};

}  // namespace platform::http
