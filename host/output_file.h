// Every file the host writes: made whole under a temporary name in the
// output's own folder, then renamed into place, so that an output is never
// half-written, a symbolic link the host did not ask for is never followed
// and no file appears where the user did not name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/owners.h"

namespace fiohost {

// Where an output goes and who chose its name.
struct OutputPlace {
  std::string path;
  // The user named this very path (-o FILE, a command's OUT): an existing
  // file there is replaced and a symbolic link is written through, as asked.
  bool named = true;
  // For a name the host chose (a folder conversion's outputs, NAME.layers/,
  // OUT.files/): the folder the user named that it lies in. A symbolic link
  // at the path, or at a folder between `within` and the path, is refused;
  // a regular file there (an earlier output) is replaced.
  std::string within;
};

// A name the user gave, or one the host chose inside the folder `within`.
inline OutputPlace Named(const std::string& path) { return {path, true, ""}; }
inline OutputPlace Chosen(const std::string& path, const std::string& within) {
  return {path, false, within};
}

// Whether path is a symbolic link (on Windows also a junction or another
// reparse point, or a Linux link as Wine shows it); not followed.
bool IsSymbolicLink(const std::string& path);

// Why the host will not write a name it chose: "" when it may, else the
// message ("cannot write P: it is a symbolic link (not followed)"). On
// Windows also any name, named or chosen, that opens a device there
// ("cannot write NUL.png: its name opens the device NUL on Windows, not a
// file").
std::string RefusedOutput(const OutputPlace& place);

// A new file created exclusively (it did not exist, and no link was
// followed) in dir, named stem, 8 random hexadecimal digits and suffix;
// mode as for open (rw for the owner alone: 0600). On Linux the file is
// locked (flock) while it is open, so that a later run can tell it from
// one that a killed run left. Empty path, with the reason in errno, when
// it cannot be made.
struct ExclusiveFile {
  StdioFile file;
  std::string path;
};
ExclusiveFile CreateExclusive(const std::string& dir, const std::string& stem,
                              const std::string& suffix, int mode);

// The temporary file of an output at path, in path's folder:
// ".NAME.XXXXXXXX.part" (NAME path's file name), created exclusively. The
// first one made in a folder also removes the temporary files of that
// pattern that killed runs left there: regular files that no live process
// holds (locked on Linux, open on Windows) and that nothing wrote for a
// minute.
ExclusiveFile CreateTemporaryBeside(const std::string& path);

// One output being written: Open makes the temporary file beside the
// output (CreateTemporaryBeside), stream() takes the bytes, Commit renames
// it into place. A file not committed is removed when this goes.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with the message in why() when the output may not or cannot be
  // made. The output's folder must exist.
  bool Open(const OutputPlace& place);
  std::FILE* stream() const { return temp_.file.get(); }
  // Closes the temporary file and renames it over the output; false with
  // why() when a write failed or the rename did.
  bool Commit();
  // "cannot write PATH: reason".
  const std::string& why() const { return why_; }

 private:
  std::string path_;    // where the output goes (a named link's target)
  std::string shown_;   // the path as the user knows it, for messages
  ExclusiveFile temp_;
  std::string why_;
};

// The whole of bytes as the output at place; "" or why it could not be
// written ("cannot write PATH: reason").
std::string WriteOutput(const OutputPlace& place, const std::vector<uint8_t>& bytes);
std::string WriteOutput(const OutputPlace& place, const std::string& text);

}  // namespace fiohost
