// The Asio types the connection's parts share. Included by this folder's .cc
// files only, so that nothing outside it compiles Asio.
#pragma once

#include <chrono>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace platform::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
// A connection's work runs on its lane, which one thread runs: the lane's
// executor orders it without a strand, and a dispatch from that thread runs
// at once rather than being queued.
using Executor = net::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Executor>;

}  // namespace platform::http
