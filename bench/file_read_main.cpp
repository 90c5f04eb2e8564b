// The whole-file benchmark's Windows side, run under Wine by the Linux
// benchmark on the files it generated: loads the K32PSP.fio beside it, as a
// host does, and reads files on request, so that the two builds' reads of a
// file can take turns in one run. Each line of standard input asks for one
// read:
//
//   LINE_BYTES ROWS image|layers PATH
//
// and is answered by one line: the read's time in seconds and its result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/host_read.h"

int main(int argc, char**) {
  using namespace k32psp::bench;
  if (argc != 1) {
    std::fprintf(stderr, "usage: k32psp_file_read < requests\n"
                         "  each line: LINE_BYTES ROWS image|layers PATH\n");
    return 2;
  }
  fiohost::FioModule module;
  std::string error;
  if (!fiohost::LoadModule(fiohost::DefaultModulePath(), &module, &error)) {
    std::fprintf(stderr, "k32psp_file_read: %s\n", error.c_str());
    return 1;
  }
  FileRead last;
  std::vector<uint8_t> canvas;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    unsigned long lineBytes = 0;
    int rows = 0, at = 0;
    char what[16] = "";
    if (std::sscanf(line, "%lu %d %15s %n", &lineBytes, &rows, what, &at) != 3) break;
    FileRead read;
    read.lineBytes = uint32_t(lineBytes);
    read.rows = rows;
    read.layers = std::strcmp(what, "layers") == 0;
    read.path = line + at;
    while (!read.path.empty() && (read.path.back() == '\n' || read.path.back() == '\r'))
      read.path.pop_back();
    // The canvas is the host's: made before the read is timed, kept for the
    // next read of the same size.
    if (read.lineBytes != last.lineBytes || read.rows != last.rows) canvas = MakeCanvas(read);
    last = read;
    const double t0 = Now();
    const int32_t result = ReadWholeFile(module, read, &canvas);
    std::printf("%.6f %d\n", Now() - t0, int(result));
    std::fflush(stdout);
  }
  fiohost::UnloadModule(&module);
  return 0;
}
