// `convert`: what a user wants from a PSP file, as RGBA PNG. The picture is
// the image composite or the layers flattened by the host, whichever holds
// the whole picture best (picture_choice.h). Many files and folders at
// once, several in parallel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#endif

#include "abi/fio_records.h"
#include "host/commands.h"
#include "host/flatten.h"
#include "host/output_paths.h"
#include "host/picture_choice.h"
#include "host/png_output.h"
#include "host/read_outcome.h"
#include "host/read_session.h"

namespace fiohost {

namespace {

enum class Status { kConverted, kPartial, kFailed, kIoError };

struct Job {
  std::string input;
  std::string output;     // the picture's PNG, or "-"
  std::string layersDir;  // with --layers
  PictureSource source = PictureSource::kAuto;
};

struct Outcome {
  Outcome() = default;
  Outcome(Status s, std::string m) : status(s), message(std::move(m)) {}
  Status status = Status::kConverted;
  std::string message;  // what is missing or why it failed
  std::string source;   // which picture was written, and why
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

bool WriteRgba(const std::string& path, const RgbaImage& image) {
  if (path != "-" && !MakeFolders(FolderOf(path))) return false;
  std::vector<uint8_t> png;
  return EncodePng(RgbaRaster(image.width, image.height, image.pixels), &png) &&
         WriteWholeFile(path, png);
}

// Each layer with an image bitmap as dir/NN.png; false with the failing path.
bool WriteLayers(const ReadSession& s, const std::string& dir, std::string* failed) {
  if (!MakeFolders(dir)) {
    *failed = dir;
    return false;
  }
  RemoveLayerOutputs(dir);
  for (const LayerCapture& l : s.layers) {
    RgbaImage image = LayerRgba(s, l);
    if (image.width == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/%02d.png", l.desc.layerIndex);
    if (!WriteRgba(dir + name, image)) {
      *failed = dir + name;
      return false;
    }
  }
  return true;
}

Outcome Convert(FioModule& module, const Job& job) {
  Outcome o;
  ReadSession image;
  image.kind = ReadKind::kImage;
  if (!RunRead(module, job.input, &image)) return {Status::kIoError, "cannot open the file"};
  if (!image.opened) {
    std::string why = LastErrorText();
    return {Status::kFailed, why.empty() ? "the module refused the file" : why};
  }
  // A full image that is not the composite (the only layer) is read again
  // with the layers: it need not lie in memory twice.
  if (!HasComposite(image)) image.canvas.clear();
  ReadSession layers;
  layers.kind = ReadKind::kLayers;
  const bool needLayers = !(job.source == PictureSource::kComposite && HasComposite(image)) ||
                          !job.layersDir.empty();
  if (needLayers && !RunRead(module, job.input, &layers))
    return {Status::kIoError, "cannot open the file"};

  RgbaImage picture;
  PictureChoice choice = ChoosePicture(image, layers, job.source, &picture);
  o.source = choice.reason;
  if (choice.flatten) {
    // Layers that give the whole picture may paint nothing (an empty layer).
    if (choice.layers == 0 && !LayersShortOfPicture(layers).empty()) {
      std::string why = LayersShortfall(layers);
      return {Status::kFailed, why.empty() ? "no raster layer to flatten" : why};
    }
    o.message = LayersShortfall(layers);
  } else {
    picture = CanvasRgba(image);
    o.message = CanvasShortfall(image);
  }
  if (picture.width <= 0 || picture.height <= 0) return {Status::kFailed, "empty picture"};
  if (!job.layersDir.empty()) {
    std::string failed;
    if (!WriteLayers(layers, job.layersDir, &failed))
      return {Status::kIoError, "cannot write " + failed};
    if (o.message.empty()) o.message = LayersShortfall(layers);
  }
  if (!WriteRgba(job.output, picture)) return {Status::kIoError, "cannot write " + job.output};
  o.status = o.message.empty() ? Status::kConverted : Status::kPartial;
  return o;
}

#ifndef _WIN32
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
#endif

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

void RunAll(FioModule& module, const std::vector<Job>& jobs, unsigned workers,
            std::vector<Outcome>* outcomes) {
  Progress progress(jobs.size());
  size_t done = 0, errors = 0;
  auto finished = [&](size_t i, const Outcome& o) {
    (*outcomes)[i] = o;
    ++done;
    if (o.status != Status::kConverted) ++errors;
    progress.Show(done, errors, jobs[i].input);
  };
#ifndef _WIN32
  // Each file in a child process: the module and the host's capture keep
  // state per process, and a file that crashes its reader fails alone.
  struct Running {
    pid_t pid;
    int fd;
    size_t job;
  };
  std::vector<Running> running;
  size_t next = 0;
  std::fflush(stdout);
  std::fflush(stderr);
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
        std::string text = Encode(Convert(module, jobs[next]));
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
      }
      if (pid < 0) {
        // No process to spare: this file here and now.
        finished(next, Convert(module, jobs[next]));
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
  (void)workers;
  for (size_t i = 0; i < jobs.size(); ++i) {
    progress.Show(done, errors, jobs[i].input);
    finished(i, Convert(module, jobs[i]));
  }
#endif
  progress.Clear();
}

}  // namespace

int RunConvert(FioModule& module, const Args& args) {
  const char* usage =
      "usage: fiohost convert FILE|DIR... [-o OUT.png | -d OUTDIR] [--layers] "
      "[--composite | --flatten] [-j N]";
  std::vector<std::string> inputs;
  std::string out, outDir;
  bool withLayers = false;
  PictureSource source = PictureSource::kAuto;
  unsigned workers = std::thread::hardware_concurrency();
  if (workers == 0) workers = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "-d" || a == "-j") {
      if (i + 1 >= args.size()) return Fail(kExitUsage, a + " needs a value");
      const std::string& v = args[++i];
      if (a == "-o") out = v;
      if (a == "-d") outDir = v;
      if (a == "-j") {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n < 1 || n > 256)
          return Fail(kExitUsage, "-j needs a number of workers from 1 to 256, not '" + v + "'");
        workers = unsigned(n);
      }
    } else if (a == "--layers") {
      withLayers = true;
    } else if (a == "--composite" || a == "--flatten") {
      PictureSource wanted = a == "--composite" ? PictureSource::kComposite : PictureSource::kFlatten;
      if (source != PictureSource::kAuto && source != wanted)
        return Fail(kExitUsage, "give --composite or --flatten, not both");
      source = wanted;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(kExitUsage, "convert: unknown option '" + a + "'");
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) return Fail(kExitUsage, usage);
  if (!out.empty() && !outDir.empty()) return Fail(kExitUsage, "give -o or -d, not both");
  if (!out.empty()) {
    std::string bad = CheckPngName(out, !withLayers);
    if (!bad.empty()) return Fail(kExitUsage, bad);
  }

  std::vector<Job> jobs;
  auto target = [&](const std::string& input, const std::string& relative) {
    Job job;
    job.input = input;
    if (!out.empty())
      job.output = out;
    else if (!outDir.empty())
      job.output = outDir + "/" + ReplaceSuffix(relative, ".png");
    else
      job.output = ReplaceSuffix(input, ".png");
    if (withLayers) job.layersDir = ReplaceSuffix(job.output, ".layers");
    job.source = source;
    jobs.push_back(job);
  };
  for (const std::string& input : inputs) {
    if (IsFolder(input)) {
      for (const std::string& rel : PspFilesUnder(input)) target(input + "/" + rel, rel);
    } else {
      std::string name = input.substr(input.find_last_of("/\\") + 1);
      target(input, name);
    }
  }
  if (jobs.empty()) return Fail(kExitIo, "no .psp or .pspimage file found");
  if (!out.empty() && jobs.size() > 1)
    return Fail(kExitUsage, "-o names one output; use -d OUTDIR for " +
                                std::to_string(jobs.size()) + " files");

  std::vector<Outcome> outcomes(jobs.size());
  RunAll(module, jobs, workers, &outcomes);

  size_t counts[4] = {};
  for (const Outcome& o : outcomes) ++counts[int(o.status)];
  // With "-", standard output holds the picture: the summary goes to stderr.
  std::FILE* summary = out == "-" ? stderr : stdout;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Outcome& o = outcomes[i];
    std::fprintf(summary, "%-9s %s", StatusName(o.status), jobs[i].input.c_str());
    if (o.status == Status::kConverted || o.status == Status::kPartial)
      std::fprintf(summary, " -> %s", jobs[i].output.c_str());
    if (!o.source.empty() && o.status != Status::kFailed && o.status != Status::kIoError)
      std::fprintf(summary, " (%s)", o.source.c_str());
    if (!o.message.empty()) std::fprintf(summary, ": %s", o.message.c_str());
    std::fprintf(summary, "\n");
  }
  std::fprintf(summary, "%zu file%s: %zu converted, %zu partial, %zu failed, %zu input/output errors\n",
               jobs.size(), jobs.size() == 1 ? "" : "s", counts[0], counts[1], counts[2], counts[3]);
  if (counts[int(Status::kIoError)]) return kExitIo;
  if (counts[int(Status::kPartial)] || counts[int(Status::kFailed)]) return kExitFailure;
  return kExitOk;
}

}  // namespace fiohost
