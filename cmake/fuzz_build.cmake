# The fuzz build (-DTALEWELL_FUZZ=ON, clang). Every library of ours, and the
# Boost.JSON, Boost.URL and {fmt} code that parses input for them, is compiled
# with the fuzzer's coverage instrumentation and the address and undefined-
# behaviour sanitizers: libFuzzer steers only by what is instrumented, and a
# sanitizer only checks what it compiled. Tests and benchmarks stay with the
# g++ build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TALEWELL_FUZZ needs clang: CXX=clang++ cmake -DTALEWELL_FUZZ=ON ...")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # Clang before 16 cannot compile libstdc++ 12's <expected>; every
  # translation unit gets the stand-in instead.
  add_compile_options(-include ${PROJECT_SOURCE_DIR}/fuzz/compat/expected.h)
  # Clang 14 takes libstdc++'s "if consteval" branches at run time too in
  # C++23 mode, so that every string copy became an instrumented byte loop
  # instead of memcpy (most of a request's time); without the macro
  # libstdc++ asks __builtin_is_constant_evaluated, which is right.
  add_compile_options(-U__cpp_if_consteval)
endif()

find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS context)

# Boost.JSON and Boost.URL from their sources instead of Debian's shared
# libraries, under the names the rest of the build links.
add_library(tw_boost_compiled STATIC ${PROJECT_SOURCE_DIR}/fuzz/compat/boost_src.cc)
target_link_libraries(tw_boost_compiled PUBLIC Boost::headers)
target_compile_definitions(tw_boost_compiled PUBLIC BOOST_JSON_NO_LIB BOOST_URL_NO_LIB)
add_library(Boost::json ALIAS tw_boost_compiled)
add_library(Boost::url ALIAS tw_boost_compiled)

# {fmt} header-only, so that its code is compiled into ours.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
