// The bounds the module holds untrusted files to, each with its reason.
#pragma once

#include <cstdint>

namespace k32psp {

// The largest block a 32-bit process can be asked for: every size computed
// from file data must fit it before anything is allocated.
inline constexpr uint64_t kMaxBlockSize = 0x7FFFFFFF;

// A logical palette counts its entries in 16 bits; the entries of a larger
// table beyond this are stepped over.
inline constexpr uint32_t kMaxPaletteEntries = 0xFFFF;

// Shape groups nest by recursion; real files nest a few levels, and a
// deeper group makes its walk fail like a damaged block rather than
// exhaust the stack.
inline constexpr uint32_t kMaxShapeGroupDepth = 64;

// A path's dash pattern: real files store two lengths (a dash and a gap);
// a longer list is refused as damaged rather than copied (8 bytes a length
// for the host).
inline constexpr uint32_t kMaxShapeDashes = 1024;
// The file's gradient table is held during a shape walk: real tables are a
// few hundred bytes; a larger one is not read (its gradients are not
// reported) rather than held.
inline constexpr uint32_t kMaxGradientTableBytes = 1u << 20;

// Real JPEG streams hold about ten scans; a progressive stream of many tiny
// scans makes the decoder pass over the whole image once per scan.
inline constexpr uint32_t kMaxJpegScans = 64;

// The decoding effort a JPEG stream may ask for, in scans x pixels of its
// frame: each progressive scan is a pass over the coefficients of the whole
// picture, so the effort follows their product, not the stream's length
// (60 scans of 8192 x 8192 fit in 268 KB and took seconds). 2^30 lets an
// 8192 x 8192 picture have 16 scans and a 4096 x 4096 one the full 64, and
// keeps the passes to about a second.
inline constexpr uint64_t kMaxJpegScanPixels = uint64_t(1) << 30;

// The JPEG decoder's own working memory (progressive coefficient buffers
// are the size of the whole image); more is refused rather than attempted.
inline constexpr long kMaxJpegWorkingMemory = 256L * 1024 * 1024;

// Room for a layer's name and its NUL: the descriptor's name is a copy of
// at most 255 bytes, and the bytes of a longer name are read past.
inline constexpr uint32_t kLayerNameRoom = 256;

// RLE data (and raw data of 16-bit samples) is read and decoded through
// one buffer of at most this many bytes, so that the stored data of a large
// channel never lies in memory beside its planes. The fuzzing build makes
// the pieces small (K32PSP_RLE_PIECE_SIZE, set for the module's objects
// alone; hence not inline: each translation unit has its own) so that small
// inputs have many.
#ifdef K32PSP_RLE_PIECE_SIZE
constexpr uint32_t kRlePieceSize = K32PSP_RLE_PIECE_SIZE;
#else
constexpr uint32_t kRlePieceSize = 128 * 1024;
#endif

// Up to this many tubes the attachment list grows by one entry at a time;
// beyond, it grows by half its size, so that a file of many tubes is not
// copied once per tube.
inline constexpr uint32_t kStepwiseAttachments = 64;

}  // namespace k32psp
