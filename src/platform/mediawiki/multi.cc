#include "platform/mediawiki/multi.h"

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/task/task.h"
#include "platform/task/wait.h"

namespace platform::mediawiki {
namespace {

namespace net = boost::asio;
using boost::system::error_code;

// A transfer in the multi handle and the task that waits for its end.
struct Pending {
  std::optional<task::Waker> wake;
  CURLcode result = CURLE_OK;
};

// A socket curl asked us to watch, as Asio sees it. The descriptor never
// owns the socket: curl closes it, after telling us to forget it.
struct Watched {
  Watched(net::io_context& context, curl_socket_t s) : descriptor(context), fd(s) {}
  net::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int want = 0;          // CURL_POLL_IN and CURL_POLL_OUT bits, as curl last said
  bool reading = false;  // a wait for each is under way
  bool writing = false;
  bool gone = false;  // curl said to forget it: a late wake does nothing
};

// The multi handle of one io_context, kept as a service of that context:
// made with its first transfer, ended with the context. Only the thread that
// runs the context touches it (a lane has one), so it takes no lock.
class ContextTransfers final : public net::execution_context::service {
 public:
  static inline net::execution_context::id id;

  explicit ContextTransfers(net::io_context& context)
      : service(context), context_(context), timer_(context), multi_(curl_multi_init()) {
    if (multi_ == nullptr) return;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &ContextTransfers::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &ContextTransfers::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  ~ContextTransfers() override { shutdown(); }

  Result<CURLcode> Perform(CURL* easy) {
    if (multi_ == nullptr) return Fail("curl_multi_init failed");
    Pending pending;
    if (CURLMcode code = curl_multi_add_handle(multi_, easy); code != CURLM_OK) {
      return Fail(curl_multi_strerror(code));
    }
    // Nothing ends before the loop runs again: adding only sets curl's timer.
    active_.emplace(easy, &pending);
    pending.wake = task::Arm();
    task::Suspend();
    return pending.result;
  }

 private:
  // Called by the context as it ends. Transfers still in the multi handle
  // belong to tasks that will never resume; they are let go unfinished.
  void shutdown() override {
    if (multi_ == nullptr) return;
    closing_ = true;
    timer_.cancel();
    for (auto& [fd, watched] : sockets_) {
      watched->gone = true;
      watched->descriptor.release();
    }
    sockets_.clear();
    for (auto& [easy, pending] : active_) curl_multi_remove_handle(multi_, easy);
    active_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  // curl's socket callback. It may call no curl function, so it only
  // changes what Asio waits for.
  static int onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
    auto& transfers = *static_cast<ContextTransfers*>(self);
    if (what == CURL_POLL_REMOVE) {
      transfers.forget(s);
      return 0;
    }
    if (transfers.closing_) return 0;
    return transfers.watch(s, what) ? 0 : -1;
  }

  // curl's timer callback: one timer, replaced at each call; -1 ends it.
  // It may call no curl function either, so the timer's end does.
  static int onTimer(CURLM*, long ms, void* self) {
    auto& transfers = *static_cast<ContextTransfers*>(self);
    if (transfers.closing_) return 0;
    if (ms < 0) {
      transfers.timer_.cancel();
      return 0;
    }
    transfers.timer_.expires_after(std::chrono::milliseconds(ms));
    transfers.timer_.async_wait([&transfers](error_code ec) {
      if (!ec) transfers.act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  bool watch(curl_socket_t s, int what) {
    auto& watched = sockets_[s];
    if (!watched) {
      auto fresh = std::make_shared<Watched>(context_, s);
      error_code ec;
      fresh->descriptor.assign(s, ec);
      if (ec) {
        sockets_.erase(s);
        return false;
      }
      watched = std::move(fresh);
    }
    watched->want = what;
    arm(watched);
    return true;
  }

  void forget(curl_socket_t s) {
    auto found = sockets_.find(s);
    if (found == sockets_.end()) return;
    found->second->gone = true;
    found->second->descriptor.release();  // its waits end as cancelled
    sockets_.erase(found);
  }

  // Asio's waits are one-shot, and curl only reports changes: after each
  // event the socket is watched again for what curl still wants.
  void arm(const std::shared_ptr<Watched>& watched) {
    if ((watched->want & CURL_POLL_IN) && !watched->reading) {
      watched->reading = true;
      watched->descriptor.async_wait(net::posix::descriptor_base::wait_read, [this, watched](error_code ec) {
        watched->reading = false;
        ready(*watched, ec, CURL_POLL_IN, CURL_CSELECT_IN);
      });
    }
    if ((watched->want & CURL_POLL_OUT) && !watched->writing) {
      watched->writing = true;
      watched->descriptor.async_wait(net::posix::descriptor_base::wait_write, [this, watched](error_code ec) {
        watched->writing = false;
        ready(*watched, ec, CURL_POLL_OUT, CURL_CSELECT_OUT);
      });
    }
  }

  void ready(Watched& watched, error_code ec, int wanted, int event) {
    if (ec || watched.gone || !(watched.want & wanted)) return;
    act(watched.fd, event);
    auto still = sockets_.find(watched.fd);
    if (still != sockets_.end() && still->second.get() == &watched) arm(still->second);
  }

  // Lets curl move its transfers on, then wakes the tasks whose transfer ended.
  void act(curl_socket_t s, int event) {
    int running = 0;
    curl_multi_socket_action(multi_, s, event, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message dies with the handle's removal: read it first.
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_, easy);
      auto found = active_.find(easy);
      if (found == active_.end()) continue;
      Pending& pending = *found->second;
      active_.erase(found);
      pending.result = result;
      (*pending.wake)();  // posted: the task runs once this handler is done
    }
  }

  net::io_context& context_;
  net::steady_timer timer_;
  CURLM* multi_;
  bool closing_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watched>> sockets_;
  std::unordered_map<CURL*, Pending*> active_;
};

}  // namespace

Result<CURLcode> PerformInTask(CURL* easy) {
  return net::use_service<ContextTransfers>(task::CurrentContext()).Perform(easy);
}

}  // namespace platform::mediawiki
