// A Server on a loopback port, serving on its own thread for one test.
#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "platform/http/server.h"

namespace platform::http {

// Runs a Server for the lifetime of one object, on a port the system picks. Listening comes before
// the thread starts, so Port() is usable once the constructor returns.
class RunningServer {
 public:
  RunningServer(Handler handler, ServerOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    if (options.ioThreads == 0) options.ioThreads = 2;
    server_ = std::make_unique<Server>(std::move(options), std::move(handler));
    auto listened = server_->Listen();
    EXPECT_TRUE(listened) << listened.error().message;
    thread_ = std::thread([this] { served_ = server_->Serve(); });
  }
  ~RunningServer() {
    // Stop makes Serve return. Without it the join would wait forever, and destroying an unjoined
    // thread ends the process.
    server_->Stop();
    thread_.join();
  }
  std::uint16_t Port() const { return server_->Port(); }
  Server& server() { return *server_; }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  Result<void> served_;
};

}  // namespace platform::http
