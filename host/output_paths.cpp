#include "host/output_paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "host/output_file.h"
#include "host/owners.h"

namespace fiohost {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// NN.png or NN.<kind>.png, kind made of letters, digits and '-'.
bool IsLayerOutput(const std::string& name) {
  // The layer lists; layers.json is what both were called before.
  if (name == "layer-records.json" || name == "layer-files.json" || name == "layers.json") return true;
  if (!EndsWith(name, ".png")) return false;
  std::string stem = name.substr(0, name.size() - 4);
  size_t dash = stem.find('-');
  if (dash != std::string::npos && dash > 0 && AllDigits(stem.substr(0, dash))) return true;
  size_t dot = stem.find('.');
  if (!AllDigits(stem.substr(0, dot))) return false;
  if (dot == std::string::npos) return true;
  std::string kind = stem.substr(dot + 1);
  return !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

}  // namespace

std::string CheckPngName(const std::string& path, bool allowStdout) {
  if (path == "-") return allowStdout ? "" : "'-' (standard output) cannot be used here";
  if (EndsWith(Lower(path), ".png")) return "";
  return path + ": only PNG files are written; give the output a .png name";
}

bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  std::error_code ec, statEc;
  fs::create_directories(dir, ec);
  if (fs::is_directory(dir, statEc)) return true;
  errno = ec ? ec.default_error_condition().value() : ENOTDIR;
  return false;
}

std::string SystemReason() {
  const int err = errno;
  return err ? std::strerror(err) : "unknown error";
}

std::string CannotWrite(const std::string& path) {
  std::string why = SystemReason();
  // Windows says a path through a file does not exist; both hosts say what
  // is in the way, as Linux does.
  if (errno == ENOENT && path != "-") {
    std::error_code ec;
    fs::path up = fs::path(path).parent_path();
    while (!up.empty() && !fs::exists(up, ec) && up.has_relative_path()) up = up.parent_path();
    if (!up.empty() && fs::exists(up, ec) && !fs::is_directory(up, ec))
      why = std::strerror(ENOTDIR);
  }
  return "cannot write " + (path == "-" ? std::string("to standard output") : path) + ": " + why;
}

std::string WhyCannotOpen(const std::string& path) {
  if (IsFolder(path)) return "it is a folder";
  errno = 0;
  StdioFile f(std::fopen(path.c_str(), "rb"));
  return f ? "" : SystemReason();
}

std::string CannotOpen(const std::string& path) {
  const std::string why = WhyCannotOpen(path);
  return "cannot open " + path + (why.empty() ? "" : ": " + why);
}

std::string FolderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

void RemoveLayerOutputs(const std::string& dir) {
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && IsLayerOutput(it->path().filename().string()))
      doomed.push_back(it->path());
  for (const fs::path& p : doomed) fs::remove(p, ec);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool HasPspSignature(const std::string& path) {
  static const char kSignature[] = "Paint Shop Pro Image File\n\x1a";
  char head[sizeof kSignature] = {};
  StdioFile f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  return n == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

std::string WindowsDeviceOf(const std::string& name) {
  // Windows reads the name up to its first dot, without trailing spaces.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  const std::string upper = [&] {
    std::string u = stem;
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (upper == d) return upper;
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
      upper[3] >= '1' && upper[3] <= '9')
    return upper;
  return "";
}

std::string DeviceSkipText(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return "its name opens the device " + WindowsDeviceOf(name) + " on Windows, not the file";
}

FolderFiles FilesUnder(const std::string& dir) {
  FolderFiles files;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    // The path below dir as the walk found it: fs::relative would resolve
    // symbolic links, and a link to a file elsewhere would name an output
    // outside the output folder.
    std::string rel = it->path().lexically_relative(dir).generic_string();
    if (rel.empty() || rel == ".." || rel.rfind("../", 0) == 0) continue;
#ifdef _WIN32
    // Windows answers for the device, not the file (it is no regular file
    // there): said, not left out.
    if (!WindowsDeviceOf(it->path().filename().string()).empty()) {
      if (!it->is_directory(ec)) files.devices.push_back(rel);
      continue;
    }
#endif
    // A link to a folder is not entered (the walk stays below dir, and a
    // link back up would never end); one that leads nowhere holds no file.
    // Both are said, not left out.
    if (it->is_directory(ec) ? IsSymbolicLink(it->path().string())
                             : it->is_symlink(ec) && !fs::exists(it->path(), ec)) {
      files.links.push_back(rel);
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    (HasPspSignature(it->path().string()) ? files.psp : files.other).push_back(rel);
  }
  std::sort(files.psp.begin(), files.psp.end());
  std::sort(files.other.begin(), files.other.end());
  std::sort(files.devices.begin(), files.devices.end());
  std::sort(files.links.begin(), files.links.end());
  return files;
}

std::string LinkSkipText(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return "a link to nothing";
  return "a link to a folder, not followed (name the folder, or the link, to convert what it "
         "holds)";
}

StdinCopy::StdinCopy() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return;
  // A new file of a name no one can guess, made exclusively: a file or link
  // planted in the temporary folder is never opened.
  ExclusiveFile copy = CreateExclusive(dir.string(), "fiohost-stdin-", ".psp", 0600);
  if (!copy.file) return;
  char buffer[1 << 16];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
    ok = std::fwrite(buffer, 1, n, copy.file.get()) == n;
  ok = CloseWritten(copy.file) && ok && !std::ferror(stdin);
  if (ok)
    path_ = copy.path;
  else
    std::remove(copy.path.c_str());
}

StdinCopy::~StdinCopy() {
  if (!path_.empty()) std::remove(path_.c_str());
}

std::string ReplaceSuffix(const std::string& path, const std::string& suffix) {
  fs::path p(path);
  p.replace_extension(suffix);
  return p.string();
}

}  // namespace fiohost
