// Builds PSP files in memory, block by block, for tests and demo samples.
//
//   PspWriter w(5);                       // file header, version 5.0
//   w.BeginBlock(kBlockImageAttributes);  // header; length patched on EndBlock
//   w.U32(46); ...
//   w.EndBlock();
//   w.WriteTo(path);
//
// Blocks nest; EndBlock(length) writes a deliberately wrong dataLength.
// Chunks (version 4 and later) open with a u32 length counting the whole
// chunk, patched by EndChunk the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/psp_vocabulary.h"

namespace k32psp::test {

// Overwrites a little-endian field of bytes already written.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
void PatchU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v);

class ByteWriter {
 public:
  ByteWriter& U8(uint8_t v);
  ByteWriter& U16(uint16_t v);
  ByteWriter& U32(uint32_t v);
  ByteWriter& I32(int32_t v) { return U32(uint32_t(v)); }
  ByteWriter& F64(double v);
  ByteWriter& Bytes(const void* data, size_t size);
  ByteWriter& Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
  ByteWriter& Zeros(size_t count);
  ByteWriter& Fill(size_t count, uint8_t value);
  // Text in a field of `width` bytes, NUL-padded (not terminated when full).
  ByteWriter& Text(const std::string& text, size_t width);

  // Overwrites bytes already written.
  void PatchU32(size_t at, uint32_t v);
  void PatchU16(size_t at, uint16_t v);
  void PatchU8(size_t at, uint8_t v) { bytes_.at(at) = v; }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  bool WriteTo(const std::string& path) const;

 protected:
  std::vector<uint8_t> bytes_;
};

class PspWriter : public ByteWriter {
 public:
  static constexpr uint32_t kMagic = 0x004B427E;

  // Writes the 36-byte file header with the true signature.
  explicit PspWriter(uint16_t majorVersion = 5, uint16_t minorVersion = 0);
  // No file header: for blocks alone (the caller writes what it wants).
  struct NoHeader {};
  PspWriter(NoHeader, uint16_t majorVersion);

  uint16_t majorVersion() const { return major_; }
  size_t blockHeaderSize() const { return major_ == kMajorV3 ? kBlockHeaderV3 : kBlockHeaderV4; }

  // Opens a block: writes its header with the length to be patched.
  PspWriter& BeginBlock(uint16_t blockId, uint32_t magic = kMagic);
  // Closes the innermost block, patching dataLength with its true length.
  PspWriter& EndBlock();
  // Closes it with an explicit dataLength (and, for version 3, an explicit
  // initialDataLength when given).
  PspWriter& EndBlock(uint32_t dataLength);
  PspWriter& EndBlockV3(uint32_t dataLength, uint32_t initialDataLength);
  // A block header alone, with the given length.
  PspWriter& BlockHeader(uint16_t blockId, uint32_t dataLength, uint32_t magic = kMagic);

  // Opens an info chunk: a u32 length counting the whole chunk.
  PspWriter& BeginChunk();
  PspWriter& EndChunk();
  PspWriter& EndChunk(uint32_t length);

  // Position where the data of the innermost open block starts.
  size_t OpenBlockDataStart() const;

 private:
  struct Open {
    size_t headerAt;
    size_t dataAt;
  };
  void PatchBlock(const Open& open, uint32_t dataLength, uint32_t initialDataLength);
  uint16_t major_;
  std::vector<Open> blocks_;
  std::vector<size_t> chunks_;
};

// A file in the test's temporary folder, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".psp");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace k32psp::test
