#include "tests/support/psp_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace k32psp::test {

ByteWriter& ByteWriter::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

ByteWriter& ByteWriter::U16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
  return *this;
}

ByteWriter& ByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

ByteWriter& ByteWriter::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes_.push_back(uint8_t(bits >> (8 * i)));
  return *this;
}

ByteWriter& ByteWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

ByteWriter& ByteWriter::Zeros(size_t count) { return Fill(count, 0); }

ByteWriter& ByteWriter::Fill(size_t count, uint8_t value) {
  bytes_.insert(bytes_.end(), count, value);
  return *this;
}

ByteWriter& ByteWriter::Text(const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes_.push_back(i < text.size() ? uint8_t(text[i]) : 0);
  return *this;
}

void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

void PatchU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
  bytes.at(at) = uint8_t(v);
  bytes.at(at + 1) = uint8_t(v >> 8);
}

void ByteWriter::PatchU32(size_t at, uint32_t v) { test::PatchU32(bytes_, at, v); }

void ByteWriter::PatchU16(size_t at, uint16_t v) { test::PatchU16(bytes_, at, v); }

bool ByteWriter::WriteTo(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes_.empty() || std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  return std::fclose(f) == 0 && ok;
}

PspWriter::PspWriter(uint16_t majorVersion, uint16_t minorVersion) : major_(majorVersion) {
  static const char kText[] = "Paint Shop Pro Image File\n\x1a";
  Bytes(kText, 27);
  Zeros(5);
  U16(majorVersion);
  U16(minorVersion);
}

PspWriter::PspWriter(NoHeader, uint16_t majorVersion) : major_(majorVersion) {}

PspWriter& PspWriter::BlockHeader(uint16_t blockId, uint32_t dataLength, uint32_t magic) {
  U32(magic);
  U16(blockId);
  if (major_ == 3) U32(dataLength);
  U32(dataLength);
  return *this;
}

PspWriter& PspWriter::BeginBlock(uint16_t blockId, uint32_t magic) {
  size_t at = size();
  BlockHeader(blockId, 0, magic);
  blocks_.push_back({at, size()});
  return *this;
}

void PspWriter::PatchBlock(const Open& open, uint32_t dataLength, uint32_t initialDataLength) {
  if (major_ == 3) {
    PatchU32(open.headerAt + 6, initialDataLength);
    PatchU32(open.headerAt + 10, dataLength);
  } else {
    PatchU32(open.headerAt + 6, dataLength);
  }
}

PspWriter& PspWriter::EndBlock() {
  if (blocks_.empty()) throw std::logic_error("EndBlock without BeginBlock");
  Open open = blocks_.back();
  blocks_.pop_back();
  uint32_t length = uint32_t(size() - open.dataAt);
  PatchBlock(open, length, length);
  return *this;
}

PspWriter& PspWriter::EndBlock(uint32_t dataLength) { return EndBlockV3(dataLength, dataLength); }

PspWriter& PspWriter::EndBlockV3(uint32_t dataLength, uint32_t initialDataLength) {
  if (blocks_.empty()) throw std::logic_error("EndBlock without BeginBlock");
  Open open = blocks_.back();
  blocks_.pop_back();
  PatchBlock(open, dataLength, initialDataLength);
  return *this;
}

PspWriter& PspWriter::BeginChunk() {
  chunks_.push_back(size());
  U32(0);
  return *this;
}

PspWriter& PspWriter::EndChunk() {
  if (chunks_.empty()) throw std::logic_error("EndChunk without BeginChunk");
  size_t at = chunks_.back();
  chunks_.pop_back();
  PatchU32(at, uint32_t(size() - at));
  return *this;
}

PspWriter& PspWriter::EndChunk(uint32_t length) {
  if (chunks_.empty()) throw std::logic_error("EndChunk without BeginChunk");
  size_t at = chunks_.back();
  chunks_.pop_back();
  PatchU32(at, length);
  return *this;
}

size_t PspWriter::OpenBlockDataStart() const {
  if (blocks_.empty()) throw std::logic_error("no open block");
  return blocks_.back().dataAt;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/k32psp-XXXXXX" + suffix;
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemps(name.data(), int(suffix.size()));
  if (fd < 0) throw std::runtime_error("cannot create a temporary file");
  close(fd);
  path_ = name.data();
  std::FILE* f = std::fopen(path_.c_str(), "wb");
  if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
    if (f) std::fclose(f);
    throw std::runtime_error("cannot write a temporary file");
  }
  std::fclose(f);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

}  // namespace k32psp::test
