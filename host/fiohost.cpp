// fiohost: the reference host. Loads a format module by path and drives it
// as a host editor does, printing what the module hands over.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/module_loader.h"

using namespace fiohost;

namespace {

struct Command {
  const char* name;
  int (*run)(FioModule&, const Args&);
  const char* usage;
};

const Command kCommands[] = {
    {"format", RunFormat, "format"},
    {"info", RunInfo, "info FILE"},
    {"trace", RunTrace, "trace FILE image|thumbnail|layers [N] [--bytes]"},
#ifdef FIOHOST_PNG
    {"image", RunImage, "image FILE OUT.png"},
    {"thumbnail", RunThumbnail, "thumbnail FILE OUT.png"},
    {"layers", RunLayers, "layers FILE OUTDIR [--select N]"},
#endif
#ifndef _WIN32
    {"leaks", RunLeaks, "leaks FILE"},
#endif
};

int Usage() {
  std::fprintf(stderr, "usage: fiohost [--module PATH] COMMAND ARGS\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modulePath;
  int i = 1;
  while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      modulePath = argv[i + 1];
      i += 2;
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (std::strcmp(argv[i], c.name) == 0) command = &c;
  if (!command) return Usage();
  Args args(argv + i + 1, argv + argc);

  if (modulePath.empty()) modulePath = DefaultModulePath();
  FioModule module;
  std::string error;
  if (!LoadModule(modulePath, &module, &error)) return Fail(kExitUsage, error);
  int code = command->run(module, args);
  std::fflush(stdout);
  UnloadModule(&module);
  return code;
}
