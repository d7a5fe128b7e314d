#include "platform/http/headers.h"

#include <algorithm>

#include "platform/spares.h"
#include "platform/text/ascii.h"

namespace platform::http {

namespace {

// Names compare without regard to ASCII case.
inline bool named(const Headers::Field& f, std::string_view name) { return text::EqualFoldASCII(f.first, name); }

// Lists given up on this thread, their slots' strings still allocated. A
// few dozen cover the requests and responses a lane has under way; the
// bounds keep one very large request from staying in memory.
constexpr std::size_t kSpareLists = 64;
constexpr std::size_t kSpareSlots = 32;
constexpr std::size_t kSpareString = 512;

using SpareLists = platform::Spares<std::vector<Headers::Field>, kSpareLists>;

}  // namespace

Headers::Headers(const Headers& other)
    : fields_(other.begin(), other.end()),
      size_(other.size_),
      clean_(other.clean_),
      repeats_(other.repeats_),
      large_(other.large_) {}

Headers& Headers::operator=(const Headers& other) {
  if (this == &other) return *this;
  Clear();
  for (const Field& f : other) append(f.first, f.second);
  clean_ = other.clean_;
  repeats_ = other.repeats_;
  return *this;
}

Headers::Headers(Headers&& other) noexcept
    : fields_(std::move(other.fields_)),
      size_(other.size_),
      clean_(other.clean_),
      repeats_(other.repeats_),
      large_(other.large_) {
  other.fields_.clear();
  other.size_ = 0;
  other.clean_ = 0;
  other.repeats_ = false;
  other.large_ = false;
}

Headers& Headers::operator=(Headers&& other) noexcept {
  if (this == &other) return *this;
  giveBack();
  fields_ = std::move(other.fields_);
  size_ = other.size_;
  clean_ = other.clean_;
  repeats_ = other.repeats_;
  large_ = other.large_;
  other.fields_.clear();
  other.size_ = 0;
  other.clean_ = 0;
  other.repeats_ = false;
  other.large_ = false;
  return *this;
}

Headers::~Headers() { giveBack(); }

void Headers::giveBack() {
  if (fields_.capacity() != 0) {
    if (fields_.size() > kSpareSlots) fields_.resize(kSpareSlots);
    if (large_)
      for (Field& f : fields_) {
        if (f.first.capacity() > kSpareString) std::string().swap(f.first);
        if (f.second.capacity() > kSpareString) std::string().swap(f.second);
      }
    SpareLists::Keep(std::move(fields_));  // a list not kept is freed below
  }
  std::vector<Field>().swap(fields_);
  size_ = 0;
  clean_ = 0;
  repeats_ = false;
  large_ = false;
}

Headers::Field* Headers::find(std::string_view name) {
  Field* const end = fields_.data() + size_;
  for (Field* f = fields_.data(); f != end; ++f)
    if (named(*f, name)) return f;
  return nullptr;
}

std::string_view Headers::Get(std::string_view name) const {
  for (const Field& f : *this)
    if (named(f, name)) return f.second;
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const Field& f : *this)
    if (named(f, name)) return true;
  return false;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Field& f : *this)
    if (named(f, name)) out.push_back(f.second);
  return out;
}

std::size_t Headers::Count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(begin(), end(), [&](const Field& f) { return named(f, name); }));
}

inline void Headers::noteSize(std::string_view name, std::string_view value) {
  large_ = large_ || name.size() > kSpareString / 2 || value.size() > kSpareString / 2;
}

void Headers::append(std::string_view name, std::string_view value) {
  noteSize(name, value);
  if (fields_.capacity() == 0) {
    if (auto spare = SpareLists::Take()) {
      fields_ = std::move(*spare);
    } else {
      fields_.reserve(kFirstRoom);
    }
  }
  if (size_ < fields_.size()) {
    Field& slot = fields_[size_++];
    slot.first.assign(name);
    slot.second.assign(value);
    return;
  }
  // A new slot: a list only ever gains them (up to kSpareSlots), so one
  // that served a request with few fields soon has room for a response too.
  fields_.emplace_back(name, value);
  ++size_;
}

// The dropped fields' slots move behind the list and stay for later fields.
void Headers::dropAfter(Field* from, std::string_view name) {
  Field* const end = fields_.data() + size_;
  Field* out = from;
  for (Field* f = from; f != end; ++f) {
    if (named(*f, name)) continue;
    if (out != f) std::swap(*out, *f);
    ++out;
  }
  size_ = static_cast<std::size_t>(out - fields_.data());
}

void Headers::Set(std::string_view name, std::string_view value) {
  Field* f = find(name);
  if (f == nullptr) return append(name, value);
  touched(f);
  noteSize({}, value);
  f->second.assign(value);
  if (repeats_) dropAfter(f + 1, name);
}

void Headers::Add(std::string_view name, std::string_view value) {
  repeats_ = true;
  append(name, value);
}

void Headers::Del(std::string_view name) {
  Field* f = find(name);
  if (f == nullptr) return;
  touched(f);
  if (repeats_) return dropAfter(f, name);
  std::rotate(f, f + 1, fields_.data() + size_);  // its slot goes behind the list
  --size_;
}

}  // namespace platform::http
