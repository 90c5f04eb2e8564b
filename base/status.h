// Why a read stops early: the module's own reasons, never seen by a host.
#pragma once

#include <cstdint>

namespace k32psp {

// Why a read stopped before its end. The host sees only the result (1, 0 or
// its own callback's answer); the reason is the module's own, for tests and
// for the fuzzing host.
enum class StopReason : uint32_t {
  kNone = 0,          // not stopped (or stopped without a recorded reason)
  kShortRead,         // the file ended inside something the reader needed
  kBadBlockHeader,    // a block header with the wrong magic or block id
  kUnknownBlock,      // a block or record kind the reader cannot go on after
  kNoMemory,          // an allocation failed
  kHostStopped,       // a callback answered below 1
  kBadGeometry,       // sizes, depths or plane counts that cannot be delivered
  kTooLarge,          // a declared size beyond what the file or the canvas can hold
  kDecodeFailed,      // a compressed stream that could not be decoded
  kNoCallback,        // the request has no callback for its mode
};

}  // namespace k32psp
