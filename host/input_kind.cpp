#include "host/input_kind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/owners.h"

namespace fiohost {

namespace {

bool StartsWith(const uint8_t* head, size_t n, const char* magic, size_t size) {
  return n >= size && std::memcmp(head, magic, size) == 0;
}

// Printable text in any 8-bit encoding (UTF-8 included): no control bytes
// but tab, line feed, carriage return and form feed.
bool IsText(const uint8_t* head, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string WhatFileLooksLike(const std::string& path) {
  uint8_t head[512];
  StdioFile f(std::fopen(path.c_str(), "rb"));
  if (!f) return "";
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  if (n == 0) return "an empty file";
  // A transfer in text mode writes each line feed as CR LF: the signature's
  // "\n\x1a" becomes "\r\n\x1a", and every other byte 0x0A in the file too.
  static const char kDamaged[] = "Paint Shop Pro Image File\r\n\x1a";
  if (StartsWith(head, n, kDamaged, sizeof kDamaged - 1))
    return "a PSP file damaged by a copy in text mode (its signature has CR LF for LF); "
           "copy it again in binary mode";
  if (StartsWith(head, n, "\x89PNG\r\n\x1a\n", 8)) return "a PNG image";
  if (StartsWith(head, n, "\xff\xd8\xff", 3)) return "a JPEG image";
  if (StartsWith(head, n, "GIF87a", 6) || StartsWith(head, n, "GIF89a", 6)) return "a GIF image";
  // "BM", then the header size at offset 14: one of the known BMP headers.
  if (StartsWith(head, n, "BM", 2) && n >= 18) {
    const uint32_t header = uint32_t(head[14]) | uint32_t(head[15]) << 8 |
                            uint32_t(head[16]) << 16 | uint32_t(head[17]) << 24;
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
        header == 108 || header == 124)
      return "a BMP image";
  }
  if (StartsWith(head, n, "PK\x03\x04", 4) || StartsWith(head, n, "PK\x05\x06", 4))
    return "a zip archive";
  if (IsText(head, n)) return "text";
  return "";
}

}  // namespace fiohost
