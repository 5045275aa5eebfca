#include "assets/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace tavu::host {
namespace {

const std::string kPng = "\x89PNG\r\n\x1A\n....";
const std::string kJpeg = "\xFF\xD8\xFF\xE0....";
const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);

struct TypeCase {
  std::string path;
  std::string bytes;
  std::string expected;
};

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, Classifies) {
  const auto& c = GetParam();
  EXPECT_EQ(content_type(c.path, c.bytes), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ContentTypeTest,
    ::testing::Values(
        // Text kinds by extension, whatever the bytes.
        TypeCase{"/index.html", "<!doctype html>", "text/html"},
        TypeCase{"/PAGE.HTML", "", "text/html"}, TypeCase{"/old.htm", "", "text/html"},
        TypeCase{"/assets/app-1a.js", kPng, "text/javascript"},
        TypeCase{"/assets/w.mjs", "", "text/javascript"},
        TypeCase{"/assets/app.css", "", "text/css"},
        TypeCase{"/i18n/packs.json", "{}", "application/json"},
        TypeCase{"/icon.svg", "<svg/>", "image/svg+xml"}, TypeCase{"/robots.txt", "", "text/plain"},
        // PNG, JPEG and WAV by signature, whatever the name says.
        TypeCase{"/images/a.png", kPng, "image/png"}, TypeCase{"/images/a.bin", kPng, "image/png"},
        TypeCase{"/images/a.jpg", kJpeg, "image/jpeg"},
        TypeCase{"/images/a.png", kJpeg, "image/jpeg"},
        TypeCase{"/sounds/ring.wav", kWav, "audio/x-wav"},
        TypeCase{"/sounds/short.wav", "RIFF", "application/octet-stream"},
        TypeCase{"/sounds/avi.wav", std::string("RIFF\0\0\0\0AVI ", 12),
                 "application/octet-stream"},
        // Other kinds by extension.
        TypeCase{"/fonts/a.woff2", "wOF2", "font/woff2"},
        TypeCase{"/core.wasm", "\0asm", "application/wasm"},
        TypeCase{"/favicon.ico", "", "image/x-icon"},
        TypeCase{"/site.webmanifest", "{}", "application/manifest+json"},
        TypeCase{"/sounds/a.mp3", "ID3", "audio/mpeg"},
        TypeCase{"/sounds/a.ogg", "OggS", "audio/ogg"}, TypeCase{"/media/a.webm", "", "video/webm"},
        TypeCase{"/LICENSE", "text", "application/octet-stream"},
        TypeCase{"/archive.xyz", "", "application/octet-stream"},
        TypeCase{"/dir.js/file", "", "application/octet-stream"}));

}  // namespace
}  // namespace tavu::host
