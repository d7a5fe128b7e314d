// Shared bodies over loopback: a kept page sent to clients that do not read
// is held by reference, so the per-connection bound on queued bytes, far
// smaller than the page, drops none of them, while bytes a handler writes
// of its own are still bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/encoding_writer.h"
#include "platform/http/running_server.h"
#include "support/http/http_client.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

using support::http::Connection;
using namespace std::chrono_literals;

std::string pageOf(std::size_t size) {
  std::string s = "<!DOCTYPE html><title>Kept</title>";
  for (int i = 0; s.size() < size; ++i) s += "<p>line " + std::to_string(i) + "</p>";
  s.resize(size);
  return s;
}

TEST(SharedBodies, ClientsThatReadLateGetTheWholeKeptPage) {
  // Larger than the socket buffers of loopback take (some MiB each way).
  const auto kept = std::make_shared<const SharedBody>(pageOf(16 << 20));
  ServerOptions options;
  options.ioThreads = 1;
  options.maxQueuedBytes = 256 * 1024;
  EncodingCaches caches(32 << 20, 16 << 20);
  auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path == "/own") {
      w.Header().Set("Content-Length", std::to_string(kept->Bytes().size()));
      w.Write(kept->Bytes());
      return;
    }
    w.WriteShared(kept);
  };
  RunningServer s(WithEncoding(handler, caches), options);

  // Each asks three times, with and without a coding, and reads nothing for
  // a while.
  const std::string asks =
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n"
      "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<Connection> clients;
  for (int i = 0; i < 4; ++i) {
    auto c = Connection::Open(s.Port());
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_TRUE(c->SendRaw(asks));
    clients.push_back(std::move(*c));
  }
  std::this_thread::sleep_for(300ms);
  for (Connection& c : clients) {
    auto plain = c.Read();
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->body, kept->Bytes());
    auto coded = c.Read();
    ASSERT_TRUE(coded) << coded.error().message;
    EXPECT_EQ(coded->Header("Content-Encoding"), "gzip");
    EXPECT_EQ(coded->body, *kept->Coded(Coding::Gzip));
    auto head = c.Read(true);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->Header("Content-Length"), std::to_string(kept->Bytes().size()));
  }

  // The same page written by the handler as its own bytes is over the
  // bound: that response is given up and its connection cut.
  auto own = Connection::Open(s.Port());
  ASSERT_TRUE(own) << own.error().message;
  ASSERT_TRUE(own->Send({.target = "/own"}));
  std::this_thread::sleep_for(300ms);
  auto cut = own->ReadUntilClosed(3s);
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_LT(cut->size(), kept->Bytes().size());
}

}  // namespace
}  // namespace platform::http
