#include "host/json.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

namespace fiohost {

namespace {

// Code points of bytes 0x80 to 0x9F in code page 1252 (0 where undefined).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

void WriteQuoted(std::FILE* out, const std::string& s) {
  std::fputc('"', out);
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c < 0x20) {
      std::fprintf(out, "\\u%04x", c);
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

}  // namespace

std::string Cp1252ToUtf8(const char* text, size_t maxLength) {
  std::string out;
  for (size_t i = 0; i < maxLength && text[i]; ++i) {
    uint8_t c = uint8_t(text[i]);
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
    AppendUtf8(&out, cp);
  }
  return out;
}

void JsonWriter::Separate(const char* key) {
  if (!first_.back()) std::fputc(',', out_);
  first_.back() = false;
  if (key) {
    WriteQuoted(out_, key);
    std::fputc(':', out_);
  }
}

void JsonWriter::BeginObject(const char* key) {
  Separate(key);
  std::fputc('{', out_);
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  first_.pop_back();
  std::fputc('}', out_);
}

void JsonWriter::BeginArray(const char* key) {
  Separate(key);
  std::fputc('[', out_);
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  first_.pop_back();
  std::fputc(']', out_);
}

void JsonWriter::Int(const char* key, int64_t value) {
  Separate(key);
  std::fprintf(out_, "%" PRId64, value);
}

void JsonWriter::Uint(const char* key, uint64_t value) {
  Separate(key);
  std::fprintf(out_, "%" PRIu64, value);
}

void JsonWriter::Fixed(const char* key, double value, int decimals) {
  Separate(key);
  if (std::isfinite(value))
    std::fprintf(out_, "%.*f", decimals, value);
  else
    std::fputs("null", out_);
}

void JsonWriter::String(const char* key, const std::string& value) {
  Separate(key);
  WriteQuoted(out_, value);
}

void JsonWriter::Null(const char* key) {
  Separate(key);
  std::fputs("null", out_);
}

void JsonWriter::Bool(const char* key, bool value) {
  Separate(key);
  std::fputs(value ? "true" : "false", out_);
}

void JsonWriter::Hex(const char* key, const uint8_t* data, size_t size) {
  Separate(key);
  std::fputc('"', out_);
  for (size_t i = 0; i < size; ++i) std::fprintf(out_, "%02x", data[i]);
  std::fputc('"', out_);
}

void JsonWriter::Finish() { std::fputc('\n', out_); }

}  // namespace fiohost
