// Beast is compiled once, here, instead of in every file that uses it
// (BOOST_BEAST_SEPARATE_COMPILATION); Asio is compiled with the tasks.
#include <boost/beast/src.hpp>
