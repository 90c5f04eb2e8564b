// kJpgDecompress with libjpeg-turbo, the same source and settings in both
// builds, so that both deliver the same bytes.
#ifndef KJPGLIB_BUILD
#define KJPGLIB_BUILD
#endif
#include "platform/kjpglib/kJpgLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/kjpglib/jpeg_scans.h"

namespace {

using k32psp::JpegSource;
using k32psp::JpegTarget;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
};

// Fatal errors return to the setjmp in kJpgDecompress; the library never
// ends the process.
void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->escape, 1);
}

// Warnings (corrupt data that the decoder gets past) are not printed.
void OutputMessage(j_common_ptr) {}

// The markers were read before decoding; the decoder's own scan count is
// held to the same limits, for streams the marker walk reads differently.
void CheckScans(j_common_ptr common) {
  j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (!cinfo->is_decompressor) return;
  const uint64_t scans = cinfo->input_scan_number > 0 ? uint64_t(cinfo->input_scan_number) : 0;
  if (scans > k32psp::kjpg::kMaxScans ||
      scans * cinfo->image_width * cinfo->image_height > k32psp::kjpg::kMaxScanPixels)
    ErrorExit(common);
}

}  // namespace

extern "C" int32_t FIOCALL kJpgDecompress(const JpegSource* source, uint32_t,
                                          JpegTarget* target) {
  if (!k32psp::kjpg::AcceptCall(source, target)) return 0;

  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = ErrorExit;
  err.base.output_message = OutputMessage;
  // The fatal-error branch reads nothing that changes after setjmp.
  if (setjmp(err.escape)) {
    jpeg_destroy_decompress(&cinfo);
    target->stride = 0;
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = k32psp::kMaxJpegWorkingMemory;
  std::memset(&progress, 0, sizeof progress);
  progress.progress_monitor = CheckScans;
  cinfo.progress = &progress;

  jpeg_mem_src(&cinfo, source->data, source->compressedLength);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Chroma is replicated, not interpolated, which lets the decoder merge
  // upsampling into the colour conversion.
  cinfo.do_fancy_upsampling = FALSE;
  // A picture larger than the pixel buffer is not decoded at all: the
  // decoder's work follows the picture's size, not the rows kept.
  const uint64_t components = cinfo.num_components == 1 ? 1 : 3;
  if (uint64_t(cinfo.image_width) * cinfo.image_height * components > target->pixelLength)
    ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_start_decompress(&cinfo);

  const uint64_t stride = uint64_t(cinfo.output_width) * uint32_t(cinfo.output_components);
  if (stride == 0 || stride > UINT32_MAX) ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  const uint64_t fit = target->pixelLength / stride;
  const uint32_t rows = fit < cinfo.output_height ? uint32_t(fit) : cinfo.output_height;

  // The memory source ends a truncated stream with an end marker, so every
  // call gives a row; a call that gives none ends the loop all the same.
  while (cinfo.output_scanline < rows) {
    JSAMPROW row = target->pixels + uint64_t(cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  const uint32_t written = cinfo.output_scanline;
  target->stride = uint32_t(stride);
  target->head.width = cinfo.output_width;
  target->head.height = cinfo.output_height;
  target->head.components = uint32_t(cinfo.output_components);
  target->head.rowsWritten = written;
  int32_t result = 0;
  if (written == cinfo.output_height) {
    jpeg_finish_decompress(&cinfo);
    result = 1;
  } else {
    jpeg_abort_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return result;
}
