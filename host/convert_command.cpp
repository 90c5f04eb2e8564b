// `convert`: what a user wants from a PSP file, as RGBA PNG. The picture is
// the image composite or the layers flattened by the host, whichever holds
// the whole picture best (picture_choice.h). Many files and folders at once, several in parallel, each in a
// child process.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#endif

#include "abi/fio_records.h"
#include "host/commands.h"
#include "host/convert_picture.h"
#include "host/flatten.h"
#include "host/json.h"
#include "host/output_paths.h"
#include "host/png_output.h"
#include "host/read_outcome.h"
#include "host/read_session.h"

namespace fiohost {

namespace {

enum class Status { kConverted, kPartial, kFailed, kIoError };

struct Job {
  std::string input;      // as given (or the file under a folder)
  std::string readPath;   // the file read (a copy of standard input for "-")
  std::string output;     // the picture's PNG, or "-"
  std::string layersDir;  // with --layers
  std::string renamed;    // why output is not the usual name
  PictureSource source = PictureSource::kAuto;
};

struct Outcome {
  Outcome() = default;
  Outcome(Status s, std::string m) : status(s), message(std::move(m)) {}
  Status status = Status::kConverted;
  std::string message;  // what is missing or why it failed
  std::string source;   // which picture was written, and why
};

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string out, outDir;
  bool withLayers = false;
  bool smallest = false;
  PictureSource source = PictureSource::kAuto;
  unsigned workers = 1;
};

const char* StatusName(Status s) {
  switch (s) {
    case Status::kConverted: return "converted";
    case Status::kPartial: return "partial";
    case Status::kFailed: return "failed";
    case Status::kIoError: return "error";
  }
  return "";
}

bool WriteRgba(const std::string& path, const RgbaImage& image, bool smallest) {
  if (path != "-" && !MakeFolders(FolderOf(path))) return false;
  std::vector<uint8_t> png;
  return EncodePicture(image, &png, smallest) && WriteWholeFile(path, png);
}

// A layer's name as a file name part: letters, digits, '-' and '_' kept,
// anything else one '_', at most 40 characters; "" for no name.
std::string NamePart(const LayerCapture& l) {
  std::string out;
  if (!l.hasName) return out;
  for (unsigned char c : l.name) {
    if (out.size() >= 40) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (keep)
      out.push_back(char(c));
    else if (out.empty() || out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  while (!out.empty() && out.front() == '_') out.erase(out.begin());
  return out;
}

// Each layer with an image bitmap as dir/NN-name.png, and dir/layers.json
// mapping every layer to its file (null for layers without pixels); false
// with the failing path.
bool WriteLayers(const ReadSession& s, const std::string& dir, bool smallest,
                 std::string* failed) {
  if (!MakeFolders(dir)) {
    *failed = dir;
    return false;
  }
  RemoveLayerOutputs(dir);
  const std::string listPath = dir + "/layers.json";
  std::FILE* list = std::fopen(listPath.c_str(), "wb");
  if (!list) {
    *failed = listPath;
    return false;
  }
  JsonWriter json(list);
  json.BeginObject();
  json.BeginArray("layers");
  bool ok = true;
  for (const LayerCapture& l : s.layers) {
    json.BeginObject();
    json.Int("index", l.desc.layerIndex);
    json.String("name", l.hasName ? Cp1252ToUtf8(l.name.c_str(), l.name.size()) : "");
    json.String("type", LayerTypeName(l));
    json.Int("left", l.desc.left);
    json.Int("top", l.desc.top);
    json.Int("width", l.desc.width);
    json.Int("height", l.desc.height);
    if (l.hasExtra) {
      json.Uint("opacityPercent", (l.extra.opacity * 100 + 127) / 255);
      json.Bool("visible", !l.extra.hidden);
    }
    RgbaImage image = ok ? LayerRgba(s, l) : RgbaImage();
    if (image.width == 0) {
      json.Null("file");
    } else {
      char index[16];
      std::snprintf(index, sizeof index, "%02d", l.desc.layerIndex);
      std::string part = NamePart(l);
      std::string name = std::string(index) + "-" + (part.empty() ? "layer" : part) + ".png";
      json.String("file", name);
      if (!WriteRgba(dir + "/" + name, image, smallest)) {
        *failed = dir + "/" + name;
        ok = false;
      }
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.Finish();
  if (std::fclose(list) != 0 && ok) {
    *failed = listPath;
    ok = false;
  }
  return ok;
}

Outcome ConvertOrThrow(FioModule& module, const Job& job, bool smallest) {
  Outcome o;
  ConvertedPicture c = MakePicture(module, job.readPath, !job.layersDir.empty(), job.source);
  if (!c.fileOpened) return {Status::kIoError, "cannot open the file"};
  if (!c.recordGiven) {
    std::string why = LastErrorText();
    return {Status::kFailed, why.empty() ? "the module refused the file" : why};
  }
  if (c.picture.width == 0) return {Status::kFailed, c.failure};
  o.message = c.shortfall;
  o.source = c.reason;
  if (!job.layersDir.empty()) {
    std::string failed;
    if (!WriteLayers(c.layers, job.layersDir, smallest, &failed))
      return {Status::kIoError, "cannot write " + failed};
  }
  c.layers = ReadSession();
  if (!WriteRgba(job.output, c.picture, smallest))
    return {Status::kIoError, "cannot write " + job.output};
  o.status = o.message.empty() ? Status::kConverted : Status::kPartial;
  return o;
}

Outcome Convert(FioModule& module, const Job& job, bool smallest) {
  try {
    return ConvertOrThrow(module, job, smallest);
  } catch (const std::bad_alloc&) {
    return {Status::kFailed, "not enough memory for the picture"};
  }
}

std::string Encode(const Outcome& o) {
  return std::to_string(int(o.status)) + "\t" + o.source + "\t" + o.message;
}

Outcome Decode(const std::string& text) {
  size_t tab = text.find('\t');
  size_t tab2 = tab == std::string::npos ? tab : text.find('\t', tab + 1);
  if (tab2 == std::string::npos) return {Status::kFailed, "the worker ended without a result"};
  Outcome o{Status(std::atoi(text.substr(0, tab).c_str())), text.substr(tab2 + 1)};
  o.source = text.substr(tab + 1, tab2 - tab - 1);
  return o;
}

// The source as one word for a worker's command line, and back.
[[maybe_unused]] const char* SourceWord(PictureSource s) {
  return s == PictureSource::kComposite ? "composite" : s == PictureSource::kFlatten ? "flatten"
                                                                                       : "auto";
}

PictureSource SourceOfWord(const std::string& w) {
  return w == "composite" ? PictureSource::kComposite
         : w == "flatten" ? PictureSource::kFlatten
                          : PictureSource::kAuto;
}

// The line shown on a terminal while the batch runs.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), on_(isatty(fileno(stderr)) != 0) {}
  void Show(size_t done, size_t errors, const std::string& current) {
    if (!on_) return;
    // The file's own name: a whole path would wrap the line.
    std::string name = current.substr(current.find_last_of("/\\") + 1);
    std::string tail = errors ? ", " + std::to_string(errors) + " not converted so far" : "";
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s%s", done, total_, name.c_str(), tail.c_str());
    std::fflush(stderr);
  }
  void Clear() {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  size_t total_;
  bool on_;
};

#ifdef _WIN32
// One argument of a command line as the C runtime splits it again.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') slashes = slashes * 2 + 1;
    out.append(slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

std::string ModuleFileName(HMODULE module) {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A child process that converts one job and writes its outcome to a pipe.
struct Child {
  HANDLE process = nullptr;
  HANDLE output = nullptr;
  size_t job = 0;
};

bool StartChild(FioModule& module, const Job& job, bool smallest, Child* child) {
  const std::string self = ModuleFileName(nullptr);
  const std::string fio = ModuleFileName(static_cast<HMODULE>(module.library));
  if (self.empty() || fio.empty()) return false;
  std::string command = Quoted(self) + " --module " + Quoted(fio) + " convert --job " +
                        Quoted(job.input) + " " + Quoted(job.readPath) + " " +
                        Quoted(job.output) + " " + Quoted(job.layersDir) + " " +
                        (smallest ? "smallest" : "fast") + " " + SourceWord(job.source);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeEnd;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &start, &info);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  CloseHandle(info.hThread);
  child->process = info.hProcess;
  child->output = readEnd;
  return true;
}

Outcome FinishChild(const Child& child) {
  std::string text;
  char buffer[1024];
  DWORD n = 0;
  while (ReadFile(child.output, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  DWORD code = 1;
  GetExitCodeProcess(child.process, &code);
  CloseHandle(child.output);
  CloseHandle(child.process);
  if (code != 0) return {Status::kFailed, "the reader crashed on this file"};
  return Decode(text);
}
#endif

void RunAll(FioModule& module, const std::vector<Job>& jobs, unsigned workers, bool smallest,
            std::vector<Outcome>* outcomes) {
  Progress progress(jobs.size());
  size_t done = 0, errors = 0;
  auto finished = [&](size_t i, const Outcome& o) {
    (*outcomes)[i] = o;
    ++done;
    if (o.status != Status::kConverted) ++errors;
    progress.Show(done, errors, jobs[i].input);
  };
  std::fflush(stdout);
  std::fflush(stderr);
  size_t next = 0;
#ifndef _WIN32
  // Each file in a child process: the module and the host's capture keep
  // state per process, and a file that crashes its reader fails alone.
  struct Running {
    pid_t pid;
    int fd;
    size_t job;
  };
  std::vector<Running> running;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < workers) {
      int fds[2];
      pid_t pid = -1;
      if (pipe(fds) == 0) {
        pid = fork();
        if (pid < 0) {
          close(fds[0]);
          close(fds[1]);
        }
      }
      if (pid == 0) {
        close(fds[0]);
        std::string text = Encode(Convert(module, jobs[next], smallest));
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
      }
      if (pid < 0) {
        // No process to spare: this file here and now.
        finished(next, Convert(module, jobs[next], smallest));
        ++next;
        continue;
      }
      close(fds[1]);
      running.push_back({pid, fds[0], next});
      progress.Show(done, errors, jobs[next].input);
      ++next;
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    for (size_t r = 0; r < running.size(); ++r) {
      if (running[r].pid != pid) continue;
      std::string text;
      char buffer[1024];
      for (ssize_t n; (n = read(running[r].fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
      close(running[r].fd);
      Outcome o = Decode(text);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        o = {Status::kFailed, "the reader crashed on this file"};
      finished(running[r].job, o);
      running.erase(running.begin() + ptrdiff_t(r));
      break;
    }
  }
#else
  // The same with child processes started from this program (a wait covers
  // at most 64 of them).
  if (workers > MAXIMUM_WAIT_OBJECTS) workers = MAXIMUM_WAIT_OBJECTS;
  std::vector<Child> running;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < workers) {
      Child child;
      child.job = next;
      // A picture for standard output is written here: a child's output is its pipe.
      if (workers == 1 || jobs[next].output == "-" ||
          !StartChild(module, jobs[next], smallest, &child)) {
        progress.Show(done, errors, jobs[next].input);
        finished(next, Convert(module, jobs[next], smallest));
        ++next;
        continue;
      }
      running.push_back(child);
      progress.Show(done, errors, jobs[next].input);
      ++next;
    }
    if (running.empty()) continue;
    std::vector<HANDLE> handles;
    for (const Child& c : running) handles.push_back(c.process);
    DWORD which = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
    size_t r = which >= WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + handles.size()
                   ? size_t(which - WAIT_OBJECT_0)
                   : 0;
    finished(running[r].job, FinishChild(running[r]));
    running.erase(running.begin() + ptrdiff_t(r));
  }
#endif
  progress.Clear();
}

// The usual output of an input: -o, under -d at its path below the folder
// given, or beside it.
std::string OutputOf(const ConvertOptions& opt, const std::string& input,
                     const std::string& relative) {
  if (!opt.out.empty()) return opt.out;
  if (input == "-") return "-";
  if (!opt.outDir.empty()) return opt.outDir + "/" + ReplaceSuffix(relative, ".png");
  return ReplaceSuffix(input, ".png");
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Outputs that two inputs would share, or that would overwrite an input, get
// the input's whole name (a.psp.png, a.pspimage.png) and, if that is taken
// too, a number; each says why. Names compare without case, as on Windows.
void MakeOutputsUnique(std::vector<Job>* jobs) {
  std::map<std::string, std::vector<size_t>> users;
  std::set<std::string> taken;
  for (size_t i = 0; i < jobs->size(); ++i) {
    const Job& j = (*jobs)[i];
    if (j.output != "-") users[Lower(j.output)].push_back(i);
    taken.insert(Lower(j.input));
  }
  std::set<std::string> inputs = taken;
  for (auto& [name, list] : users) {
    if (list.size() < 2 && !inputs.count(name)) continue;
    const std::string usual = (*jobs)[list[0]].output;
    for (size_t i : list) {
      Job& j = (*jobs)[i];
      const std::string stem = FolderOf(j.output).empty()
                                   ? std::string()
                                   : FolderOf(j.output) + "/";
      const std::string base = j.input.substr(j.input.find_last_of("/\\") + 1);
      std::string candidate = stem + base + ".png";
      for (int n = 2; taken.count(Lower(candidate)) || users.count(Lower(candidate)); ++n)
        candidate = stem + base + "-" + std::to_string(n) + ".png";
      taken.insert(Lower(candidate));
      j.renamed = inputs.count(name) ? usual + " is an input"
                                     : usual + " is the output of " +
                                           std::to_string(list.size()) + " inputs";
      j.output = candidate;
    }
  }
}

int ParseConvertArgs(const Args& args, ConvertOptions* opt) {
  opt->workers = std::thread::hardware_concurrency();
  if (opt->workers == 0) opt->workers = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "-d" || a == "-j") {
      if (i + 1 >= args.size()) return Fail(kExitUsage, a + " needs a value");
      const std::string& v = args[++i];
      if (a == "-o") opt->out = v;
      if (a == "-d") opt->outDir = v;
      if (a == "-j") {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n < 1 || n > 256)
          return Fail(kExitUsage, "-j needs a number of workers from 1 to 256, not '" + v + "'");
        opt->workers = unsigned(n);
      }
    } else if (a == "--layers") {
      opt->withLayers = true;
    } else if (a == "--smallest") {
      opt->smallest = true;
    } else if (a == "--composite" || a == "--flatten") {
      PictureSource wanted = a == "--composite" ? PictureSource::kComposite : PictureSource::kFlatten;
      if (opt->source != PictureSource::kAuto && opt->source != wanted)
        return Fail(kExitUsage, "give --composite or --flatten, not both");
      opt->source = wanted;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kExitUsage, "convert: unknown option '" + a + "'");
    } else {
      opt->inputs.push_back(a);
    }
  }
  // convert IN.psp OUT.png, as people type it: a second word named .png that
  // is not itself a PSP file is the output.
  if (opt->out.empty() && opt->outDir.empty() && opt->inputs.size() == 2 &&
      CheckPngName(opt->inputs[1], false).empty() && !HasPspSignature(opt->inputs[1]) &&
      !IsFolder(opt->inputs[0])) {
    opt->out = opt->inputs[1];
    opt->inputs.pop_back();
  }
  return kExitOk;
}

}  // namespace

int RunConvert(FioModule& module, const Args& args) {
  const char* usage =
      "usage: fiohost convert FILE|DIR|-... [OUT.png | -o OUT.png | -d OUTDIR] [--layers] "
      "[--composite | --flatten] [--smallest] [-j N]";
  if (!args.empty() && args[0] == "--job") {
    // A worker of the Windows host: one job, its outcome on standard output.
    if (args.size() != 7) return Fail(kExitUsage, usage);
    Job job{args[1], args[2], args[3], args[4], "", SourceOfWord(args[6])};
    std::string text = Encode(Convert(module, job, args[5] == "smallest"));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  ConvertOptions opt;
  if (int code = ParseConvertArgs(args, &opt)) return code;
  if (opt.inputs.empty()) return Fail(kExitUsage, usage);
  if (!opt.out.empty() && !opt.outDir.empty()) return Fail(kExitUsage, "give -o or -d, not both");
  if (!opt.out.empty()) {
    std::string bad = CheckPngName(opt.out, !opt.withLayers);
    if (!bad.empty()) return Fail(kExitUsage, bad);
  }
  if (std::count(opt.inputs.begin(), opt.inputs.end(), std::string("-")) > 1)
    return Fail(kExitUsage, "standard input ('-') can be read once");

  std::vector<Job> jobs;
  std::vector<std::string> skipped;
  std::unique_ptr<StdinCopy> stdinCopy;
  auto target = [&](const std::string& input, const std::string& relative) {
    Job job;
    job.input = input;
    job.readPath = input;
    job.output = OutputOf(opt, input, relative);
    job.source = opt.source;
    jobs.push_back(job);
  };
  for (const std::string& input : opt.inputs) {
    if (input == "-") {
      if (opt.withLayers && opt.out.empty() && opt.outDir.empty())
        return Fail(kExitUsage, "--layers with standard input needs -o OUT.png or -d OUTDIR");
      stdinCopy = std::make_unique<StdinCopy>();
      if (stdinCopy->path().empty()) return Fail(kExitIo, "cannot read standard input");
      target(input, "stdin.psp");
      jobs.back().readPath = stdinCopy->path();
    } else if (IsFolder(input)) {
      FolderFiles files = FilesUnder(input);
      for (const std::string& rel : files.psp) target(input + "/" + rel, rel);
      for (const std::string& rel : files.other) skipped.push_back(input + "/" + rel);
    } else {
      target(input, input.substr(input.find_last_of("/\\") + 1));
    }
  }
  if (jobs.empty())
    return Fail(kExitIo, "no PSP file found" +
                             (skipped.empty() ? std::string()
                                              : " (" + std::to_string(skipped.size()) +
                                                    " other files skipped)"));
  if (!opt.out.empty() && jobs.size() > 1)
    return Fail(kExitUsage, "-o names one output; use -d OUTDIR for " +
                                std::to_string(jobs.size()) + " files");
  MakeOutputsUnique(&jobs);
  for (Job& job : jobs)
    if (opt.withLayers) job.layersDir = ReplaceSuffix(job.output, ".layers");

  std::vector<Outcome> outcomes(jobs.size());
  RunAll(module, jobs, opt.workers, opt.smallest, &outcomes);

  size_t counts[4] = {};
  for (const Outcome& o : outcomes) ++counts[int(o.status)];
  // With "-", standard output holds the picture: the summary goes to stderr.
  bool toStdout = false;
  for (const Job& j : jobs) toStdout = toStdout || j.output == "-";
  std::FILE* summary = toStdout ? stderr : stdout;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Outcome& o = outcomes[i];
    std::fprintf(summary, "%-9s %s", StatusName(o.status), jobs[i].input.c_str());
    if (o.status == Status::kConverted || o.status == Status::kPartial)
      std::fprintf(summary, " -> %s", jobs[i].output.c_str());
    if (!o.source.empty() && (o.status == Status::kConverted || o.status == Status::kPartial))
      std::fprintf(summary, " (%s)", o.source.c_str());
    if (!jobs[i].renamed.empty()) std::fprintf(summary, " (renamed: %s)", jobs[i].renamed.c_str());
    if (!o.message.empty()) std::fprintf(summary, ": %s", o.message.c_str());
    std::fprintf(summary, "\n");
  }
  for (const std::string& s : skipped)
    std::fprintf(summary, "%-9s %s: not a PSP file\n", "skipped", s.c_str());
  std::fprintf(summary, "%zu file%s: %zu converted, %zu partial, %zu failed, %zu input/output errors",
               jobs.size(), jobs.size() == 1 ? "" : "s", counts[0], counts[1], counts[2], counts[3]);
  if (!skipped.empty()) std::fprintf(summary, "; %zu other files skipped", skipped.size());
  std::fprintf(summary, "\n");
  if (counts[int(Status::kIoError)]) return kExitIo;
  if (counts[int(Status::kPartial)] || counts[int(Status::kFailed)]) return kExitFailure;
  return kExitOk;
}

}  // namespace fiohost
