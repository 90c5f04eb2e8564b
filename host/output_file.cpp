#include "host/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "host/output_paths.h"

namespace fiohost {

namespace fs = std::filesystem;

namespace {

// 32 bits no other process can guess: the system's random source, mixed
// with the clock in case it is missing.
uint32_t RandomWord() {
  static uint32_t counter = 0;
  uint32_t word = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (++counter * 0x9E3779B9u);
  try {
    std::random_device device;
    word ^= device();
  } catch (...) {
  }
  return word;
}

#ifdef _WIN32
// The path the system resolves p to ("" when p cannot be opened), without
// the \\?\ it starts with.
std::string FinalPath(const fs::path& p) {
  HANDLE h = CreateFileA(p.string().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  char buffer[4 * MAX_PATH];
  const DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return "";
  std::string path(buffer, n);
  if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}
#endif

// A symbolic link. On Windows also a reparse point (a link or a junction,
// which the runtime's symlink_status does not see), or a name the system
// resolves to anything but itself in its folder: a Linux link as Wine
// shows it.
bool IsLink(const fs::path& p) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(p.string().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  const std::string self = FinalPath(p);
  const std::string up = FinalPath(p.has_parent_path() ? p.parent_path() : fs::path("."));
  if (self.empty() || up.empty()) return false;
  const std::string expected = up + (up.back() == '\\' ? "" : "\\") + p.filename().string();
  return lstrcmpiA(self.c_str(), expected.c_str()) != 0;
#else
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
#endif
}

// Opens path as a new file; a file or link already there makes it fail
// with EEXIST (O_EXCL never follows a link; on Windows _O_EXCL is
// CreateFile's CREATE_NEW).
std::FILE* OpenNew(const std::string& path, int mode) {
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
#endif
  return f;
}

// The temporary files' names: "." NAME "." 8 hexadecimal digits ".part".
constexpr const char* kTemporarySuffix = ".part";

bool IsTemporaryName(const std::string& name) {
  const size_t n = name.size();
  if (n < 16 || name[0] != '.' || name.compare(n - 5, 5, kTemporarySuffix) != 0 || name[n - 14] != '.')
    return false;
  for (size_t i = n - 13; i < n - 5; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  return true;
}

// A temporary file younger than this may be one a live writer has just
// closed and is about to rename.
constexpr double kStaleSeconds = 60;

// Removes the temporary file at p when a run that was killed left it: a
// regular file (not a link) that no process holds (Linux: every writer
// holds a lock on its own, which ends with the process; Windows: no
// process has it open) and that nothing wrote for a minute.
void RemoveIfStale(const fs::path& p) {
  // Its age first, from the folder: a file a live writer has just closed
  // is never opened (on Windows an open without sharing would make the
  // writer's rename fail).
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(p.wstring().c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  if (ticks(now) <= ticks(data.ftLastWriteTime) ||
      double(ticks(now) - ticks(data.ftLastWriteTime)) / 1e7 < kStaleSeconds)
    return;
  // No sharing: the open fails while any process has the file open.
  HANDLE h = CreateFileW(p.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);
  DeleteFileW(p.wstring().c_str());
#else
  struct stat st;
  if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      std::difftime(std::time(nullptr), st.st_mtime) < kStaleSeconds)
    return;
  const int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(p.c_str());
  close(fd);
#endif
}

// The temporary files that killed runs left in folder, removed: once a
// process for each folder it writes in.
void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(dir).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (IsTemporaryName(it->path().filename().string())) RemoveIfStale(it->path());
}

// Moves the finished temporary file over the output, replacing a file
// there (a link there is replaced, not followed).
bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = GetLastError();
  errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
          : error == ERROR_PATH_NOT_FOUND                                 ? ENOENT
                                                                           : EIO;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Whether an existing file may be written by this user; true when there is none.
bool Writable(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  return access(path.c_str(), W_OK) == 0;
#endif
}

}  // namespace

bool IsSymbolicLink(const std::string& path) { return IsLink(fs::path(path)); }

std::string RefusedOutput(const OutputPlace& place) {
#ifdef _WIN32
  // A name Windows opens as a device (CON, NUL, COM1..., with any suffix,
  // in any folder of the path) is no file: what is written would go to the
  // device. Never written, named or not.
  for (const fs::path& part : fs::path(place.path)) {
    const std::string device = WindowsDeviceOf(part.string());
    if (!device.empty())
      return "cannot write " + place.path + ": its name opens the device " + device +
             " on Windows, not a file";
  }
#endif
  if (place.named) return "";
  const fs::path path(place.path);
  std::vector<fs::path> steps{path};
  const fs::path rel = path.lexically_relative(place.within);
  if (!place.within.empty() && !rel.empty() && *rel.begin() != "..") {
    fs::path at(place.within);
    for (const fs::path& part : rel.parent_path()) steps.push_back(at /= part);
  }
  for (const fs::path& step : steps)
    if (IsLink(step))
      return "cannot write " + place.path + ": " +
             (step == path ? "it is" : step.generic_string() + " is") +
             " a symbolic link (the host follows only links the user names)";
  return "";
}

ExclusiveFile CreateExclusive(const std::string& dir, const std::string& stem,
                              const std::string& suffix, int mode) {
  ExclusiveFile made;
  const std::string folder = dir.empty() ? std::string(".") : dir;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", unsigned(RandomWord()));
    const std::string path = (fs::path(folder) / (stem + hex + suffix)).string();
    errno = 0;
    made.file.reset(OpenNew(path, mode));
    if (made.file) {
#ifndef _WIN32
      // Held while the file is open: a later run sees that it is not stale.
      flock(fileno(made.file.get()), LOCK_EX | LOCK_NB);
#endif
      made.path = path;
      return made;
    }
    if (errno != EEXIST) break;
  }
  return made;
}

ExclusiveFile CreateTemporaryBeside(const std::string& path) {
  const fs::path p(path);
  RemoveStaleTemporaries(p.parent_path().string());
  // Built by appending: GCC 12 warns (falsely) of an overlap in "." + name.
  std::string stem(1, '.');
  stem += p.filename().string();
  stem += '.';
  return CreateExclusive(p.parent_path().string(), stem, kTemporarySuffix, 0666);
}

OutputFile::~OutputFile() {
  if (temp_.path.empty()) return;
  temp_.file.reset();
  std::remove(temp_.path.c_str());
}

bool OutputFile::Open(const OutputPlace& place) {
  shown_ = place.path;
  why_ = RefusedOutput(place);
  if (!why_.empty()) return false;
  path_ = place.path;
  std::error_code ec;
  if (place.named && IsLink(path_)) {
    // The user named the link: the file it leads to is the output.
#ifdef _WIN32
    const std::string target = FinalPath(path_);
    if (!target.empty()) path_ = target;
#else
    const fs::path target = fs::weakly_canonical(path_, ec);
    if (!ec) path_ = target.string();
#endif
  }
  if (fs::is_directory(path_, ec)) {
    errno = EISDIR;
  } else if (!Writable(path_)) {
    errno = EACCES;
  } else {
    temp_ = CreateTemporaryBeside(path_);
  }
  if (temp_.path.empty()) {
    why_ = CannotWrite(shown_);
    return false;
  }
#ifndef _WIN32
  // A file the user named keeps its permissions when it is replaced.
  struct stat st;
  if (stat(path_.c_str(), &st) == 0) fchmod(fileno(temp_.file.get()), st.st_mode & 07777);
#endif
  return true;
}

bool OutputFile::Commit() {
  if (temp_.path.empty()) return false;
  const bool written = std::ferror(temp_.file.get()) == 0;
  if (!CloseWritten(temp_.file) || !written || !RenameOver(temp_.path, path_)) {
    const int reason = errno ? errno : EIO;
    std::remove(temp_.path.c_str());
    temp_.path.clear();
    errno = reason;
    why_ = CannotWrite(shown_);
    return false;
  }
  temp_.path.clear();
  return true;
}

namespace {

std::string WriteBytes(const OutputPlace& place, const void* data, size_t size) {
  OutputFile out;
  if (!out.Open(place)) return out.why();
  std::fwrite(data, 1, size, out.stream());
  return out.Commit() ? "" : out.why();
}

}  // namespace

std::string WriteOutput(const OutputPlace& place, const std::vector<uint8_t>& bytes) {
  return WriteBytes(place, bytes.data(), bytes.size());
}

std::string WriteOutput(const OutputPlace& place, const std::string& text) {
  return WriteBytes(place, text.data(), text.size());
}

}  // namespace fiohost
