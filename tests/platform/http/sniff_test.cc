#include "platform/http/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

using namespace std::string_literals;

struct SniffCase {
  std::string name;
  std::string data;
  std::string type;
};

class Sniff : public testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, DetectsType) { EXPECT_EQ(DetectContentType(GetParam().data), GetParam().type); }

const std::string kHTML = "text/html; charset=utf-8";
const std::string kText = "text/plain; charset=utf-8";

INSTANTIATE_TEST_SUITE_P(
    Table, Sniff,
    testing::Values(SniffCase{"empty", "", kText}, SniffCase{"plainText", "Hello, world.\n", kText},
                    SniffCase{"escapeIsText", "colour \x1b[31mred\x1b[0m", kText},
                    SniffCase{"binaryControl", "\x01\x02\x03 data", "application/octet-stream"},
                    SniffCase{"htmlMixedCase", "<HtMl><bOdY>blah blah blah</body></html>", kHTML},
                    SniffCase{"htmlAfterWhitespace", " \t\r\n<!DOCTYPE html><p>x", kHTML},
                    SniffCase{"htmlComment", "<!-- a comment -->", kHTML}, SniffCase{"htmlTable", "\n\n<table>", kHTML},
                    SniffCase{"htmlTagNeedsTerminator", "<HTMLx>", kText}, SniffCase{"htmlTagAtEnd", "<p", kText},
                    SniffCase{"xml", "<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8"},
                    SniffCase{"pdf", "%PDF-1.7\n", "application/pdf"},
                    SniffCase{"postscript", "%!PS-Adobe-3.0", "application/postscript"},
                    SniffCase{"utf16be", "\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
                    SniffCase{"utf16le", "\xFF\xFE\x41\x00"s, "text/plain; charset=utf-16le"},
                    SniffCase{"utf8Mark", "\xEF\xBB\xBFHi", kText},
                    SniffCase{"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
                    SniffCase{"bmp", "BM\x01\x02", "image/bmp"}, SniffCase{"gif87", "GIF87a...", "image/gif"},
                    SniffCase{"gif89", "GIF89a...", "image/gif"},
                    SniffCase{"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
                    SniffCase{"png", "\x89PNG\x0D\x0A\x1A\x0A\x00\x00"s, "image/png"},
                    SniffCase{"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
                    SniffCase{"aiff",
                              "FORM\x00\x00\x00\x00"
                              "AIFFCOMM"s,
                              "audio/aiff"},
                    SniffCase{"mp3", "ID3\x03\x00", "audio/mpeg"}, SniffCase{"ogg", "OggS\x00\x02"s, "application/ogg"},
                    SniffCase{"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
                    SniffCase{"avi",
                              "RIFF\x00\x00\x00\x00"
                              "AVI LIST"s,
                              "video/avi"},
                    SniffCase{"wave", "RIFF\x00\x00\x00\x00WAVEfmt "s, "audio/wave"},
                    SniffCase{"mp4",
                              "\x00\x00\x00\x18"
                              "ftypmp42\x00\x00\x00\x00mp42isom<\x06t\xbfmdat"s,
                              "video/mp4"},
                    SniffCase{"mp4BoxLongerThanData",
                              "\x00\x00\x00\x40"
                              "ftypmp42\x00\x00\x00\x00mp42"s,
                              "application/octet-stream"},
                    SniffCase{"webm", "\x1A\x45\xDF\xA3\x01"s, "video/webm"},
                    SniffCase{"eot", std::string(34, '\0') + "LP", "application/vnd.ms-fontobject"},
                    SniffCase{"ttf", "\x00\x01\x00\x00\x00"s, "font/ttf"}, SniffCase{"otf", "OTTO\x00"s, "font/otf"},
                    SniffCase{"woff", "wOFF\x00"s, "font/woff"}, SniffCase{"woff2", "wOF2\x00"s, "font/woff2"},
                    SniffCase{"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
                    SniffCase{"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
                    SniffCase{"rar4", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
                    SniffCase{"rar5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
                    SniffCase{"wasm", "\x00\x61\x73\x6D\x01\x00"s, "application/wasm"},
                    // Only the first 512 bytes count: a binary byte after them is not seen.
                    SniffCase{"binaryAfterSniffWindow", std::string(512, 'a') + "\x01", kText},
                    SniffCase{"binaryInsideSniffWindow", std::string(511, 'a') + "\x01", "application/octet-stream"}),
    [](const testing::TestParamInfo<SniffCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::http
