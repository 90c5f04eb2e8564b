// The shapes of a file's vector layers (kFioAction 29) as text: one line a
// shape event, the nodes below it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/module_loader.h"

namespace fiohost {

struct ShapeTrace {
  bool opened = false;  // kFioGetFileData gave a record
  int32_t result = 0;   // kFioAction 29's result
};

// Opens the file, asks for its record and writes every shape event of the
// layers the selector admits to out, then "result N". False when the file
// cannot be opened.
bool TraceShapes(FioModule& module, const std::string& path, int32_t selector, std::FILE* out,
                 ShapeTrace* trace);

}  // namespace fiohost
