// libFuzzer target: the input is a file that a user opens in the host.
// The checking host drives every entry point over it and checks every
// callback argument, every block left alive and the work of each entry
// point; a broken rule traps, so the fuzzer keeps the input as a crash.
//
// Two modes (K32PSP_FUZZ_MODE): the default host reads everything up to a
// budget of its own; the resource host (K32PSP_FUZZ_MODE=resource, run on
// inputs of a few MB) stops every bitmap at its first line and accepts
// canvases up to 256 MB, so that only the module's own work is left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/checking_host.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// A host that has delivered this many line bytes gives up on the image:
// keeps huge declared canvases from making every run slow.
constexpr uint64_t kHostByteBudget = 16u << 20;
constexpr uint32_t kHostCallBudget = 100000;
// The largest image (width x height x 3 bytes) the host asks for.
constexpr uint64_t kHostImageLimit = 64u << 20;
constexpr uint64_t kResourceHostImageLimit = 256u << 20;

bool g_resourceMode = false;

}  // namespace

// GlobalAlloc answers a request it cannot meet with 0, as Windows does: the
// stand-in's calloc must return null for a huge request, not end the run.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* mode = std::getenv("K32PSP_FUZZ_MODE");
  g_resourceMode = mode && std::strcmp(mode, "resource") == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using k32psp::fuzzing::InputPath;
  if (!k32psp::fuzzing::WriteInput(data, size)) return 0;
  uint8_t head[k32psp::robust::kHeaderBytes] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);

  k32psp::robust::HostOptions options;
  if (g_resourceMode) {
    options.stopEveryBitmap = true;
    options.maxImageBytes = kResourceHostImageLimit;
  } else {
    options.byteBudget = kHostByteBudget;
    options.maxImageBytes = kHostImageLimit;
    options.callBudget = kHostCallBudget;
  }
  // A few bytes of the input choose how the host behaves, the same way for
  // the same input: which layer it asks for, whether it stops early and
  // whether it asks for 16-bit samples.
  if (size >= 48) {
    uint8_t choice = data[size - 1];
    if (choice % 7 == 1) options.layerSelector = 1 + int32_t(data[size - 2] % 4);
    // Half the inputs are read as a host that asks for 16-bit samples.
    options.askWide = data[size - 3] & 1;
    if (choice % 5 == 2) {
      options.stopAt = 1 + data[size - 2] % 16u;
      options.stopResult = choice & 0x80 ? -1 : 0;
    }
  }
  k32psp::robust::CheckingHost host(options);
  k32psp::robust::DriveResult r = host.Drive(InputPath(), size, head);
  if (!r.fault.empty()) {
    std::fprintf(stderr, "k32psp host check failed: %s\n", r.fault.c_str());
    __builtin_trap();
  }
  return 0;
}
