// The whole-file benchmark's Windows side, run under Wine by the Linux
// benchmark on the files it generated: loads the K32PSP.fio beside it, as a
// host does, and reads one file REPEATS times.
//
//   k32psp_file_read REPEATS PATH LINE_BYTES ROWS image|layers
//
// prints the best time in seconds and the read's result.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/host_read.h"

int main(int argc, char** argv) {
  using namespace k32psp::bench;
  const std::string what = argc == 6 ? argv[5] : "";
  if (argc != 6 || (what != "image" && what != "layers")) {
    std::fprintf(stderr, "usage: k32psp_file_read REPEATS PATH LINE_BYTES ROWS image|layers\n");
    return 2;
  }
  const int repeats = std::max(1, std::atoi(argv[1]));
  FileRead read;
  read.path = argv[2];
  read.lineBytes = uint32_t(std::strtoul(argv[3], nullptr, 10));
  read.rows = std::atoi(argv[4]);
  read.layers = what == "layers";
  fiohost::FioModule module;
  std::string error;
  if (!fiohost::LoadModule(fiohost::DefaultModulePath(), &module, &error)) {
    std::fprintf(stderr, "k32psp_file_read: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> canvas = MakeCanvas(read);
  double best = 1e30;
  int32_t result = 0;
  for (int i = 0; i < repeats; ++i) {
    const double t0 = Now();
    result = ReadWholeFile(module, read, &canvas);
    best = std::min(best, Now() - t0);
  }
  fiohost::UnloadModule(&module);
  std::printf("%.6f %d\n", best, int(result));
  return 0;
}
