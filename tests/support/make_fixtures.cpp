// Writes every registered fixture into a folder and lists them.
#include <cstdio>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/psp_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  for (const k32psp::test::Fixture& f : k32psp::test::AllFixtures()) {
    // A fresh writer for each fixture keeps the bytes of one file out of the next.
    k32psp::test::ByteWriter w;
    w.Bytes(f.build());
    // The first failure ends the run with 1 and leaves the files already written in place; 2
    // stands for wrong usage.
    if (!w.WriteTo(dir + "/" + f.name)) {
      std::fprintf(stderr, "make_fixtures: cannot write %s/%s\n", dir.c_str(), f.name.c_str());
      return 1;
    }
    std::printf("%-40s %s\n", f.name.c_str(), f.about.c_str());
  }
  return 0;
}
