/*
 * Keeps header fields in a vector whose first size_ slots are the live list, while later slots
 * hold old strings ready to be overwritten. The first append or AddClean on a list without slots
 * takes a spare list from the thread or reserves room, and the destructor hands the slots back.
 * Appends, changes and removals lower runSlots_, so AddClean can tell whether the leading slots
 * still hold a run's text and take them without copying. CleanRun checks its fields once and
 * builds their wire bytes, which a list refers to by view, so the run must outlive its use there.
 */
#include "platform/http/headers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/http/field_check.h"
#include "platform/spares.h"
#include "platform/text/ascii.h"
#include "platform/text/copy_into.h"

namespace platform::http {

namespace {

// Names compare without regard to ASCII case.
inline bool named(const Headers::Field& f, std::string_view name) { return text::EqualFoldASCII(f.first, name); }

// Lists given up on this thread, their slots' strings still allocated. A
// few dozen cover the requests and responses a lane has under way; the
// bounds keep one very large request from staying in memory.
constexpr std::size_t kSpareLists = 64;
constexpr std::size_t kSpareSlots = 32;
// Half of this, 256, is the text length above which noteSize marks a list for a slot-by-slot look
// in giveBack.
constexpr std::size_t kSpareString = 512;

// A list's slots, and how many of the first hold which run's fields.
struct SpareList {
  std::vector<Headers::Field> slots;
  std::uint64_t run = 0;
  std::size_t runSlots = 0;
};
using SpareLists = platform::Spares<SpareList, kSpareLists>;

// Starts at 1, so the run_ of 0 in a fresh list matches no run. Relaxed order is enough, since the
// ids need to be unique but order no other memory.
std::uint64_t newRunId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Copies the live fields without the slots behind them, so runSlots_ is capped at size_.
Headers::Headers(const Headers& other)
    : fields_(other.begin(), other.end()),
      size_(other.size_),
      clean_(other.clean_),
      cleanBytes_(other.cleanBytes_),
      run_(other.run_),
      runSlots_(std::min(other.runSlots_, other.size_)),
      repeats_(other.repeats_),
      large_(other.large_) {}

Headers& Headers::operator=(const Headers& other) {
  if (this == &other) return *this;
  // Keeps this list's own slots and refills them. append sets large_ and lowers runSlots_ for what
  // it writes, so neither is taken from the other list.
  Clear();
  for (const Field& f : other) append(f.first, f.second);
  clean_ = other.clean_;
  cleanBytes_ = other.cleanBytes_;
  repeats_ = other.repeats_;
  return *this;
}

Headers::Headers(Headers&& other) noexcept
    : fields_(std::move(other.fields_)),
      size_(other.size_),
      clean_(other.clean_),
      cleanBytes_(other.cleanBytes_),
      run_(other.run_),
      runSlots_(other.runSlots_),
      repeats_(other.repeats_),
      large_(other.large_) {
  other.fields_.clear();
  other.forget();
}

Headers& Headers::operator=(Headers&& other) noexcept {
  if (this == &other) return *this;
  // Hands over the old slots before they are replaced, while run_ and runSlots_ still describe
  // them.
  giveBack();
  fields_ = std::move(other.fields_);
  size_ = other.size_;
  clean_ = other.clean_;
  cleanBytes_ = other.cleanBytes_;
  run_ = other.run_;
  runSlots_ = other.runSlots_;
  repeats_ = other.repeats_;
  large_ = other.large_;
  other.fields_.clear();
  other.forget();
  return *this;
}

Headers::~Headers() { giveBack(); }

void Headers::forget() {
  size_ = 0;
  clean_ = 0;
  cleanBytes_ = {};
  run_ = 0;
  runSlots_ = 0;
  repeats_ = false;
  large_ = false;
}

void Headers::giveBack() {
  if (fields_.capacity() != 0) {
    if (fields_.size() > kSpareSlots) fields_.resize(kSpareSlots);
    runSlots_ = std::min(runSlots_, fields_.size());
    if (large_)
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        if (f.first.capacity() <= kSpareString && f.second.capacity() <= kSpareString) continue;
        if (f.first.capacity() > kSpareString) std::string().swap(f.first);
        if (f.second.capacity() > kSpareString) std::string().swap(f.second);
        // An emptied string no longer holds the run's text, so the run ends before this slot: with
        // runSlots_ 5 and slot 2 emptied, 2 remain.
        runSlots_ = std::min(runSlots_, i);
      }
    // A list not kept is freed below.
    SpareLists::Keep({.slots = std::move(fields_), .run = run_, .runSlots = runSlots_});
  }
  std::vector<Field>().swap(fields_);
  forget();
}

// Expects a list with no slots. The spare's run_ and runSlots_ come along with its strings, which
// is what lets AddClean recognise a run from an earlier use.
void Headers::takeSpare() {
  if (auto spare = SpareLists::Take()) {
    fields_ = std::move(spare->slots);
    run_ = spare->run;
    runSlots_ = spare->runSlots;
  } else {
    fields_.reserve(kFirstRoom);
  }
}

Headers::Field* Headers::find(std::string_view name) {
  // Stops at size_, as the slots behind the list still hold old names that would match.
  Field* const end = fields_.data() + size_;
  for (Field* f = fields_.data(); f != end; ++f)
    if (named(*f, name)) return f;
  return nullptr;
}

// The view points into the slot's string, so a later change to the list can invalidate it. Has
// tells an empty value from an absent field.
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
  if (fields_.capacity() == 0) takeSpare();
  // The write lands in slot size_, so a run reaching past it is cut there: at size_ 1, a run of 3
  // slots counts as 1.
  runSlots_ = std::min(runSlots_, size_);
  if (size_ < fields_.size()) {
    Field& slot = fields_[size_++];
    text::CopyInto(slot.first, name);
    text::CopyInto(slot.second, value);
    return;
  }
  // A new slot: a list only ever gains them (up to kSpareSlots), so one
  // that served a request with few fields soon has room for a response too.
  fields_.emplace_back(name, value);
  ++size_;
}

// The dropped fields' slots move behind the list and stay for later fields.
void Headers::dropAfter(Field* from, std::string_view name) {
  // Swaps kept fields forward over dropped ones. Dropping X from A X B X C gives A B C X X, and
  // size_ goes from 5 to 3.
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
  // Must come before the write: it ends the clean prefix and the run at this field, so stale run
  // bytes are not sent for it.
  touched(f);
  noteSize({}, value);
  text::CopyInto(f->second, value);
  if (repeats_) dropAfter(f + 1, name);
}

void Headers::AddClean(const CleanRun& run) {
  const std::vector<Field>& fields = run.Fields();
  if (size_ != 0) {
    for (const auto& [name, value] : fields) append(name, value);
    return;
  }
  // Comes before the id check, because the spare taken here may be the one that holds the run.
  if (fields_.capacity() == 0) takeSpare();
  if (run_ == run.Id() && runSlots_ >= fields.size()) {
    size_ = fields.size();  // the slots hold them already
    // No append ran to note the sizes, so the run's own flag stands in.
    large_ = large_ || run.Large();
  } else {
    for (const auto& [name, value] : fields) append(name, value);
    // Set after the appends, since the first of them lowers runSlots_ to 0.
    run_ = run.Id();
    runSlots_ = fields.size();
  }
  clean_ = fields.size();
  cleanBytes_ = run.Bytes();
}

CleanRun::CleanRun() : id_(newRunId()) {}

bool CleanRun::Add(std::string_view name, std::string_view value) {
  // Both checks come before any change, so a refused field leaves the fields, bytes and id as they
  // were.
  if (!FieldNameValid(name) || FieldValueHasBreak(value)) return false;
  fields_.emplace_back(name, value);
  // The field as it stands in a response head: X-A with value 1 adds the 8 bytes of "X-A: 1" and
  // its line end.
  bytes_.append(name).append(": ").append(value).append("\r\n");
  large_ = large_ || name.size() > kSpareString / 2 || value.size() > kSpareString / 2;
  id_ = newRunId();
  return true;
}

void Headers::Add(std::string_view name, std::string_view value) {
  repeats_ = true;
  append(name, value);
}

void Headers::Del(std::string_view name) {
  Field* f = find(name);
  if (f == nullptr) return;
  touched(f);
  // With possible repeats the whole rest of the list is searched; otherwise the one match is
  // rotated out, keeping the order of the others.
  if (repeats_) return dropAfter(f, name);
  std::rotate(f, f + 1, fields_.data() + size_);  // its slot goes behind the list
  --size_;
}

}  // namespace platform::http
