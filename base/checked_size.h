// Sizes computed from file data: every product and sum in 64 bits, with one
// policy for what does not fit. A size fits when it is at most kMaxBlockSize,
// the largest block a 32-bit process can be asked for; anything larger (or
// negative) is "does not fit", which the callers treat as a refusal before
// any allocation.
#pragma once

#include <cstdint>
#include <optional>

#include "base/limits.h"

namespace k32psp {

// The value as a block size, or nothing when it is above kMaxBlockSize.
inline std::optional<uint32_t> FitSize(uint64_t value) {
  if (value > kMaxBlockSize) return std::nullopt;
  return uint32_t(value);
}

// The value as a 32-bit count that stops at UINT32_MAX, which then stands
// for "that much or more": for bounds and distances that only cap a read,
// never for a size to allocate (those go through FitSize).
inline constexpr uint32_t SaturateU32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

// a x b (and x c) as a block size; a negative factor does not fit either.
inline std::optional<uint32_t> SizeProduct(int64_t a, int64_t b, int64_t c = 1) {
  if (a < 0 || b < 0 || c < 0) return std::nullopt;
  // Each factor below 2^31, so two products stay below 2^62 before the check.
  if (a > int64_t(kMaxBlockSize) || b > int64_t(kMaxBlockSize) || c > int64_t(kMaxBlockSize))
    return (a == 0 || b == 0 || c == 0) ? std::optional<uint32_t>(0) : std::nullopt;
  const uint64_t ab = uint64_t(a) * uint64_t(b);
  if (ab > kMaxBlockSize) return c == 0 ? std::optional<uint32_t>(0) : std::nullopt;
  return FitSize(ab * uint64_t(c));
}

// a + b as a block size.
inline std::optional<uint32_t> SizeSum(uint64_t a, uint64_t b) {
  if (a > kMaxBlockSize || b > kMaxBlockSize) return std::nullopt;
  return FitSize(a + b);
}

}  // namespace k32psp
