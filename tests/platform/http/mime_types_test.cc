/*
 * Checks the lookup from file extension to content type, both for the built-in types and for a
 * table built from the text of a system types file.
 */
#include "platform/http/mime_types.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(MimeTypes, BuiltInTypesIgnoreCase) {
  EXPECT_EQ(TypeByExtension(".css"), "text/css; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".svg"), "image/svg+xml");
  EXPECT_EQ(TypeByExtension(".js"), "text/javascript; charset=utf-8");
  // An unknown or empty extension gives an empty string, not a default type.
  EXPECT_EQ(TypeByExtension(".no-such-extension"), "");
  EXPECT_EQ(TypeByExtension(""), "");
}

TEST(MimeTypes, SystemFileIsParsedAndBuiltInsWin) {
  auto table = BuildTypeTable(
      "# comment line\n"
      "application/x-thing\tthing  THG # trailing comment\n"
      "text/x-notes notes\r\n"
      "application/x-wrong css\n"
      "\n"
      "image/x-lonely\n");
  // Extensions are stored in lower case with a leading dot, so THG is found as .thg.
  EXPECT_EQ(table.at(".thing"), "application/x-thing");
  EXPECT_EQ(table.at(".thg"), "application/x-thing");
  EXPECT_EQ(table.at(".notes"), "text/x-notes; charset=utf-8");
  EXPECT_EQ(table.at(".css"), "text/css; charset=utf-8");
  EXPECT_FALSE(table.contains(".comment"));
  EXPECT_FALSE(table.contains(".x-lonely"));
}

}  // namespace
}  // namespace platform::http
