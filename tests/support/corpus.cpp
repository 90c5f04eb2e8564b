/*
 * Finds the folder of real sample files once per process, so changing the environment variable
 * after the first call has no effect.
 */
#include "tests/support/corpus.h"

#include <cstdlib>
#include <filesystem>

namespace k32psp::test {

const std::string& CorpusDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("K32PSP_CORPUS");
    return env && *env ? std::string(env) : std::string(K32PSP_SOURCE_DIR) + "/../shared/corpus";
  }();
  return dir;
}

bool HaveCorpus() { return std::filesystem::is_directory(CorpusDir() + "/files"); }

}  // namespace k32psp::test
