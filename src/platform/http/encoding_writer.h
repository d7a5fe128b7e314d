// The layer between the site's handlers and the connection. It holds back a
// page (a 200 whose length the handler leaves open), names it with an ETag,
// answers a matching If-None-Match with 304, and sends the page compressed
// when the client accepts a coding. Responses that set their own length,
// range or coding, such as files, pass straight through.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/bounded_cache.h"
#include "platform/http/content_coding.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/http/server.h"

namespace platform::http {

// A coded page kept with the bytes it was made from, so that a hit is
// confirmed byte for byte and never rests on the hash alone.
struct CodedPage {
  std::string raw;
  std::shared_ptr<const std::string> coded;
};
using PageCache = BoundedCache<CodedPage>;

// Buffers for held pages, kept for the next page once a response is done.
// A fresh buffer the size of the index costs hundreds of page faults and
// several copies as it grows, more than tagging and handing on the page.
// Idle buffers hold at most the budget together, none more than a quarter
// of it.
class PageBuffers {
 public:
  explicit PageBuffers(std::size_t budgetBytes) : budget_(budgetBytes) {}
  PageBuffers(const PageBuffers&) = delete;
  PageBuffers& operator=(const PageBuffers&) = delete;

  // An idle buffer, empty; a new one when none is idle.
  std::string Take();
  // The buffer back, kept if it is worth keeping and fits.
  void Give(std::string&& buffer);

 private:
  const std::size_t budget_;
  std::mutex mu_;
  std::vector<std::string> idle_;
  std::size_t idleBytes_ = 0;
};

// What the layer keeps between responses, for all of them: the coded pages
// (the same page served again, such as the index for every reader who is
// not signed in, is compressed once) and the idle buffers.
struct EncodingCaches {
  EncodingCaches(std::size_t codedBytes, std::size_t bufferBytes) : Coded(codedBytes), Buffers(bufferBytes) {}

  PageCache Coded;
  PageBuffers Buffers;
};

class EncodingWriter final : public ResponseWriter {
 public:
  // A larger page streams out uncoded and without an ETag, so that a
  // runaway handler cannot make the server hold its whole output.
  static constexpr std::size_t kMaxHeldBytes = 16 << 20;

  EncodingWriter(ResponseWriter& next, const Request& request, EncodingCaches& caches)
      : next_(next), request_(request), caches_(caches) {}

  Headers& Header() override { return next_.Header(); }
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;
  // Files set their own length and pass through untouched, so that the
  // connection below still sends them straight from the file.
  bool WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) override;
  // Bytes of a response that passes through go down as they are; a held
  // page takes them in.
  bool WriteBuffer(std::shared_ptr<const std::string> bytes) override;
  // A shared body that is the whole page is held as it is, tagged with its
  // own ETag and sent in its own coded forms.
  bool WriteShared(std::shared_ptr<const SharedBody> body) override;

  // After the handler returned: sends the page held back, if any, and lets
  // go of it (its buffer goes back to a small pool shared by all requests).
  // A shared body or a coded page goes down by reference, for the
  // connection to send from where it lies.
  void Finish();

 private:
  enum class Mode { Undecided, Holding, Passing };

  std::string_view held() const { return shared_ ? std::string_view(shared_->Bytes()) : std::string_view(body_); }
  std::string contentType();
  std::shared_ptr<const std::string> coded(const std::string& key, Coding coding);
  void sendHeld();
  void release();

  ResponseWriter& next_;
  const Request& request_;
  EncodingCaches& caches_;
  Mode mode_ = Mode::Undecided;
  int status_ = 0;
  std::string body_;                          // the page held back
  bool buffered_ = false;                     // body_ came from the pool
  std::shared_ptr<const SharedBody> shared_;  // or the page, when it is one shared body
};

// The handler with every response going through an EncodingWriter that
// keeps what it keeps in `caches`.
Handler WithEncoding(Handler handler, EncodingCaches& caches);

}  // namespace platform::http
