// Where the real files written by other programs are: $K32PSP_CORPUS when
// set, else the shared corpus beside the source tree. Tests that use them
// skip, and say so, when the folder is absent.
#pragma once

#include <string>

namespace k32psp::test {

// The corpus folder (holding files/ and reference/).
const std::string& CorpusDir();

// True when the corpus folder holds its files.
bool HaveCorpus();

}  // namespace k32psp::test
