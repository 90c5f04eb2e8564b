// The one result shape of the module's reading steps: a step goes on, or it
// stops with one of the named reasons. The reasons are the module's own; a
// host sees only what an entry point makes of them (1 or 0).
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

// What a reading step gives: success, or the reason it stopped. As small as
// the reason itself and returned in a register, so it costs nothing on the
// per-line paths. `return StopReason::kShortRead;` stops; `return {};` goes on.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(StopReason why) : reason_(why) {}  // a reason is a stopped status

  constexpr bool ok() const { return reason_ == StopReason::kNone; }
  constexpr explicit operator bool() const { return ok(); }
  constexpr StopReason reason() const { return reason_; }

 private:
  StopReason reason_ = StopReason::kNone;
};

// Success when the condition holds, the reason otherwise.
constexpr Status Require(bool holds, StopReason why) { return holds ? Status() : Status(why); }

}  // namespace k32psp

// Passes a stopped step's status on to the caller, which returns Status too:
// `K32PSP_TRY(reader.Read(head, sizeof head));`
#define K32PSP_TRY(expr)                                   \
  do {                                                     \
    if (const ::k32psp::Status k32psp_try_ = (expr); !k32psp_try_) \
      return k32psp_try_;                                  \
  } while (0)
