// The compiled parts of Boost.JSON and Boost.URL, built with the fuzz
// build's instrumentation (see cmake/fuzz_build.cmake).
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
