#include "platform/http/request_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/spares.h"
#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace platform::http {

namespace bhttp = boost::beast::http;

namespace {

constexpr std::size_t kKeepCapacity = 16 * 1024;

// A body's framing that every proxy in front of us reads the same way:
// Content-Length, or Transfer-Encoding of exactly "chunked" and nothing else.
// Anything else could let a body be taken for the next request.
bool framingIsPlain(const Headers& h) {
  if (h.Count("Transfer-Encoding") == 0) return true;
  std::vector<std::string_view> codings = h.Values("Transfer-Encoding");
  if (codings.size() != 1 || h.Has("Content-Length")) return false;
  return text::EqualFoldASCII(text::TrimBlanks(codings.front()), "chunked");
}

}  // namespace

// Fills a Request straight from Beast's parser callbacks, with no
// intermediate message object.
class RequestParser final : public bhttp::basic_parser<true> {
 public:
  RequestParser(Request& request, std::size_t maxBody) : request_(request), maxBody_(maxBody) {}

  std::string target;
  bool lineDone = false;
  bool headerDone = false;
  bool bodyTooLarge = false;

 private:
  void on_request_impl(bhttp::verb, boost::beast::string_view method, boost::beast::string_view requestTarget,
                       int version, error_code&) override {
    request_.method.assign(method.data(), method.size());
    target.assign(requestTarget.data(), requestTarget.size());
    request_.version = static_cast<unsigned>(version);
    lineDone = true;
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(bhttp::field, boost::beast::string_view name, boost::beast::string_view value,
                     error_code&) override {
    request_.header.Add(std::string_view(name.data(), name.size()), std::string_view(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override { headerDone = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length && *length <= maxBody_) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override { return append(body, ec); }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& ec) override {
    return append(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t append(boost::beast::string_view body, error_code& ec) {
    if (request_.body.size() + body.size() > maxBody_) {
      bodyTooLarge = true;
      ec = bhttp::error::body_limit;
      return 0;
    }
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  Request& request_;
  std::size_t maxBody_;
};

namespace {

// Memory for parsers given up on this thread (a few KiB each, Beast's
// buffer for folded lines included), for the next requests.
constexpr std::size_t kSpareRooms = 16;
struct FreeParserRoom {
  void operator()(void* room) const { ::operator delete(room, std::align_val_t(alignof(RequestParser))); }
};
using ParserRooms = platform::Spares<void*, kSpareRooms, FreeParserRoom>;

void* takeRoom() {
  if (auto room = ParserRooms::Take()) return *room;
  return ::operator new(sizeof(RequestParser), std::align_val_t(alignof(RequestParser)));
}

}  // namespace

void RequestReader::ParserRelease::operator()(RequestParser* parser) const {
  parser->~RequestParser();
  void* room = parser;
  if (!ParserRooms::Keep(std::move(room))) FreeParserRoom{}(room);
}

RequestReader::RequestReader(Limits limits) : limits_(limits) {}
RequestReader::~RequestReader() = default;

void RequestReader::Begin(Request& request) {
  request_ = &request;
  parser_.reset();
  parser_.reset(new (takeRoom()) RequestParser(request, limits_.maxBodyBytes));
  parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limits_.maxHeaderBytes, UINT32_MAX)));
  parser_->body_limit(boost::none);  // our own limit, in RequestParser
  parser_->eager(false);             // stop after the header to check it
  headerChecked_ = false;
  keepAlive_ = true;
  continuePending_ = false;
  headerAt_.reset();
}

RequestReader::Step RequestReader::Parse() {
  for (;;) {
    if (parser_->is_done()) return Step::Complete;
    if (buffer_.size() == 0) return Step::NeedMore;
    error_code ec;
    std::size_t used = parser_->put(buffer_.data(), ec);
    // A refused request's bytes stay, so that ForHead can still read its
    // method when the request line itself was the fault.
    if (ec == bhttp::error::header_limit) return Step::HeaderTooLarge;
    if (ec && ec != bhttp::error::need_more && ec != bhttp::error::body_limit) return Step::BadRequest;
    buffer_.consume(used);
    if (ec == bhttp::error::need_more) return Step::NeedMore;
    if (ec == bhttp::error::body_limit && parser_->bodyTooLarge) {
      keepAlive_ = false;  // the rest of the body is still on its way
      return Step::BodyTooLarge;
    }
    if (ec) return Step::BadRequest;
    if (parser_->headerDone && !headerChecked_) {
      headerChecked_ = true;
      headerAt_ = Clock::now();
      if (!checkHeader()) return Step::BadRequest;
      keepAlive_ = parser_->keep_alive();
      auto length = parser_->content_length();
      if (length && *length > limits_.maxBodyBytes) {
        keepAlive_ = false;
        return Step::BodyTooLarge;
      }
      bool hasBody = parser_->chunked() || (length && *length > 0);
      continuePending_ =
          hasBody && request_->version == 11 && text::EqualFoldASCII(request_->header.Get("Expect"), "100-continue");
      parser_->eager(true);
    }
  }
}

bool RequestReader::checkHeader() {
  if (!request_->SetTarget(parser_->target)) return false;
  if (!framingIsPlain(request_->header)) return false;
  // HTTP/1.1 names its host exactly once.
  if (request_->version == 11 && request_->header.Count("Host") != 1) return false;
  return true;
}

bool RequestReader::ForHead() const {
  if (parser_ && parser_->lineDone) return request_->method == "HEAD";
  // Refused before the request line was parsed: a header over the limit, or
  // a request line at fault.
  std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  return bytes.starts_with("HEAD ");
}

bool RequestReader::TakeContinue() {
  bool pending = continuePending_;
  continuePending_ = false;
  return pending && buffer_.size() == 0;
}

void RequestReader::Release() {
  parser_.reset();
  request_ = nullptr;
  if (buffer_.capacity() > kKeepCapacity && buffer_.size() < kKeepCapacity) buffer_.shrink_to_fit();
}

}  // namespace platform::http
