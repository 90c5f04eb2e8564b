// IDAT in bands compressed side by side, as parallel compressors join their
// pieces: raw deflate streams, each but the last ended with a sync flush (an
// empty stored block that ends on a byte), after one zlib header, with the
// adler32 of all the bands combined at the end.
#include "host/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <new>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fiohost {

namespace {

// PNG row filter types and their PNG_FILTER_* mask bits.
enum FilterType : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilterTypes };
constexpr int kFilterBit[kFilterTypes] = {0x08, 0x10, 0x20, 0x40, 0x80};

constexpr size_t kBandBytes = size_t(1) << 20;
constexpr size_t kWindowBytes = size_t(1) << 15;  // deflate's window: a band's dictionary
constexpr size_t kChunkOverhead = 12;             // length, type, CRC
constexpr uint32_t kMaxChunkData = 0x7FFFFFFF;

// The filters are written as loops over the rows as they are (no output
// byte feeds another), so that the compiler turns them into vector code in
// the variants below; every variant gives the same bytes.
#define FIOHOST_INLINE inline __attribute__((always_inline))

FIOHOST_INLINE uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int(a) + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row filtered with one type into out (rowBytes bytes, after the type
// byte); prior is the row above, zeros for the first.
FIOHOST_INLINE void FilterRow(FilterType type, const uint8_t* row, const uint8_t* prior, size_t n,
                              size_t bpp, uint8_t* out) {
  const size_t left = std::min(bpp, n);
  switch (type) {
    case kNone:
      std::memcpy(out, row, n);
      break;
    case kSub:
      std::memcpy(out, row, left);
      for (size_t i = left; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
      break;
    case kUp:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prior[i]);
      break;
    case kAverage:
      for (size_t i = 0; i < left; ++i) out[i] = uint8_t(row[i] - (prior[i] >> 1));
      for (size_t i = left; i < n; ++i)
        out[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + prior[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < left; ++i) out[i] = uint8_t(row[i] - prior[i]);
      for (size_t i = left; i < n; ++i)
        out[i] = uint8_t(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
      break;
  }
}

// The bytes as signed values, summed by size: libpng's measure of a filtered
// row, stopping once it passes `stop` (looked at every kSumPiece bytes: a sum
// past `stop` loses either way).
constexpr size_t kSumPiece = 256;
FIOHOST_INLINE uint64_t SignedSum(const uint8_t* bytes, size_t n, uint64_t stop) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n && sum <= stop;) {
    const size_t end = std::min(n, i + kSumPiece);
    uint32_t piece = 0;
    for (; i < end; ++i) piece += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    sum += piece;
  }
  return sum;
}

// Row y of the rows filtered into out (1 + rowBytes bytes): the one type the
// mask allows, or the allowed type of the smallest signed sum (the first on a
// tie). scratch holds rowBytes bytes.
FIOHOST_INLINE void FilterIntoBody(const FilterRows& rows, int mask, int32_t y,
                                   const uint8_t* zeros, uint8_t* out, uint8_t* scratch) {
  const uint8_t* row = rows.first + size_t(y) * rows.stride;
  const uint8_t* prior = y > 0 ? row - rows.stride : zeros;
  const size_t n = rows.rowBytes;
  int allowed = 0;
  FilterType only = kNone;
  for (int t = 0; t < kFilterTypes; ++t)
    if (mask & kFilterBit[t]) {
      ++allowed;
      only = FilterType(t);
    }
  if (allowed <= 1) {
    out[0] = only;
    FilterRow(only, row, prior, n, rows.pixelBytes, out + 1);
    return;
  }
  uint64_t best = UINT64_MAX;
  for (int t = 0; t < kFilterTypes; ++t) {
    if (!(mask & kFilterBit[t])) continue;
    FilterRow(FilterType(t), row, prior, n, rows.pixelBytes, scratch);
    const uint64_t sum = SignedSum(scratch, n, best);
    if (sum < best) {
      best = sum;
      out[0] = uint8_t(t);
      std::memcpy(out + 1, scratch, n);
    }
  }
}

void FilterIntoPlain(const FilterRows& rows, int mask, int32_t y, const uint8_t* zeros,
                     uint8_t* out, uint8_t* scratch) {
  FilterIntoBody(rows, mask, y, zeros, out, scratch);
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("sse2"))) void FilterIntoSse2(const FilterRows& rows, int mask, int32_t y,
                                                    const uint8_t* zeros, uint8_t* out,
                                                    uint8_t* scratch) {
  FilterIntoBody(rows, mask, y, zeros, out, scratch);
}
__attribute__((target("avx2"))) void FilterIntoAvx2(const FilterRows& rows, int mask, int32_t y,
                                                    const uint8_t* zeros, uint8_t* out,
                                                    uint8_t* scratch) {
  FilterIntoBody(rows, mask, y, zeros, out, scratch);
}
#endif

using FilterIntoFn = void (*)(const FilterRows&, int, int32_t, const uint8_t*, uint8_t*, uint8_t*);

FilterIntoFn BestFilterInto() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return FilterIntoAvx2;
  if (__builtin_cpu_supports("sse2")) return FilterIntoSse2;
#endif
  return FilterIntoPlain;
}

// Row y of the rows filtered into out, with the best variant this processor
// runs.
void FilterInto(const FilterRows& rows, int mask, int32_t y, const uint8_t* zeros, uint8_t* out,
                uint8_t* scratch) {
  static const FilterIntoFn best = BestFilterInto();
  best(rows, mask, y, zeros, out, scratch);
}

#undef FIOHOST_INLINE

// One band's IDAT chunk, and what the stream's end needs of it.
struct Band {
  std::unique_ptr<uint8_t[]> chunk;  // length, "IDAT", data, CRC (the last band's CRC later)
  size_t size = 0;                   // bytes of chunk used
  uLong adler = 1;                   // adler32 of the band's filtered bytes
  size_t filtered = 0;               // their number
  bool ok = false;                   // compressed (set under the appending lock)
};

void PutBigEndian(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

// The zlib header of a stream of 32 KiB windows at this level.
void ZlibHeader(int level, uint8_t* at) {
  const int flevel = level < 0 ? 2 : level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78, flg = unsigned(flevel) << 6;
  at[0] = uint8_t(cmf);
  at[1] = uint8_t(flg + 31 - (cmf * 256 + flg) % 31);
}

// The chunk's length and CRC around its data, once the data is whole.
void CloseChunk(Band* b) {
  const size_t data = b->size - 8;
  PutBigEndian(b->chunk.get(), uint32_t(data));
  const uLong crc = crc32(0, b->chunk.get() + 4, uInt(data + 4));
  PutBigEndian(b->chunk.get() + b->size, uint32_t(crc));
  b->size += 4;
}

class BandCompressor {
 public:
  BandCompressor(const FilterRows& rows, const IdatSettings& settings, int32_t bandRows)
      : rows_(rows), settings_(settings), bandRows_(bandRows), zeros_(rows.rowBytes, 0),
        scratch_(rows.rowBytes) {}

  // Band k of the rows into b; false when memory or zlib fails.
  bool Compress(int32_t k, int32_t bands, Band* b) {
    const int32_t y0 = k * bandRows_;
    const int32_t y1 = std::min(rows_.height, y0 + bandRows_);
    const size_t line = rows_.rowBytes + 1;
    // The rows before the band whose filtered bytes fill the window.
    const int32_t windowRows =
        std::min<int32_t>(y0, int32_t((kWindowBytes + line - 1) / line));
    filtered_.resize(std::max<size_t>(size_t(windowRows), 1) * line);
    for (int32_t y = y0 - windowRows; y < y0; ++y)
      FilterInto(rows_, settings_.filters, y, zeros_.data(),
                 &filtered_[size_t(y - (y0 - windowRows)) * line], scratch_.data());
    b->filtered = size_t(y1 - y0) * line;

    z_stream z{};
    if (deflateInit2(&z, settings_.zlibLevel, Z_DEFLATED, -15, 8, settings_.zlibStrategy) != Z_OK)
      return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&z, deflateEnd);
    if (windowRows > 0) {
      const size_t window = std::min(kWindowBytes, size_t(windowRows) * line);
      const uint8_t* end = filtered_.data() + size_t(windowRows) * line;
      if (deflateSetDictionary(&z, end - window, uInt(window)) != Z_OK) return false;
    }
    // Room for the header, a sync flush's marker, the adler32 and the CRC.
    const size_t head = 8 + (k == 0 ? 2 : 0);
    const size_t room = head + deflateBound(&z, uLong(b->filtered)) + 16;
    b->chunk.reset(new (std::nothrow) uint8_t[room]);
    if (!b->chunk) return false;
    std::memcpy(b->chunk.get() + 4, "IDAT", 4);
    if (k == 0) ZlibHeader(settings_.zlibLevel, b->chunk.get() + 8);
    z.next_out = b->chunk.get() + head;
    z.avail_out = uInt(room - head - 8);
    // Row by row through one buffer: the band is never held filtered whole.
    const bool last = k == bands - 1;
    b->adler = 1;
    for (int32_t y = y0; y < y1; ++y) {
      FilterInto(rows_, settings_.filters, y, zeros_.data(), filtered_.data(), scratch_.data());
      b->adler = adler32(b->adler, filtered_.data(), uInt(line));
      z.next_in = filtered_.data();
      z.avail_in = uInt(line);
      const int flush = y + 1 < y1 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      const int result = deflate(&z, flush);
      if (flush == Z_FINISH ? result != Z_STREAM_END
                            : (result != Z_OK || z.avail_in != 0 || z.avail_out == 0))
        return false;
    }
    b->size = head + (room - head - 8 - z.avail_out);
    if (b->size - 8 > kMaxChunkData - 4) return false;
    if (!last) CloseChunk(b);
    return true;
  }

 private:
  const FilterRows& rows_;
  const IdatSettings& settings_;
  const int32_t bandRows_;
  const std::vector<uint8_t> zeros_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> filtered_;  // the window's rows, then one row; reused
};

// Threads kept for the bands from one picture to the next: a batch worker
// encodes picture after picture, and under Wine a thread's start and end
// cost more than a small band. One picture at a time uses them; a picture
// encoded while another is (two threads of the host at once) starts threads
// of its own.
class KeptThreads {
 public:
  // Runs task on the caller and on up to `helpers` kept threads at once,
  // and returns when every run ended. False when another picture holds the
  // threads.
  bool Run(unsigned helpers, const std::function<void()>& task) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    std::unique_lock<std::mutex> lock(lock_);
    while (started_ < helpers) {
      try {
        std::thread([this] { Serve(); }).detach();
        ++started_;
      } catch (const std::system_error&) {
        // Fewer threads: the bands are the same.
        break;
      }
    }
    task_ = &task;
    wanted_ = std::min(helpers, started_);
    taken_ = finished_ = 0;
    wake_.notify_all();
    lock.unlock();
    task();
    lock.lock();
    ended_.wait(lock, [&] { return finished_ == wanted_; });
    task_ = nullptr;
    return true;
  }

 private:
  // A kept thread: each run it is wanted for, then waits for the next. It
  // is never stopped: the process's end ends it.
  void Serve() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [&] { return task_ && taken_ < wanted_; });
      ++taken_;
      const std::function<void()>* task = task_;
      lock.unlock();
      (*task)();
      lock.lock();
      if (++finished_ == wanted_) ended_.notify_all();
    }
  }

  std::mutex busy_;  // held by the picture using the threads
  std::mutex lock_;
  std::condition_variable wake_, ended_;
  unsigned started_ = 0;
  const std::function<void()>* task_ = nullptr;  // the run's, while it lasts
  unsigned wanted_ = 0, taken_ = 0, finished_ = 0;
};

// The process's kept threads. A process forked from this one (a batch
// worker on Linux) has none of its parent's threads: it keeps its own.
KeptThreads& TheKeptThreads() {
  static std::mutex choosing;
  // Never destroyed: its threads wait until the process ends.
  static KeptThreads* kept = nullptr;
  std::lock_guard<std::mutex> hold(choosing);
#ifndef _WIN32
  static pid_t owner = 0;
  if (owner != getpid()) kept = nullptr;  // the parent's, whose threads are not here
  owner = getpid();
#endif
  if (!kept) kept = new KeptThreads;
  return *kept;
}

}  // namespace

int32_t IdatBandRows(size_t rowBytes) {
  return int32_t(std::max<size_t>(1, kBandBytes / (rowBytes + 1)));
}

bool AppendIdat(const FilterRows& rows, const IdatSettings& settings, std::vector<uint8_t>* png,
                unsigned threads, int32_t bandRows) {
  if (!rows.first || rows.height <= 0 || rows.rowBytes == 0 || rows.pixelBytes == 0 ||
      rows.rowBytes >= kMaxChunkData / 2 || bandRows < 0)
    return false;
  if (bandRows == 0) bandRows = IdatBandRows(rows.rowBytes);
  const int32_t bands = int32_t((int64_t(rows.height) + bandRows - 1) / bandRows);
  std::vector<Band> out(static_cast<size_t>(bands));
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, unsigned(bands));
  // Room for the stream at its worst (stored blocks), reserved but not
  // touched, so that the bands go into it where they lie.
  const uint64_t filtered = uint64_t(rows.height) * (rows.rowBytes + 1);
  const uint64_t worst = filtered + filtered / 256 + uint64_t(bands) * (kChunkOverhead + 64);
  if (worst < uint64_t(SIZE_MAX) / 2) {
    try {
      png->reserve(png->size() + size_t(worst));
    } catch (const std::exception&) {
      // The vector grows as the bands come.
    }
  }

  // Each band is appended as soon as those before it are, and freed; the
  // last gets the adler32 of every band's bytes, in order. A thread starts
  // a band only within `ahead` bands of the first not appended, so that the
  // compressed bands waiting for a slow one never exceed that many.
  std::mutex appending;
  std::condition_variable moved;
  size_t appended = 0;
  uLong adler = 1;
  const size_t ahead = size_t(threads) * 2;
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  auto fail = [&] {
    {
      std::lock_guard<std::mutex> lock(appending);
      failed = true;
    }
    moved.notify_all();
  };
  auto appendReady = [&](int32_t done) {
    std::lock_guard<std::mutex> lock(appending);
    out[size_t(done)].ok = true;
    for (; appended < out.size() && out[appended].ok; ++appended) {
      Band& b = out[appended];
      adler = appended == 0 ? b.adler : adler32_combine(adler, b.adler, z_off_t(b.filtered));
      if (appended + 1 == out.size()) {
        PutBigEndian(b.chunk.get() + b.size, uint32_t(adler));
        b.size += 4;
        CloseChunk(&b);
      }
      png->insert(png->end(), b.chunk.get(), b.chunk.get() + b.size);
      b.chunk.reset();
    }
    moved.notify_all();
  };
  // Waits until band k is within `ahead` of the first band not appended (or
  // the work failed); the thread holding that first band never waits.
  auto waitTurn = [&](int32_t k) {
    std::unique_lock<std::mutex> lock(appending);
    moved.wait(lock, [&] { return failed || size_t(k) < appended + ahead; });
  };
  auto work = [&] {
    try {
      BandCompressor compressor(rows, settings, bandRows);
      for (int32_t k; !failed && (k = next++) < bands;) {
        waitTurn(k);
        if (failed) break;
        if (!compressor.Compress(k, bands, &out[size_t(k)])) fail();
        else appendReady(k);
      }
    } catch (const std::bad_alloc&) {
      fail();
    } catch (const std::length_error&) {
      fail();
    }
  };
  if (threads <= 1 || !TheKeptThreads().Run(threads - 1, work)) {
    std::vector<std::thread> helpers;
    try {
      for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: the bands are the same.
    }
    work();
    for (std::thread& t : helpers) t.join();
  }
  return !failed && appended == out.size();
}

}  // namespace fiohost
