// The Asio types the connection's parts share. Included by this folder's .cc
// files only, so that nothing outside it compiles Asio.
#pragma once

#include <chrono>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

namespace platform::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
// Every connection's socket and timer sit behind a strand of their own, as a
// lane may be run by more than one thread while its handlers block.
using Strand = net::strand<net::io_context::executor_type>;
using Socket = tcp::socket::rebind_executor<Strand>::other;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Strand>;

}  // namespace platform::http
