#include "host/batch_pool.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace fiohost {

#ifndef _WIN32

void RunBatch(const BatchJobs& jobs, unsigned workers) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct Running {
    pid_t pid;
    int fd;
    size_t job;
  };
  std::vector<Running> running;
  size_t next = 0;
  while (next < jobs.count || !running.empty()) {
    while (next < jobs.count && running.size() < workers) {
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
        std::string text = jobs.run(next);
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
      }
      if (pid < 0) {
        // No process to spare: this job here and now.
        jobs.finished(next, jobs.run(next), false);
        ++next;
        continue;
      }
      close(fds[1]);
      running.push_back({pid, fds[0], next});
      jobs.started(next);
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
      jobs.finished(running[r].job, text, !WIFEXITED(status) || WEXITSTATUS(status) != 0);
      running.erase(running.begin() + std::ptrdiff_t(r));
      break;
    }
  }
}

#else

namespace {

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

std::string ProgramPath() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A child process that runs one job and writes its result to a pipe.
struct Child {
  HANDLE process = nullptr;
  HANDLE output = nullptr;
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

// Reads the child's result and lets go of its handles.
void FinishChild(const BatchJobs& jobs, const Child& child) {
  std::string text;
  char buffer[1024];
  DWORD n = 0;
  while (ReadFile(child.output, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  DWORD code = 1;
  GetExitCodeProcess(child.process, &code);
  CloseHandle(child.output);
  CloseHandle(child.process);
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
      running.push_back(child);
      jobs.started(next);
      ++next;
    }
    if (running.empty()) continue;
    std::vector<HANDLE> handles;
    for (const Child& c : running) handles.push_back(c.process);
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
