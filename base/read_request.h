// The module's own request record for one read, built by an entry point and
// passed down to every reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/fio_records.h"
#include "base/status.h"

namespace k32psp {

// What a read delivers.
enum ReadMode : uint32_t {
  ModeScan = 1,
  ModeThumbnail = 2,
  ModeImage = 3,
  ModeLayers = 4,
};

// The module's own request record, built by an entry point for one read.
// The first six fields are the request as every reader knows it; stopReason
// is filled by the reader that ends a read early.
struct FioReadRequest {
  ReadMode mode;
  void* params;
  FioLineCallback lineCallback;
  FioLayerCallback layerCallback;
  uint32_t context;
  int32_t layerSelector;
  StopReason stopReason;
};
static_assert(sizeof(FioReadRequest) == 28);
static_assert(offsetof(FioReadRequest, mode) == 0);
static_assert(offsetof(FioReadRequest, params) == 4);
static_assert(offsetof(FioReadRequest, lineCallback) == 8);
static_assert(offsetof(FioReadRequest, layerCallback) == 12);
static_assert(offsetof(FioReadRequest, context) == 16);
static_assert(offsetof(FioReadRequest, layerSelector) == 20);
static_assert(offsetof(FioReadRequest, stopReason) == 24);

// Records why the read stops (the first reason given wins; a status that
// goes on records nothing) and returns the status: `return Stop(request,
// status);`. This is the one place a stop reason is recorded.
inline Status Stop(FioReadRequest* request, Status status) {
  if (request && request->stopReason == StopReason::kNone) request->stopReason = status.reason();
  return status;
}

// A callback's answer as a status, recording a stop when it is below 1.
inline Status HostAnswer(FioReadRequest* request, int32_t answer) {
  return Stop(request, Status::Answered(answer));
}

}  // namespace k32psp

// Passes a stopped step's status on and records it as the read's stop:
// `K32PSP_TRY_STOP(request, layer.Read(head, sizeof head));`
#define K32PSP_TRY_STOP(request, expr)                                    \
  do {                                                                    \
    if (const ::k32psp::Status k32psp_stop_ = (expr); !k32psp_stop_)     \
      return ::k32psp::Stop(request, k32psp_stop_);                       \
  } while (0)

// K32PSP_TRY_VALUE that records the stop: `const uint32_t count =
// K32PSP_TRY_VALUE_STOP(request, ReadBankInfo(bank));`
#define K32PSP_TRY_VALUE_STOP(request, expr)                                       \
  ({                                                                               \
    auto k32psp_value_ = (expr);                                                   \
    if (!k32psp_value_.ok()) return ::k32psp::Stop(request, k32psp_value_.status()); \
    k32psp_value_.Take();                                                          \
  })
