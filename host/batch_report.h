// The record of a batch that programs read: one JSON object per input on a
// line of its own (JSON Lines), appended as each input ends, so that a batch
// stopped half-way keeps what it did and batches run side by side (xargs -P,
// an array job) can share one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/owners.h"

namespace fiohost {

struct ReportEntry {
  std::string input;
  std::vector<std::string> outputs;  // what was written: the picture, the layers' folder
  std::string status;                // converted, partial, failed, error, skipped
  std::string source;                // "composite" or "flattening"; "" when none was written
  std::string why;                   // why that source
  std::string message;               // what is missing, or why nothing was written
  std::string renamed;               // why the output is not the usual name
  int64_t rows = -1;                 // rows of the picture its source delivered; -1 unknown
  int64_t height = -1;               // rows of the picture; -1 when there is none
  double seconds = 0;                // from the input's start to its end
};

class BatchReport {
 public:
  // Opens path to append to; false, with the reason in errno, when it cannot.
  bool Open(const std::string& path);
  bool IsOpen() const { return bool(file_); }
  // Writes the entry as one line, flushed at once; false when the line
  // could not be written.
  bool Write(const ReportEntry& entry);
  // Closes the file; false when something did not reach it.
  bool Close();

 private:
  StdioFile file_;
  bool failed_ = false;
};

}  // namespace fiohost
