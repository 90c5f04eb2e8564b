// Where the reference host writes: PNG names, folders, and its own earlier outputs.
#pragma once

#include <string>
#include <vector>

namespace fiohost {

// Empty when path names a PNG file (suffix .png, any case) or is "-" where
// allowStdout; otherwise the message that refuses it.
std::string CheckPngName(const std::string& path, bool allowStdout);

// Creates dir and its parents as needed; false when it cannot, with the
// reason in errno.
bool MakeFolders(const std::string& dir);

// The system's words for errno ("Permission denied").
std::string SystemReason();
// "cannot write PATH: " and the system's reason for the failure just seen
// (errno); PATH "-" is standard output.
std::string CannotWrite(const std::string& path);
// Why a file cannot be opened for reading: the system's reason when it is
// opened again here ("No such file or directory"), or "it is a folder"; ""
// when it opens now.
std::string WhyCannotOpen(const std::string& path);
// "cannot open PATH: " and WhyCannotOpen.
std::string CannotOpen(const std::string& path);

// The folder part of a file path ("" for a bare name).
std::string FolderOf(const std::string& path);

// Removes what a layer writer left in dir: NN.png, NN.<kind>.png,
// NN-<name>.png, layer-records.json, layer-files.json and the older layers.json (NN decimal digits). Never touches other files.
void RemoveLayerOutputs(const std::string& dir);

// Whether a and b both exist and are one file (through a link, a hard
// link or another name).
bool IsSameFile(const std::string& a, const std::string& b);

// Whether path is an existing folder; an existing file.
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

// The device a file name stands for on Windows ("CON", "NUL", "COM1"...,
// "LPT9", with or without a suffix: "con.psp"), where opening the name
// opens the device; "" for any other name.
std::string WindowsDeviceOf(const std::string& name);

// Every file under dir (any depth), sorted, as paths relative to dir, split
// by whether it starts with the PSP signature, whatever its name. On
// Windows a name that opens a device there cannot be read as a file: it is
// in devices instead. Links to folders below dir are not followed (dir
// itself may be one), and links that lead nowhere hold no file: both are in
// links.
struct FolderFiles {
  std::vector<std::string> psp;
  std::vector<std::string> other;
  std::vector<std::string> devices;
  std::vector<std::string> links;
};

// Why a file of devices is skipped: "its name opens the device CON on
// Windows, not the file".
std::string DeviceSkipText(const std::string& path);
FolderFiles FilesUnder(const std::string& dir);
// Why an entry of links (path as dir/rel) is skipped: "a link to a folder,
// not followed (...)" or "a link to nothing".
std::string LinkSkipText(const std::string& path);

// Whether the file starts with the PSP signature.
bool HasPspSignature(const std::string& path);

// Standard input copied whole to a temporary file (the module opens files by
// name) created exclusively under a random name, readable by the user
// alone, removed again when this goes. path() is "" when the copy failed.
class StdinCopy {
 public:
  StdinCopy();
  ~StdinCopy();
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// path with its suffix replaced (x/a.psp, ".png" -> x/a.png).
std::string ReplaceSuffix(const std::string& path, const std::string& suffix);

}  // namespace fiohost
