// Storage for the text that functions compute while a template executes,
// handed out from large blocks and reclaimed in stack order, so that an
// action's temporaries cost no heap allocation once the blocks exist. Text
// keeps its address until the mark before it is released.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::tmpl {

class TextArena {
 public:
  struct Mark {
    std::size_t block = 0;
    std::size_t used = 0;
  };

  Mark Top() const { return {block_, used_}; }
  void Release(Mark m) {
    block_ = m.block;
    used_ = m.used;
  }

  std::string_view Keep(std::string_view s) {
    if (s.empty()) return {};
    if (blocks_.empty() || blocks_[block_].size - used_ < s.size()) next(s.size());
    char* at = blocks_[block_].data.get() + used_;
    std::memcpy(at, s.data(), s.size());
    used_ += s.size();
    return {at, s.size()};
  }

 private:
  static constexpr std::size_t kBlock = 16 * 1024;

  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };

  // Moves on to a block with room for n bytes. Blocks past the current one
  // hold nothing live, so one too small for n is replaced.
  void next(std::size_t n) {
    const std::size_t at = blocks_.empty() ? 0 : block_ + 1;
    if (at == blocks_.size()) blocks_.emplace_back();
    Block& b = blocks_[at];
    if (!b.data || b.size < n) {
      b.size = n > kBlock ? n : kBlock;
      b.data = std::make_unique_for_overwrite<char[]>(b.size);
    }
    block_ = at;
    used_ = 0;
  }

  std::vector<Block> blocks_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
};

}  // namespace platform::tmpl
