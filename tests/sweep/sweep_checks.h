// What every sweep run must show, and the count of runs made.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/sweep/sweep_samples.h"

namespace k32psp::sweep {

// A read's result is one of the values listed.
inline ::testing::AssertionResult ResultIn(const robust::ReadResult& r,
                                           std::initializer_list<int32_t> allowed) {
  if (!r.made) return ::testing::AssertionSuccess();
  for (int32_t v : allowed)
    if (r.result == v) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "result " << r.result;
}

// A delivery kept to compare with another file's (robust::DeliveryView
// with its bytes copied).
struct Delivery {
  robust::DeliveryView call;  // bytes not kept here
  std::vector<uint8_t> bytes;
};

inline const char* ModeName(ReadMode mode) {
  return mode == ModeImage ? "image" : mode == ModeThumbnail ? "thumbnail" : "layers";
}

// Same callback with the same row, width, plane kind, layer rectangle and
// line length.
inline bool SameCall(const robust::DeliveryView& a, const robust::DeliveryView& b) {
  return a.event == b.event && a.row == b.row && a.width == b.width &&
         a.planeKind == b.planeKind && a.layerIndex == b.layerIndex && a.left == b.left &&
         a.top == b.top && a.height == b.height && a.length == b.length;
}

// Every delivery of every read of one drive.
class DeliveryLog : public robust::DeliveryObserver {
 public:
  void BeginRead(ReadMode mode, const FioImageInfo&) override {
    current_ = &reads_[mode];
    current_->clear();
  }
  void Delivered(const robust::DeliveryView& d) override {
    Delivery kept{d, std::vector<uint8_t>(d.bytes, d.bytes + d.length)};
    kept.call.bytes = nullptr;
    current_->push_back(std::move(kept));
  }
  const std::vector<Delivery>& Of(ReadMode mode) const {
    static const std::vector<Delivery> none;
    auto it = reads_.find(mode);
    return it == reads_.end() ? none : it->second;
  }

 private:
  std::map<ReadMode, std::vector<Delivery>> reads_;
  std::vector<Delivery>* current_ = nullptr;
};

// How far a cut file's image and thumbnail reads are held to the whole
// file's (the layer read is always held to all of it).
struct PictureRules {
  // Bytes as well as calls: not where the picture may come from elsewhere
  // (a JPEG decoded from part of its data; a cut before the end of the
  // composite bank, which makes the picture fall back to the layers).
  bool bytes = true;
  // A picture the whole file refuses without a line may be delivered by a
  // cut: a JPEG with more scans than are read, cut below that count.
  bool refusedMayDeliver = false;
};

// What a cut file may deliver, checked against the whole file's log as the
// lines arrive: each read makes the calls the whole file's read makes, in
// the same order (a prefix of them), with the same rows, widths, plane
// kinds, layer rectangles, line lengths and bytes. A bitmap whose data the
// cut reaches is not delivered at all, so no line of a cut file holds a byte
// the whole file's line does not.
class PrefixCheck : public robust::DeliveryObserver {
 public:
  PrefixCheck(const DeliveryLog& whole, PictureRules picture) : whole_(whole), picture_(picture) {}
  void BeginRead(ReadMode mode, const FioImageInfo&) override {
    mode_ = mode;
    next_ = 0;
  }
  void Delivered(const robust::DeliveryView& d) override {
    if (!fault_.empty()) return;
    const std::vector<Delivery>& whole = whole_.Of(mode_);
    const bool picture = mode_ != ModeLayers;
    if (picture && whole.empty() && picture_.refusedMayDeliver) return;
    const size_t at = next_++;
    if (at >= whole.size())
      return Fail(at, "a call beyond the whole file's " + std::to_string(whole.size()));
    const Delivery& w = whole[at];
    if (!SameCall(w.call, d))
      return Fail(at, "another call or geometry (event " + std::to_string(d.event) + " row " +
                          std::to_string(d.row) + " width " + std::to_string(d.width) +
                          ", the whole file's event " + std::to_string(w.call.event) + " row " +
                          std::to_string(w.call.row) + " width " + std::to_string(w.call.width) +
                          ")");
    if (picture && !picture_.bytes) return;
    for (uint64_t k = 0; k < d.length; ++k)
      if (d.bytes[k] != w.bytes[k])
        return Fail(at, "row " + std::to_string(d.row) + " byte " + std::to_string(k) + " is " +
                            std::to_string(d.bytes[k]) + ", the whole file's " +
                            std::to_string(w.bytes[k]));
  }
  // The first call that broke the rule; empty when none did.
  const std::string& fault() const { return fault_; }

 private:
  void Fail(size_t at, const std::string& what) {
    fault_ = std::string(ModeName(mode_)) + " call " + std::to_string(at) + ": " + what;
  }
  const DeliveryLog& whole_;
  const PictureRules picture_;
  ReadMode mode_ = ModeImage;
  size_t next_ = 0;
  std::string fault_;
};

// Runs made by one test, printed at its end for the campaign's figures.
class RunCounter {
 public:
  explicit RunCounter(const char* sweep) : sweep_(sweep) {}
  ~RunCounter() {
    std::printf("[ sweep    ] %s %s: %u runs\n", sweep_,
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), runs_);
  }
  void operator++() { ++runs_; }

 private:
  const char* sweep_;
  uint32_t runs_ = 0;
};

}  // namespace k32psp::sweep
