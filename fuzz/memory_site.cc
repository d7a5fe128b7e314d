#include "memory_site.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/http/request_reader.h"
#include "platform/http/server_writer.h"

namespace fuzzing {

namespace {

namespace http = platform::http;

// Larger file regions than any file of the site are a fault in themselves,
// and reading them would only exhaust memory.
constexpr std::uint64_t kMaxFileRegion = 64 << 20;

// Keeps what the writer queues for the current answer, in order, and notes
// any use of the queue that a connection could not make sense of.
class RecordingQueue final : public http::WireQueue {
 public:
  void Begin(Answer& answer) {
    answer_ = &answer;
    finished_ = false;
  }
  bool Finished() const { return finished_; }

  bool Send(std::string& bytes) override {
    if (finished_) answer_->fault = "bytes queued after the response finished";
    answer_->wire += bytes;
    bytes.clear();
    return true;
  }

  bool SendFile(std::shared_ptr<const http::OpenFile> file, std::uint64_t offset, std::uint64_t length) override {
    if (finished_) answer_->fault = "a file region queued after the response finished";
    if (length > kMaxFileRegion) {
      answer_->fault = "a file region of " + std::to_string(length) + " bytes";
      return false;
    }
    std::string region(static_cast<std::size_t>(length), '\0');
    ssize_t n = ::pread(file->Get(), region.data(), region.size(), static_cast<off_t>(offset));
    if (n != static_cast<ssize_t>(length)) answer_->fault = "a file region past the end of its file";
    answer_->wire += region;
    return true;
  }

  bool SendBuffer(std::shared_ptr<const std::string> bytes, std::uint64_t length) override {
    if (finished_) answer_->fault = "a buffer queued after the response finished";
    if (length > bytes->size()) {
      answer_->fault = "a buffer's start longer than the buffer";
      return false;
    }
    answer_->wire.append(*bytes, 0, static_cast<std::size_t>(length));
    return true;
  }

  void Finish(std::string& bytes, bool closeAfter) override {
    if (finished_) answer_->fault = "a response finished twice";
    finished_ = true;
    answer_->wire += bytes;
    bytes.clear();
    answer_->closeAfter = closeAfter;
  }

 private:
  Answer* answer_ = nullptr;
  bool finished_ = false;
};

}  // namespace

MemorySite::MemorySite(platform::http::Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(limits) {}

Exchange MemorySite::Serve(std::string_view bytes, std::span<const std::size_t> pieces) const {
  Exchange out;
  http::RequestReader reader({.maxHeaderBytes = limits_.maxHeaderBytes, .maxBodyBytes = limits_.maxBodyBytes});
  RecordingQueue queue;
  http::ServerResponseWriter writer(queue);  // one per connection, as the server has it
  std::size_t fed = 0, piece = 0;
  // One read off the socket; false once the client has sent everything.
  auto read = [&] {
    if (fed == bytes.size()) return false;
    std::size_t n = bytes.size() - fed;
    if (piece < pieces.size()) n = std::clamp<std::size_t>(pieces[piece++], 1, n);
    auto into = reader.Buffer().prepare(n);
    std::memcpy(into.data(), bytes.data() + fed, n);
    reader.Buffer().commit(n);
    fed += n;
    return true;
  };

  for (;;) {
    http::Request request;
    request.remoteAddr = "127.0.0.1:40000";
    reader.Begin(request);
    http::RequestReader::Step step;
    while ((step = reader.Parse()) == http::RequestReader::Step::NeedMore) {
      // The connection may send a "100 Continue" here (TakeContinue); it
      // ends no request and changes no answer, so it is left out.
      if (!read()) return out;  // the client is gone before a whole request
    }
    // As the connection's parse() takes each step; a step added to the
    // reader makes the compiler ask for it here.
    switch (step) {
      case http::RequestReader::Step::NeedMore:
      case http::RequestReader::Step::Complete: break;
      case http::RequestReader::Step::BodyTooLarge:
        std::string().swap(request.body);
        request.bodyTooLarge = true;
        break;
      case http::RequestReader::Step::BadRequest: out.refusal = 400; return out;
      case http::RequestReader::Step::HeaderTooLarge: out.refusal = 431; return out;
    }

    Answer& answer = out.answers.emplace_back();
    answer.method = request.method;
    answer.version = request.version;
    answer.keepAlive = reader.KeepAlive();
    queue.Begin(answer);
    writer.Reset(request, reader.KeepAlive());
    try {
      handler_(writer, request);
    } catch (const std::exception& e) {
      answer.thrown = e.what();
    } catch (...) {
      answer.thrown = "an exception of no standard type";
    }
    if (answer.thrown.empty())
      writer.Finish();
    else
      writer.Abort();
    if (!queue.Finished()) answer.fault = "the writer never finished the response";
    writer.Release();
    reader.Release();
    if (answer.closeAfter) return out;
  }
}

}  // namespace fuzzing
