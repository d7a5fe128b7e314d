// Asio is compiled once, here, instead of in every file that uses it
// (BOOST_ASIO_SEPARATE_COMPILATION, set for every user of this library).
#include <boost/asio/impl/src.hpp>
