#include "host/output_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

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
  if (name == "layers.json") return true;
  if (!EndsWith(name, ".png")) return false;
  std::string stem = name.substr(0, name.size() - 4);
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
  std::error_code ec;
  fs::create_directories(dir, ec);
  return fs::is_directory(dir, ec);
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

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<std::string> PspFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = Lower(it->path().extension().string());
    if (ext == ".psp" || ext == ".pspimage")
      files.push_back(fs::relative(it->path(), dir, ec).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReplaceSuffix(const std::string& path, const std::string& suffix) {
  fs::path p(path);
  p.replace_extension(suffix);
  return p.string();
}

}  // namespace fiohost
