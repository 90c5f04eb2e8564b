// Samples of the file header and of files that are not PSP files.
#include "tests/support/fixtures.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

K32PSP_FIXTURE("v5_header_only.psp", "a version 5 file header and nothing else") {
  return PspWriter(5, 0).bytes();
}

K32PSP_FIXTURE("v3_header_only.psp", "a version 3 file header and nothing else") {
  return PspWriter(3, 0).bytes();
}

K32PSP_FIXTURE("not_psp.bin", "36 bytes that are not a PSP signature") {
  ByteWriter w;
  w.Text("This is not a Paint Shop Pro file!!", 36);
  return w.bytes();
}

K32PSP_FIXTURE("short_20.bin", "the first 20 bytes of a PSP file header") {
  std::vector<uint8_t> bytes = PspWriter(5, 0).bytes();
  bytes.resize(20);
  return bytes;
}

}  // namespace k32psp::test
