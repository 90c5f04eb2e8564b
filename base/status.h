// The one result shape of the module's reading steps: a step goes on, or it
// stops with one of the named reasons. The reasons are the module's own; a
// host sees only the result an entry point makes of them (1, 0, or its own
// callback's answer).
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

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

// What a reading step gives: success, or the reason it stopped, and the
// result an entry point hands the host for it. The result is 1 for success
// and 0 for a stop, except where a host callback answered: then it is that
// answer (a host may answer more than 1 and go on, or below 1 and stop), so
// the host gets its own answer back. Two words, trivially copyable.
// `return StopReason::kShortRead;` stops; `return {};` goes on.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  // A reason is a stopped status (kNone is success).
  constexpr Status(StopReason why) : reason_(why), result_(why == StopReason::kNone ? 1 : 0) {}

  // A callback's answer: going on at 1 or more, stopped with kHostStopped
  // below 1; the answer is the result either way.
  static constexpr Status Answered(int32_t answer) {
    Status status(answer < 1 ? StopReason::kHostStopped : StopReason::kNone);
    status.result_ = answer;
    return status;
  }

  constexpr bool ok() const { return reason_ == StopReason::kNone; }
  constexpr explicit operator bool() const { return ok(); }
  constexpr StopReason reason() const { return reason_; }
  // What an entry point returns for this status.
  constexpr int32_t result() const { return result_; }

 private:
  StopReason reason_ = StopReason::kNone;
  int32_t result_ = 1;
};
static_assert(std::is_trivially_copyable_v<Status>);

// Success when the condition holds, the reason otherwise.
constexpr Status Require(bool holds, StopReason why) { return holds ? Status() : Status(why); }

// What a step that makes a value gives: the value, or the status it stopped
// with. `return StopReason::kShortRead;` stops; `return value;` goes on.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  // A stopped status (a status that goes on makes no value).
  Expected(Status stopped) : status_(stopped.ok() ? Status(StopReason::kNone) : stopped) {}
  Expected(StopReason why) : Expected(Status(why)) {}

  bool ok() const { return value_.has_value(); }
  // The stop; success when there is a value.
  Status status() const { return ok() ? Status() : status_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  T Take() { return std::move(*value_); }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace k32psp

// Passes a stopped step's status on to the caller, which returns Status too:
// `K32PSP_TRY(reader.Read(head, sizeof head));`
#define K32PSP_TRY(expr)                                   \
  do {                                                     \
    if (const ::k32psp::Status k32psp_try_ = (expr); !k32psp_try_) \
      return k32psp_try_;                                  \
  } while (0)

// The value of a step that gives an Expected<T>, or its stop passed on to
// the caller: `const BlockReader shape = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockShape));`
// (a statement expression, which every compiler of the project knows).
#define K32PSP_TRY_VALUE(expr)                             \
  ({                                                       \
    auto k32psp_value_ = (expr);                           \
    if (!k32psp_value_.ok()) return k32psp_value_.status(); \
    k32psp_value_.Take();                                  \
  })
