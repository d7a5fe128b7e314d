// One client connection: it reads a request, has the handler run on its
// lane, lets the response channel write the answer, and goes round again.
//
// state      what happens                        deadline                    next
// ---------  ----------------------------------  --------------------------  -------------------------
// Reading    reads and parses one request        the first request: read     Handling: request read
//                                                timeout from accept; later  Handling: own 400/431 answer
//                                                ones: idle timeout until    Closed: end, error, deadline
//                                                their first byte, then the
//                                                read timeout
// Handling   the handler runs as a task on the   write timeout from the      Reading: sent, kept alive
//            lane, and queues                    request's header            Lingering: sent, close after
//            its response; the channel writes it                             Closed: client gone, deadline
// Lingering  sending is shut; what the client    500 ms                      Closed
//            still sends is read and dropped
// Closed     the socket is closed; whatever still holds the connection lets go
//
// Everything runs on the lane's one thread; the handler's task touches only
// the request, the writer and the channel's queue.
#pragma once

#include <memory>
#include <string>

#include "platform/http/deadline.h"
#include "platform/http/net.h"
#include "platform/http/read_watch.h"
#include "platform/http/request_reader.h"
#include "platform/http/response_channel.h"
#include "platform/http/server.h"
#include "platform/http/server_writer.h"
#include "platform/lanes/io_threads.h"

namespace platform::http {

// What every connection of a server reads.
struct ConnectionSettings {
  ServerOptions options;
  Handler handler;
};

class Connection final : public std::enable_shared_from_this<Connection>, private ReadWatch::Reader {
 public:
  Connection(const ConnectionSettings& settings, lanes::Lane& lane, Socket socket);

  // From here on the connection's own work runs on its lane.
  void Start();

 private:
  enum class State { Reading, Handling, Lingering, Closed };

  const ServerOptions& options() const { return settings_.options; }

  void begin();
  void readRequest();
  void readMore();
  void receive();
  void Readable() override;
  void onRead(error_code ec, std::size_t n);
  void received(std::size_t n);
  void parse();
  void dispatch(bool bodyTooLarge);
  void runHandler();
  void handle();
  void answer(int status, std::string_view text);
  void onSent(bool closeAfter);
  void linger();
  void drain();
  void closeNow();

  const ConnectionSettings& settings_;
  lanes::Lane& lane_;
  Socket socket_;
  Deadline deadline_;
  ReadWatch* watch_ = nullptr;  // null when the lane's set refused the socket
  ReadWatch::Ticket ticket_;
  RequestReader reader_;
  ResponseChannel channel_;
  ServerResponseWriter writer_;              // the handler's thread, between dispatch and Finish
  Request request_;                          // likewise; the reader's while reading
  std::shared_ptr<Connection> handlerHold_;  // from runHandler until the task takes it
  std::string remote_;
  State state_ = State::Reading;
  Clock::time_point acceptedAt_;
  bool first_ = true;       // the first request of the connection
  bool begun_ = false;      // bytes of the current request have come
  bool sending_ = false;    // onSent runs from runHandler
  bool receiving_ = false;  // a read's bytes are being parsed and handled
};

}  // namespace platform::http
