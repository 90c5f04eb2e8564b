// A host's whole-file read, shared by the whole-file benchmark's two builds:
// the record, then the full image (or every layer through kFioAction), each
// delivered line copied into the host's own canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/module_loader.h"

namespace k32psp::bench {

struct FileRead {
  std::string path;
  uint32_t lineBytes = 0;  // bytes of one delivered line
  int32_t rows = 0;        // rows of the canvas
  bool layers = false;     // every layer through kFioAction, else the full image
};

// The host's canvas, rows x lineBytes, made before the read is timed.
std::vector<uint8_t> MakeCanvas(const FileRead& read);

// Reads the file through the module's entry points: the read's result, -2
// when the file cannot be opened, -3 when the module gives no record.
int32_t ReadWholeFile(const fiohost::FioModule& module, const FileRead& read,
                      std::vector<uint8_t>* canvas);

// Seconds on a steady clock.
double Now();

}  // namespace k32psp::bench
