// fiohost: the reference host. Loads a format module by path and drives it
// as a host editor does, printing what the module hands over or writing it
// as PNG files.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/module_loader.h"

using namespace fiohost;

namespace {

constexpr const char* kHostVersion = "2.0";

struct Command {
  const char* name;
  int (*run)(FioModule&, const Args&);
  const char* usage;
  const char* about;
  const char* example;
};

const Command kCommands[] = {
    {"convert", RunConvert,
     "convert FILE|DIR... [-o OUT.png | -d OUTDIR] [--layers] [--composite | --flatten] [-j N]",
     "the picture as RGBA PNG: the image composite or the layers flattened, the better",
     "fiohost convert photos/ -d png/ -j 4"},
    {"show", RunShow, "show FILE", "the file's attributes and layers, for people",
     "fiohost show a.psp"},
    {"info", RunInfo, "info FILE", "every field of the file data record as JSON",
     "fiohost info a.psp"},
    {"image", RunImage, "image FILE OUT.png|-", "the module's full image as delivered, masks beside",
     "fiohost image a.psp a.png"},
    {"thumbnail", RunThumbnail, "thumbnail FILE OUT.png|-", "the thumbnail as delivered",
     "fiohost thumbnail a.psp thumb.png"},
    {"layers", RunLayers, "layers FILE OUTDIR [--select N]",
     "every layer's bitmaps as NN.png and NN.<mask>.png, and layers.json",
     "fiohost layers a.psp a.layers"},
    {"trace", RunTrace, "trace FILE image|thumbnail|layers [N] [--bytes]",
     "every callback of one read as text", "fiohost trace a.psp layers"},
    {"sheet", RunSheet, "sheet FILE|DIR... -o OUT.html",
     "one HTML page of everything the files hold, images inlined",
     "fiohost sheet photos/ -o sheet.html"},
    {"format", RunFormat, "format", "the module's format record as JSON", "fiohost format"},
#ifndef _WIN32
    {"leaks", RunLeaks, "leaks FILE", "every read, then the blocks and palettes left alive",
     "fiohost leaks a.psp"},
#endif
};

const Command* Find(const char* name) {
  for (const Command& c : kCommands)
    if (std::strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

int Help(const Command* only) {
  if (only) {
    std::printf("usage: fiohost [--module PATH] %s\n  %s\n  example: %s\n", only->usage,
                only->about, only->example);
    return kExitOk;
  }
  std::printf("usage: fiohost [--module PATH] COMMAND ARGS...\n"
              "       fiohost --help | help COMMAND | --version\n\n"
              "Reads Paint Shop Pro files through a format module (default: K32PSP.fio beside\n"
              "this program).\n\ncommands:\n");
  for (const Command& c : kCommands)
    std::printf("  %-10s %s\n             e.g. %s\n", c.name, c.about, c.example);
  std::printf("\nexit codes:\n"
              "  0  success\n"
              "  1  the module failed, or delivered only part (the message says which part)\n"
              "  2  wrong usage\n"
              "  3  an input cannot be opened or an output cannot be written\n");
  return kExitOk;
}

int UsageError(const std::string& message) {
  Fail(kExitUsage, message);
  std::fprintf(stderr, "try 'fiohost --help'\n");
  return kExitUsage;
}

int Version(const std::string& modulePath) {
  std::printf("fiohost %s\n", kHostVersion);
  std::string version, error;
  if (ModuleVersion(modulePath, &version, &error)) {
    std::printf("module %s %s\n", modulePath.c_str(), version.c_str());
    return kExitOk;
  }
  return Fail(kExitIo, error);
}

}  // namespace

int main(int argc, char** argv) {
  std::string modulePath;
  bool version = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--module") == 0) {
      if (i + 1 >= argc) return UsageError("--module needs a PATH");
      modulePath = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Help(nullptr);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      version = true;
    } else {
      return UsageError(std::string("unknown option '") + argv[i] + "'");
    }
  }
  if (modulePath.empty()) modulePath = DefaultModulePath();
  if (version) return Version(modulePath);
  if (i >= argc) return UsageError("no command given");
  if (std::strcmp(argv[i], "help") == 0) {
    if (i + 1 >= argc) return Help(nullptr);
    const Command* c = Find(argv[i + 1]);
    if (!c) return UsageError(std::string("unknown command '") + argv[i + 1] + "'");
    return Help(c);
  }
  const Command* command = Find(argv[i]);
  if (!command) return UsageError(std::string("unknown command '") + argv[i] + "'");
  Args args(argv + i + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return Help(command);

  FioModule module;
  std::string error;
  if (!LoadModule(modulePath, &module, &error)) return Fail(kExitIo, error);
  int code = command->run(module, args);
  std::fflush(stdout);
  UnloadModule(&module);
  return code;
}
