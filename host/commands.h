// The reference host's commands. Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "host/module_loader.h"

namespace fiohost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the module failed or delivered only part
inline constexpr int kExitUsage = 2;    // wrong usage
inline constexpr int kExitIo = 3;       // an input cannot be opened or an output written

using Args = std::vector<std::string>;

int RunFormat(FioModule& module, const Args& args);
int RunInfo(FioModule& module, const Args& args);
// show FILE: the file's attributes and layers as text for people.
int RunShow(FioModule& module, const Args& args);
// trace FILE image|thumbnail|layers [N] [--bytes]: every callback of one read.
int RunTrace(FioModule& module, const Args& args);
// image FILE OUT.png, layers FILE OUTDIR [--select N]: the delivered bitmaps as PNG.
int RunImage(FioModule& module, const Args& args);
// thumbnail FILE OUT.png: the thumbnail, with the same PNG rules as image.
int RunThumbnail(FioModule& module, const Args& args);
int RunLayers(FioModule& module, const Args& args);
// convert FILE... [-o OUT.png | -d OUTDIR] [--layers] [-j N]: pictures as RGBA PNG.
int RunConvert(FioModule& module, const Args& args);
// sheet FILE|DIR... -o OUT.html: one self-contained page of what the files hold.
int RunSheet(FioModule& module, const Args& args);
#ifndef _WIN32
// leaks FILE: info and every read, then the blocks and palettes left alive.
int RunLeaks(FioModule& module, const Args& args);
#endif

// Prints a one-line message on stderr and returns code.
int Fail(int code, const std::string& message);

// Opens FILE as a host does and asks the module for its record; null on
// failure (after printing nothing). The caller releases the record.
HGLOBAL OpenFileData(FioModule& module, const std::string& path, HFILE* file);

// What the module's last _SetErrInfo says, as words ("not a PSP file
// (error 4006)"), or "" when it made none.
std::string LastErrorText();

}  // namespace fiohost
