// Channel blocks: channel information, stored data, and its decoding into
// a plane of the layer record.
//
// The readers start right after the channel block's header (read and tested
// by the channel loop) and leave the file at the end of the stored data.
// Each one returns 1 on success and 0 on a short read or a failed
// allocation; on 0 every buffer it allocated is freed and no plane is
// attached. Raw and RLE data stay in the file: their place is attached as a
// stored plane (AttachStoredPlane), whose rows the delivery reads (raw) or
// decodes (RLE, rle_stream.h) in bands. LZ77 data is read with one _lread
// and freed right after decoding.
// A record of 16-bit samples (wideSamples) gets planes narrowed to 8-bit
// samples in their first half (NarrowPlane).
#pragma once

#include <cstdint>

#include "abi/winapi.h"
#include "container/block_reader.h"
#include "layers/layer_record.h"

namespace k32psp {

// The reader over a record's channel blocks: it ends with the layer block
// that holds them (or with the file, for a composite's or a thumbnail's).
BlockReader ChannelBlocks(HFILE file, const LayerRecord* record);

// Channel information that precedes the stored data.

// Most output bytes a stored byte can give: a 2-byte RLE run writes at most
// 127 bytes; deflate writes at most 1032 bytes per input byte.
inline constexpr uint32_t kRleRunMax = 127;
inline constexpr uint32_t kRleRunPacketSize = 2;
inline constexpr uint64_t kDeflateMaxRatio = 1032;

// Read the channel information (which the channel loop has found to lie
// inside ChannelBlocks, with the block header) into packedLength, unpackedLength,
// bitmapType and channelType, then the stored data by the record's
// compression: 0 raw, 1 RLE, 2 LZ77. A channel with packedLength 0 reads
// nothing more and attaches no plane. JPEG (3) and unknown compressions read
// nothing more, except that V4 skips packedLength bytes for JPEG.
Status ReadChannelBlockV3(HFILE file, LayerRecord* record);
Status ReadChannelBlockV4(HFILE file, LayerRecord* record);

// Read packedLength stored bytes, decode them and attach the plane to the
// slot of channelType (a channel type above 3 attaches nothing and succeeds).
// Called only with packedLength above 0.
// The decoded plane is never longer than the stored data can produce: bytes
// past that (which a decoder could never write) read as zero just as the
// untouched part of a zero-filled output would, so a small channel cannot
// make the module allocate unpackedLength bytes that it will never fill.
// ReadRawChannel and ReadRleChannel attach the stored plane (after checking
// that the file holds it; for RLE, that the plane it decodes to fits a
// block) and step over it.
Status ReadRawChannel(HFILE file, LayerRecord* record);
Status ReadRleChannel(HFILE file, LayerRecord* record);
Status ReadLz77Channel(HFILE file, LayerRecord* record);

// PSP RLE: a control byte of 128 and above is a run of (b - 128) copies of
// the next byte; below 128 a literal of the b bytes that follow. The output
// is written from its start without gaps. A run or literal that passes the
// end of the output is cut there; a literal that passes the end of the
// packed data is cut there; a run whose value byte is missing writes
// nothing. Never reads past packedLength bytes of input nor writes past
// unpackedLength bytes of output. The output is expected zero-filled: what
// the packets do not cover is left zero.
void DecodeRle(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
               uint8_t* output);
// What a piece of RLE data gave: input bytes consumed, output bytes written.
struct RleProgress {
  uint32_t consumed;
  uint32_t written;
};
// DecodeRle on one piece of the data. With `last` the piece ends the data
// and is decoded exactly as DecodeRle does; otherwise decoding stops before
// a packet that the end of the piece cuts (its bytes are not consumed), so
// that the pieces decoded one after the other give DecodeRle's output.
RleProgress DecodeRlePiece(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                           uint8_t* output, bool last);
// DecodeRlePiece that also stops before the first packet that starts at or
// past output byte stopAt; the packets are cut as DecodeRlePiece cuts them
// (by unpackedLength), so that decoding resumed from where this stopped
// gives the same output. Writes at most kRleOverrun bytes past stopAt (the
// packet that crosses it, then zero), never past unpackedLength.
RleProgress DecodeRleUntil(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                           uint8_t* output, bool last, uint32_t stopAt);
inline constexpr uint32_t kRleOverrun = 128;
// The same decoding packet by packet with every count checked against both
// ends; DecodeRle runs it near the ends of the buffers and gives the same
// output.
void DecodeRleBounded(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                      uint8_t* output);

// Largest output that packedLength bytes of RLE or deflate data can produce.
uint32_t RleOutputBound(uint32_t packedLength);
uint32_t DeflateOutputBound(uint32_t packedLength);

}  // namespace k32psp
