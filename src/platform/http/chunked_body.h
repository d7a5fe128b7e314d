// A chunked request body taken apart as its bytes come: chunk-size lines
// (with extensions, checked and dropped), chunk data appended to the body,
// the trailer section checked and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::http {

class ChunkedBody {
 public:
  enum class Step {
    NeedMore,
    Complete,
    Bad,
    BodyTooLarge,     // the next chunk would take the body over its limit
    TrailerTooLarge,  // the trailer section is over the header limit
  };

  struct Limits {
    std::size_t maxLineBytes;  // a chunk-size line, its CRLF included
    std::size_t maxTrailerBytes;
    std::size_t maxBodyBytes;
  };

  void Begin();
  // Takes what it can of `bytes`, the body's next unread bytes: `used` is
  // how many of them are done with. Bytes of a line or trailer section not
  // yet whole are left for the next call, with more bytes after them.
  Step Read(std::string_view bytes, std::string& body, const Limits& limits, std::size_t& used);

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer, Done };

  // Each takes its part at the start of `bytes`, adding to `used`, and
  // says whether to go on; if not, `step` is what Read answers.
  bool sizeLine(std::string_view bytes, std::string& body, const Limits& limits, std::size_t& used, Step& step);
  bool trailer(std::string_view bytes, const Limits& limits, std::size_t& used, Step& step);

  State state_ = State::SizeLine;
  std::uint64_t remaining_ = 0;  // bytes of the current chunk still to come
  std::size_t scanned_ = 0;      // how far the search for the line's or section's end has looked
};

}  // namespace platform::http
