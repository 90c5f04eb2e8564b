// The scratch folder of one fuzzing process: a folder of its own, made
// exclusively in /dev/shm (else /tmp), where the input is written for the
// module to open by name and where outputs go; removed with what it holds
// when the process exits. A process that a crash ends leaves it (libFuzzer's
// own death callback, which keeps the crashing input, must stay the one).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace k32psp::fuzzing {

inline void RemoveScratchFolder();

// The folder, made on first use ("" when none can be made). Never
// destroyed: the removal at exit runs after static destructors.
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    auto* name = new std::string(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                 "/k32psp-fuzz-XXXXXX");
    if (!mkdtemp(name->data())) {
      name->clear();
      return name;
    }
    std::atexit(&RemoveScratchFolder);
    return name;
  }();
  return *folder;
}

inline void RemoveScratchFolder() {
  std::error_code ignored;
  if (!ScratchFolder().empty()) std::filesystem::remove_all(ScratchFolder(), ignored);
}

// A file of the scratch folder.
inline std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

// The input as the file the host opens (input.psp in the scratch folder).
inline const std::string& InputPath() {
  static const std::string* path = new std::string(ScratchPath("input.psp"));
  return *path;
}

inline bool WriteInput(const uint8_t* data, size_t size) {
  if (ScratchFolder().empty()) return false;
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace k32psp::fuzzing
