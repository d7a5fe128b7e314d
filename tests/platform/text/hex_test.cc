#include "platform/text/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::text;

TEST(Hex, TwoDigitsPerByteInEitherCase) {
  std::string lower, upper;
  for (unsigned char b : {0x00, 0x0f, 0xa5, 0xff}) {
    AppendHexByte(lower, b, HexCase::Lower);
    AppendHexByte(upper, b, HexCase::Upper);
  }
  EXPECT_EQ(lower, "000fa5ff");
  EXPECT_EQ(upper, "000FA5FF");
}

}  // namespace
