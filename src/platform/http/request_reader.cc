#include "platform/http/request_reader.h"

#include <algorithm>
#include <utility>

#include "platform/http/deadline.h"
#include "platform/http/request_head.h"

namespace platform::http {

namespace {

constexpr std::size_t kKeepCapacity = 16 * 1024;

}  // namespace

RequestReader::RequestReader(Limits limits) : limits_(limits) {}
RequestReader::~RequestReader() = default;

void RequestReader::Begin(Request& request) {
  request_ = &request;
  state_ = State::Head;
  headTried_ = false;
  headScanned_ = 0;
  lineDone_ = false;
  remaining_ = 0;
  keepAlive_ = true;
  continuePending_ = false;
  headerAt_.reset();
}

RequestReader::Step RequestReader::Parse() {
  switch (state_) {
    case State::Head: return readHead();
    case State::Length:
    case State::Chunked: return readBody();
    case State::Done: return Step::Complete;
    case State::Stopped: return stoppedAt_;
  }
  std::unreachable();
}

RequestReader::Step RequestReader::stop(Step step) {
  state_ = State::Stopped;
  stoppedAt_ = step;
  return step;
}

// A refused request's bytes stay, so that ForHead can still read its method
// when the request line itself was the fault.
RequestReader::Step RequestReader::readHead() {
  const std::string_view all = bytes();
  if (all.empty()) return Step::NeedMore;
  // The whole head, request line to blank line, counts against the limit.
  const std::string_view window = all.substr(0, limits_.maxHeaderBytes);
  const bool full = window.size() == limits_.maxHeaderBytes;
  if (headTried_ && FindBlankLine(window, headScanned_) == std::string_view::npos) {
    headScanned_ = window.size();
    return full ? stop(Step::HeaderTooLarge) : Step::NeedMore;
  }
  headTried_ = true;
  Head head;
  const HeadParse parsed = ParseHead(window, *request_, head);
  lineDone_ = lineDone_ || head.lineDone;
  if (parsed == HeadParse::Bad) return stop(Step::BadRequest);
  if (parsed == HeadParse::NeedMore) {
    headScanned_ = window.size();
    return full ? stop(Step::HeaderTooLarge) : Step::NeedMore;
  }
  headerAt_ = CoarseNow();  // the write deadline counts from it
  if (!request_->SetTarget(head.target)) return stop(Step::BadRequest);
  // HTTP/1.1 names its host exactly once.
  if (request_->version == 11 && head.hosts != 1) return stop(Step::BadRequest);
  buffer_.consume(head.size);
  // "close" ends the connection in either version; HTTP/1.0 keeps it only
  // when asked to, and never after chunks, a framing HTTP/1.0 does not
  // have: a proxy in front may have taken the body's end elsewhere.
  keepAlive_ = !head.close && (request_->version == 11 || (head.keepAlive && !head.chunked));
  if (head.contentLength && *head.contentLength > limits_.maxBodyBytes) {
    keepAlive_ = false;  // the rest of the body is still on its way
    return stop(Step::BodyTooLarge);
  }
  const bool hasBody = head.chunked || head.contentLength.value_or(0) > 0;
  continuePending_ = hasBody && request_->version == 11 && head.expectContinue;
  if (head.chunked) {
    chunks_.Begin();
    state_ = State::Chunked;
  } else if (hasBody) {
    remaining_ = *head.contentLength;
    request_->body.reserve(static_cast<std::size_t>(remaining_));
    state_ = State::Length;
  } else {
    state_ = State::Done;
    return Step::Complete;
  }
  return readBody();
}

// Bytes after the body are the next request's and stay.
RequestReader::Step RequestReader::readBody() {
  const std::string_view all = bytes();
  if (all.empty()) return Step::NeedMore;
  if (state_ == State::Length) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, all.size()));
    request_->body.append(all.data(), n);
    buffer_.consume(n);
    remaining_ -= n;
    if (remaining_ != 0) return Step::NeedMore;
    state_ = State::Done;
    return Step::Complete;
  }
  std::size_t used = 0;
  const ChunkedBody::Step step = chunks_.Read(all, request_->body,
                                              {.maxLineBytes = limits_.maxHeaderBytes,
                                               .maxTrailerBytes = limits_.maxHeaderBytes,
                                               .maxBodyBytes = limits_.maxBodyBytes},
                                              used);
  buffer_.consume(used);
  switch (step) {
    case ChunkedBody::Step::NeedMore: return Step::NeedMore;
    case ChunkedBody::Step::Complete: state_ = State::Done; return Step::Complete;
    case ChunkedBody::Step::Bad: return stop(Step::BadRequest);
    case ChunkedBody::Step::BodyTooLarge:
      keepAlive_ = false;  // the rest of the body is still on its way
      return stop(Step::BodyTooLarge);
    case ChunkedBody::Step::TrailerTooLarge: return stop(Step::HeaderTooLarge);
  }
  std::unreachable();
}

bool RequestReader::ForHead() const {
  if (lineDone_) return request_->method == "HEAD";
  // Refused before the request line was parsed: a header over the limit, or
  // a request line at fault.
  return bytes().starts_with("HEAD ");
}

bool RequestReader::TakeContinue() {
  bool pending = continuePending_;
  continuePending_ = false;
  return pending && buffer_.size() == 0;
}

void RequestReader::Release() {
  request_ = nullptr;
  lineDone_ = false;
  if (buffer_.capacity() > kKeepCapacity && buffer_.size() < kKeepCapacity) buffer_.shrink_to_fit();
}

}  // namespace platform::http
