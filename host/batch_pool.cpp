/*
 * Runs numbered jobs in child processes, at most `workers` at a time, and hands each job's text
 * and a failure flag to callbacks in the parent. With fork, the child has a copy of `jobs` and
 * calls `run` itself; on Windows the same program is started again with `childArgs`, and what it
 * prints is the result. Both versions fill the free slots, wait for one child to end, drain its
 * pipe, report it and drop it from the list, so results come in order of completion, not of job
 * number. A job whose child cannot be started runs in the calling process.
 */
#include "host/batch_pool.h"

#include <cstdio>
#include <utility>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "host/owners.h"

namespace fiohost {

#ifndef _WIN32

namespace {

// Descriptor 0 is valid, so an empty owner holds -1.
struct CloseTraits {
  static int None() { return -1; }
  static void Close(int fd) { close(fd); }
};
// One end of a pipe.
using PipeEnd = Owner<int, CloseTraits>;

}  // namespace

void RunBatch(const BatchJobs& jobs, unsigned workers) {
  // Text still buffered here would be copied into each fork and could be printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  struct Running {
    pid_t pid;
    PipeEnd output;
    // Kept because erasing finished entries shifts the rest, so a position in the list does not
    // tell the job.
    size_t job;
  };
  std::vector<Running> running;
  size_t next = 0;
  while (next < jobs.count || !running.empty()) {
    while (next < jobs.count && running.size() < workers) {
      int fds[2];
      PipeEnd readEnd, writeEnd;
      // Stays -1 when pipe() fails, which leads to the same path as a failed fork.
      pid_t pid = -1;
      if (pipe(fds) == 0) {
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        pid = fork();
      }
      if (pid == 0) {
        readEnd.reset();
        std::string text = jobs.run(next);
        ssize_t ignored = write(writeEnd.get(), text.data(), text.size());
        (void)ignored;
        // Skips exit handlers and the flush of stdio buffers, which belong to the parent.
        _exit(0);
      }
      if (pid < 0) {
        // No process to spare: this job here and now.
        jobs.finished(next, jobs.run(next), false);
        ++next;
        continue;
      }
      // The read loop below sees end of file only once no write end is open, so the parent must
      // give up its own.
      writeEnd.reset();
      running.push_back({pid, std::move(readEnd), next});
      jobs.started(next);
      ++next;
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    for (size_t r = 0; r < running.size(); ++r) {
      if (running[r].pid != pid) continue;
      std::string text;
      char buffer[1024];
      for (ssize_t n; (n = read(running[r].output.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
      running[r].output.reset();
      // A child ended by a signal counts as failed, just as one with a nonzero exit code.
      jobs.finished(running[r].job, text, !WIFEXITED(status) || WEXITSTATUS(status) != 0);
      running.erase(running.begin() + std::ptrdiff_t(r));
      break;
    }
  }
}

#else

namespace {

struct CloseHandleTraits {
  static HANDLE None() { return nullptr; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
// A process, a thread or one end of a pipe.
using KernelHandle = Owner<HANDLE, CloseHandleTraits>;

// One argument of a command line as the C runtime splits it again.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: a\"b has one, so 1 * 2 + 1 = 3 are written
    // and the quote follows. Before other characters the count stays as it is.
    if (c == '"') slashes = slashes * 2 + 1;
    out.append(slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

std::string ProgramPath() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A full buffer means a truncated path; the empty result makes StartChild return false.
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A child process that runs one job and writes its result to a pipe.
struct Child {
  KernelHandle process;
  KernelHandle output;
  size_t job = 0;
};

bool StartChild(const std::vector<std::string>& args, Child* child) {
  const std::string self = ProgramPath();
  if (self.empty() || args.empty()) return false;
  std::string command = Quoted(self);
  for (const std::string& a : args) {
    command.push_back(' ');
    command.append(Quoted(a));
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readHandle = nullptr, writeHandle = nullptr;
  if (!CreatePipe(&readHandle, &writeHandle, &inherit, 0)) return false;
  KernelHandle readEnd(readHandle), writeEnd(writeHandle);
  // Both ends were created inheritable; the child needs only the write end.
  SetHandleInformation(readHandle, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeHandle;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a non-const pointer, hence a writable, null-terminated copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &info);
  writeEnd.reset();
  if (!started) return false;
  KernelHandle thread(info.hThread);
  child->process.reset(info.hProcess);
  child->output = std::move(readEnd);
  return true;
}

// Reads the child's result.
void FinishChild(const BatchJobs& jobs, const Child& child) {
  std::string text;
  char buffer[1024];
  DWORD n = 0;
  while (ReadFile(child.output.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
    text.append(buffer, n);
  // Preset to 1 so that a failed query is reported as a failed job.
  DWORD code = 1;
  GetExitCodeProcess(child.process.get(), &code);
  jobs.finished(child.job, text, code != 0);
}

}  // namespace

void RunBatch(const BatchJobs& jobs, unsigned workers) {
  std::fflush(stdout);
  std::fflush(stderr);
  // A wait covers at most 64 processes.
  if (workers > MAXIMUM_WAIT_OBJECTS) workers = MAXIMUM_WAIT_OBJECTS;
  std::vector<Child> running;
  size_t next = 0;
  while (next < jobs.count || !running.empty()) {
    while (next < jobs.count && running.size() < workers) {
      Child child;
      child.job = next;
      if (workers == 1 || !StartChild(jobs.childArgs(next), &child)) {
        jobs.started(next);
        jobs.finished(next, jobs.run(next), false);
        ++next;
        continue;
      }
      running.push_back(std::move(child));
      jobs.started(next);
      ++next;
    }
    // All remaining jobs may have run in this process, which leaves no handle to wait for.
    if (running.empty()) continue;
    std::vector<HANDLE> handles;
    // Same order as `running`, so the index from the wait is also the index of the child.
    for (const Child& c : running) handles.push_back(c.process.get());
    DWORD which = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
    size_t r = which >= WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + handles.size()
                   ? size_t(which - WAIT_OBJECT_0)
                   : 0;
    FinishChild(jobs, running[r]);
    running.erase(running.begin() + std::ptrdiff_t(r));
  }
}

#endif

}  // namespace fiohost
