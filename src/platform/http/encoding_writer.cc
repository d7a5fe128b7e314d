#include "platform/http/encoding_writer.h"

#include <utility>

#include "platform/http/compress.h"
#include "platform/http/etag.h"
#include "platform/http/sniff.h"

namespace platform::http {

namespace {

// The writer below takes the page in pieces of this size, so that it never
// needs a second copy of the whole page while the client reads slowly.
constexpr std::size_t kSlice = 16 * 1024;

bool writeInSlices(ResponseWriter& w, std::string_view bytes) {
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kSlice);
    if (!w.Write(piece)) return false;
    bytes.remove_prefix(piece.size());
  }
  return true;
}

}  // namespace

std::string PageBuffers::Take() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return {};
  std::string s = std::move(idle_.back());
  idle_.pop_back();
  idleBytes_ -= s.capacity();
  return s;
}

void PageBuffers::Give(std::string&& s) {
  // Small ones are not worth keeping, nor the lock: most responses held no
  // page at all.
  if (s.capacity() < kSlice || s.capacity() > budget_ / 4) return;
  s.clear();
  std::lock_guard lock(mu_);
  if (idleBytes_ + s.capacity() > budget_) return;
  idleBytes_ += s.capacity();
  idle_.push_back(std::move(s));
}

void EncodingWriter::WriteHeader(int status) {
  if (mode_ != Mode::Undecided) return;
  // The type is looked up last: most responses that are no page (errors,
  // files) are known by their status or length before it.
  const Headers& h = next_.Header();
  bool page = status == 200 && !h.Has("Content-Length") && !h.Has("Content-Encoding") && !h.Has("Content-Range");
  if (page) {
    std::string_view type = h.Get("Content-Type");
    page = type.empty() || Compressible(type);
  }
  if (page) {
    mode_ = Mode::Holding;
    status_ = status;
    return;
  }
  mode_ = Mode::Passing;
  next_.WriteHeader(status);
}

bool EncodingWriter::Write(std::string_view bytes) {
  if (mode_ == Mode::Undecided) WriteHeader(200);
  if (mode_ == Mode::Passing) return next_.Write(bytes);
  if (shared_) {
    // More follows the shared body: the page is no longer that body alone.
    std::shared_ptr<const SharedBody> first = std::move(shared_);
    if (!Write(first->Bytes())) return false;
  }
  if (body_.size() + bytes.size() <= kMaxHeldBytes) {
    if (!buffered_) {
      body_ = caches_.Buffers.Take();
      buffered_ = true;
    }
    body_.append(bytes);
    return true;
  }
  // Too large to hold: what came so far goes out as it is, the rest follows.
  std::string type = contentType();
  if (Compressible(type)) AddVaryAcceptEncoding(next_.Header());
  mode_ = Mode::Passing;
  next_.WriteHeader(status_);
  bool alive = next_.Write(body_);
  release();
  return alive && next_.Write(bytes);
}

bool EncodingWriter::WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) {
  if (mode_ == Mode::Undecided) WriteHeader(200);
  if (mode_ == Mode::Passing) return next_.WriteFile(std::move(file), offset, length);
  return ResponseWriter::WriteFile(std::move(file), offset, length);
}

bool EncodingWriter::WriteBuffer(std::shared_ptr<const std::string> bytes) {
  if (mode_ == Mode::Undecided) WriteHeader(200);
  if (mode_ == Mode::Passing) return next_.WriteBuffer(std::move(bytes));
  return Write(*bytes);
}

bool EncodingWriter::WriteShared(std::shared_ptr<const SharedBody> body) {
  if (mode_ == Mode::Undecided) WriteHeader(200);
  if (mode_ == Mode::Passing) return next_.WriteShared(std::move(body));
  if (shared_ || !body_.empty()) return Write(body->Bytes());
  shared_ = std::move(body);
  return true;
}

void EncodingWriter::Finish() {
  if (mode_ == Mode::Holding) sendHeld();
  release();
}

// The type the connection would give the page: the handler's, or one
// sniffed from its first bytes. Set here, since a coded body cannot be
// sniffed.
std::string EncodingWriter::contentType() {
  Headers& h = next_.Header();
  std::string type(h.Get("Content-Type"));
  if (type.empty() && !held().empty()) {
    type = DetectContentType(held());
    h.Set("Content-Type", type);
  }
  return type;
}

void EncodingWriter::sendHeld() {
  Headers& h = next_.Header();
  const bool compressible = Compressible(contentType());
  if (compressible) AddVaryAcceptEncoding(h);
  Coding coding =
      compressible && held().size() >= kMinCompressBytes ? NegotiateCoding(request_.header) : Coding::Identity;

  // Validators only for reads: after any other method the handler has
  // already acted, and a 304 or 412 would misreport what happened.
  const bool validate = (request_.method == "GET" || request_.method == "HEAD") && !h.Has("ETag");
  std::string etag;
  if (validate || coding != Coding::Identity) etag = shared_ ? shared_->ETag() : ContentETag(body_);
  if (validate) {
    std::string tag = CodedETag(etag, coding);
    if (NoneMatchHits(request_.header, tag)) {
      h.Set("ETag", tag);
      h.Del("Content-Type");
      next_.WriteHeader(304);
      return;
    }
  }

  std::shared_ptr<const std::string> body;
  if (coding != Coding::Identity) body = shared_ ? shared_->Coded(coding) : coded(CodedETag(etag, coding), coding);
  if (body) {
    h.Set("Content-Encoding", CodingName(coding));
    release();  // a client that reads slowly holds on to the coded page only
  } else {
    coding = Coding::Identity;
  }
  if (validate) h.Set("ETag", CodedETag(etag, coding));
  // The shared body's bytes, owned together with it.
  if (!body && shared_) body = std::shared_ptr<const std::string>(shared_, &shared_->Bytes());
  h.Set("Content-Length", std::to_string(body ? body->size() : body_.size()));
  next_.WriteHeader(status_);
  if (body)
    next_.WriteBuffer(std::move(body));
  else
    writeInSlices(next_, body_);
}

// The coded page from the cache, or compressed now and kept there together
// with the page itself, which this writer no longer needs. Null when the
// encoder fails; the page then goes out uncoded.
std::shared_ptr<const std::string> EncodingWriter::coded(const std::string& key, Coding coding) {
  if (auto hit = caches_.Coded.Find(key); hit && hit->raw == body_) return hit->coded;
  auto made = Compress(coding, body_);
  if (!made) return nullptr;
  auto page = std::make_shared<CodedPage>();
  page->coded = std::make_shared<const std::string>(std::move(*made));
  page->raw = std::move(body_);
  body_.clear();
  std::size_t weight = page->raw.size() + page->coded->size();
  auto codedBody = page->coded;
  caches_.Coded.Put(key, std::move(page), weight);
  return codedBody;
}

void EncodingWriter::release() {
  caches_.Buffers.Give(std::move(body_));
  body_ = std::string();
  shared_.reset();
}

Handler WithEncoding(Handler handler, EncodingCaches& caches) {
  return [handler = std::move(handler), &caches](ResponseWriter& w, Request& r) {
    EncodingWriter encoding(w, r, caches);
    handler(encoding, r);
    encoding.Finish();
  };
}

}  // namespace platform::http
