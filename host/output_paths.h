// Where the reference host writes: PNG names, folders, and its own earlier outputs.
#pragma once

#include <string>
#include <vector>

namespace fiohost {

// Empty when path names a PNG file (suffix .png, any case) or is "-" where
// allowStdout; otherwise the message that refuses it.
std::string CheckPngName(const std::string& path, bool allowStdout);

// Creates dir and its parents as needed; false when it cannot.
bool MakeFolders(const std::string& dir);

// The folder part of a file path ("" for a bare name).
std::string FolderOf(const std::string& path);

// Removes what a layer writer left in dir: NN.png, NN.<kind>.png and
// layers.json (NN decimal digits). Never touches other files.
void RemoveLayerOutputs(const std::string& dir);

// Whether path is an existing folder; an existing file.
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

// Every .psp and .pspimage file under dir (any depth, any case), sorted, as
// paths relative to dir.
std::vector<std::string> PspFilesUnder(const std::string& dir);

// path with its suffix replaced (x/a.psp, ".png" -> x/a.png).
std::string ReplaceSuffix(const std::string& path, const std::string& suffix);

}  // namespace fiohost
