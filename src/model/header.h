// Page headers: the summary of a page that the lists show, without its
// content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/datetime.h"
#include "model/shared_runs.h"
#include "model/tag.h"
#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

struct Header {
  std::string ID;
  std::string Name;
  std::string Author;
  std::string Category;
  Time FictionalDate;
  Time PublishDate;
  Time EditDate;
  bool Dated = false;
  std::optional<Tag> PrimaryTag;  // none when the page has no primary link to an existing tag
  // The three dates' RFC 3339 texts, made as the header is read: a page
  // list prints each date of a header up to three times.
  RFC3339Text FictionalText, PublishText, EditText;

  bool operator==(const Header&) const = default;
};

// A list of headers that is never changed once made, so that every request
// that shares one run of a list (HeaderRuns) can read it.
class HeaderList {
 public:
  using value_type = Header;
  using const_iterator = const Header*;
  using iterator = const_iterator;

  HeaderList() = default;
  explicit HeaderList(std::vector<Header> headers)
      : list_(std::make_shared<const std::vector<Header>>(std::move(headers))) {}
  HeaderList(std::initializer_list<Header> headers) : HeaderList(std::vector<Header>(headers)) {}

  const Header* data() const { return list_ ? list_->data() : nullptr; }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Header* begin() const { return data(); }
  const Header* end() const { return data() + size(); }
  const Header& operator[](std::size_t i) const { return (*list_)[i]; }
  const Header& front() const { return list_->front(); }
  const Header& back() const { return list_->back(); }
  // Whether two lists come from the same run.
  bool SameRun(const HeaderList& other) const { return list_ == other.list_; }
  // The same headers, from one run or from two.
  bool operator==(const HeaderList& other) const {
    return SameRun(other) || std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::shared_ptr<const std::vector<Header>> list_;
};

// How ListHeaders, ListHeadersByCategory and ListHeadersByTag share runs: a
// request that arrives while that list's statement is already running waits
// for the next run of it, which every request that arrived in the meantime
// shares. No request ever takes the rows of a run sent before it arrived, so
// each answer is as fresh as a statement of its own. The lists' runs under
// way are held in one HeaderRuns, which every caller of the lists shares.
using HeaderRuns = SharedRuns<HeaderList>;

// Published, listed, non-specific pages.
platform::Result<HeaderList> ListHeaders(platform::mysql::Pool& db, HeaderRuns& runs);
// The same, of one category.
platform::Result<HeaderList> ListHeadersByCategory(platform::mysql::Pool& db, HeaderRuns& runs, std::string_view key);
// Every page that links to the tag, whatever its flags; within one category
// unless `key` is empty. "no tag" without a tag.
platform::Result<HeaderList> ListHeadersByTag(platform::mysql::Pool& db, HeaderRuns& runs, std::string_view key,
                                              const Tag* tag);

}  // namespace model
