// Header lists that concurrent requests for the same list share: a request
// that arrives while that list's statement is already running waits for the
// next run of it, which every request that arrived in the meantime shares.
// No request ever takes the rows of a run sent before it arrived, so each
// answer is as fresh as a statement of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace model {

// A list of headers that is never changed once made, so that the requests
// that share one run can all read it.
class HeaderList {
 public:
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
  // Whether two lists come from the same run.
  bool SameRun(const HeaderList& other) const { return list_ == other.list_; }
  // The same headers, from one run or from two.
  bool operator==(const HeaderList& other) const {
    return SameRun(other) || std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::shared_ptr<const std::vector<Header>> list_;
};

// As ListHeaders, ListHeadersByCategory and ListHeadersByTag, sharing runs.
platform::Result<HeaderList> ShareHeaders(platform::mysql::Pool& db);
platform::Result<HeaderList> ShareHeadersByCategory(platform::mysql::Pool& db, std::string_view key);
platform::Result<HeaderList> ShareHeadersByTag(platform::mysql::Pool& db, std::string_view key, const Tag* tag);

// How many requests are waiting for a next run, over all lists.
std::size_t HeaderListsWaiting();

}  // namespace model
