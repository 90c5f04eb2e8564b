#include "host/batch_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#endif

#include "host/owners.h"

namespace fiohost {

namespace {

using Clock = std::chrono::steady_clock;
// Jobs sent to a worker ahead of the one it runs, so that it starts the next
// as soon as it ends one, without waiting for the batch to answer (under
// Wine each answer costs several round trips to the server).
constexpr size_t kJobsAhead = 2;
#ifdef _WIN32
// Workers are sent each job's description (a job without one runs here).
constexpr bool kDescribed = true;
#else
// Forked workers hold every job already: they are sent its number.
constexpr bool kDescribed = false;
#endif

// A message between the batch and a worker: its length in decimal, a
// newline, its bytes.
std::string Framed(const std::string& text) { return std::to_string(text.size()) + "\n" + text; }

enum class Take { kNone, kMessage, kBad };

// Moves the first whole message of buffer to *message; kNone while it is
// not whole yet, kBad when the bytes are not a message.
Take TakeMessage(std::string* buffer, std::string* message) {
  const size_t newline = buffer->find('\n');
  if (newline == std::string::npos) return buffer->size() > 20 ? Take::kBad : Take::kNone;
  if (newline == 0 || newline > 10) return Take::kBad;
  uint64_t size = 0;
  for (size_t i = 0; i < newline; ++i) {
    const char c = (*buffer)[i];
    if (c < '0' || c > '9') return Take::kBad;
    size = size * 10 + uint64_t(c - '0');
  }
  if (size > buffer->size() - newline - 1) return Take::kNone;
  *message = buffer->substr(newline + 1, size_t(size));
  buffer->erase(0, newline + 1 + size_t(size));
  return Take::kMessage;
}

// What the batch keeps of a worker, on either system.
struct WorkerSlot {
  explicit WorkerSlot(unsigned id) : id(id) {}
  WorkerSlot(const WorkerSlot&) = delete;
  WorkerSlot& operator=(const WorkerSlot&) = delete;

  const unsigned id;
  // The jobs sent, in order: the first is running, the others wait in its
  // input.
  std::deque<size_t> jobs;
  Clock::time_point deadline;  // of the first
};

// What a wait saw of one worker: its result, or its end.
struct Event {
  unsigned worker;
  bool ended;
  std::string result;
};

#ifndef _WIN32

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A forked worker: it reads job numbers from its socket and answers each
// with the job's result, until the batch closes the socket.
class Worker : public WorkerSlot {
 public:
  using WorkerSlot::WorkerSlot;
  ~Worker() {
    CloseInput();
    if (pid_ > 0)
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }

  bool Start(const BatchJobs& jobs, const std::vector<std::unique_ptr<Worker>>& others) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // The other workers' sockets: a worker that holds one would keep its
      // end open after that worker ended.
      for (const std::unique_ptr<Worker>& w : others) close(w->fd_);
      Serve(jobs, fds[1]);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    fd_ = fds[0];
    return true;
  }

  bool Send(const BatchJobs&, size_t job) {
    const uint64_t number = job;
    return SendAll(fd_, reinterpret_cast<const char*>(&number), sizeof number);
  }

  void Stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

  // The worker ends once it has read what it was sent.
  void CloseInput() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Reads what the worker wrote; an event when a result is whole or the
  // worker ended.
  void Read(std::vector<Event>* events) {
    char chunk[1 << 16];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      events->push_back({id, true, ""});
      return;
    }
    pending_.append(chunk, size_t(n));
    std::string result;
    Take t;
    while ((t = TakeMessage(&pending_, &result)) == Take::kMessage)
      events->push_back({id, false, std::move(result)});
    if (t == Take::kBad) events->push_back({id, true, ""});
  }

  int fd() const { return fd_; }

 private:
  [[noreturn]] static void Serve(const BatchJobs& jobs, int fd) {
    for (uint64_t job; ReadAll(fd, reinterpret_cast<char*>(&job), sizeof job);) {
      const std::string text = Framed(jobs.run(size_t(job)));
      std::fflush(stdout);
      if (!SendAll(fd, text.data(), text.size())) break;
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

// Waits until a busy worker wrote or ended, or until the deadline (none: as
// long as it takes).
std::vector<Event> Wait(const std::vector<Worker*>& busy, const Clock::time_point* until) {
  std::vector<pollfd> fds;
  for (const Worker* w : busy) fds.push_back({w->fd(), POLLIN, 0});
  int timeout = -1;
  if (until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
    timeout = int(std::clamp<long long>(left + 1, 0, 1 << 30));
  }
  std::vector<Event> events;
  if (poll(fds.data(), nfds_t(fds.size()), timeout) <= 0) return events;
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents) busy[i]->Read(&events);
  return events;
}

#else

struct CloseHandleTraits {
  static HANDLE None() { return nullptr; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
// A process or one end of a pipe.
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

// What the workers' readers saw, for the batch to take: a pipe cannot be
// waited for with the processes, so each worker's output has a thread.
struct Inbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<Event> events;

  void Post(Event e) {
    {
      std::lock_guard<std::mutex> hold(lock);
      events.push_back(std::move(e));
    }
    arrived.notify_one();
  }
};

Inbox& TheInbox() {
  static Inbox inbox;
  return inbox;
}

bool IsInheritable(HANDLE handle) {
  DWORD flags = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
         (flags & HANDLE_FLAG_INHERIT);
}

// The handles a child inherits, as CreateProcess takes them; none when the
// system has no such list.
class InheritList {
 public:
  InheritList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return;
    buffer_.reset(new (std::nothrow) char[size]);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    if (!buffer_ || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      buffer_.reset();
      return;
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      buffer_.reset();
    }
  }
  ~InheritList() {
    if (buffer_) DeleteProcThreadAttributeList(get());
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
  }

 private:
  std::unique_ptr<char[]> buffer_;
};

std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

// A worker process of this program: it reads job descriptions from its
// standard input and answers each on its standard output, until its input
// ends.
class Worker : public WorkerSlot {
 public:
  using WorkerSlot::WorkerSlot;
  ~Worker() {
    CloseInput();
    // A worker that does not end when its input does is stopped.
    if (process_ && WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) Stop();
    if (reader_.joinable()) reader_.join();
  }

  bool Start(const BatchJobs& jobs, const std::vector<std::unique_ptr<Worker>>&) {
    const std::string self = ProgramPath();
    if (self.empty() || jobs.workerArgs.empty()) return false;
    std::string command = Quoted(self);
    for (const std::string& a : jobs.workerArgs) {
      command.push_back(' ');
      command.append(Quoted(a));
    }
    // Workers start side by side: a child that inherited the pipe of a
    // worker starting beside it would keep it open after that worker ended.
    // So each child inherits its own two ends and standard error only (or,
    // where the system cannot list them, the starts take turns). Declared
    // first, the turn ends after the child's ends are closed.
    std::unique_lock<std::mutex> turn(StartLock(), std::defer_lock);
    HANDLE h[4] = {};
    if (!CreatePipe(&h[0], &h[1], nullptr, 0)) return false;
    KernelHandle childIn(h[0]), input(h[1]);
    if (!CreatePipe(&h[2], &h[3], nullptr, 0)) return false;
    KernelHandle output(h[2]), childOut(h[3]);
    STARTUPINFOEXA start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = childIn.get();
    start.StartupInfo.hStdOutput = childOut.get();
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    start.StartupInfo.hStdError = IsInheritable(error) ? error : nullptr;
    HANDLE inherited[3] = {childIn.get(), childOut.get(), error};
    InheritList list(inherited, start.StartupInfo.hStdError ? 3 : 2);
    DWORD flags = 0;
    if (list.get()) {
      start.lpAttributeList = list.get();
      flags = EXTENDED_STARTUPINFO_PRESENT;
    } else {
      start.StartupInfo.cb = sizeof start.StartupInfo;
      turn.lock();
    }
    if (!SetHandleInformation(childIn.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !SetHandleInformation(childOut.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return false;
    PROCESS_INFORMATION info{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &start.StartupInfo, &info))
      return false;
    KernelHandle thread(info.hThread);
    process_.reset(info.hProcess);
    input_ = std::move(input);
    output_ = std::move(output);
    reader_ = std::thread([this] { ReadAll(); });
    return true;
  }

  bool Send(const BatchJobs& jobs, size_t job) {
    const std::string text = Framed(jobs.describe(job));
    DWORD written = 0;
    return WriteFile(input_.get(), text.data(), DWORD(text.size()), &written, nullptr) &&
           written == text.size();
  }

  void Stop() {
    if (process_) TerminateProcess(process_.get(), 1);
  }

  // The worker ends once it has read what it was sent.
  void CloseInput() { input_.reset(); }

 private:
  // The reader's thread: each whole result, then the end, to the inbox.
  void ReadAll() {
    std::string pending, result;
    char chunk[1 << 16];
    DWORD n = 0;
    while (ReadFile(output_.get(), chunk, sizeof chunk, &n, nullptr) && n > 0) {
      pending.append(chunk, n);
      Take t;
      while ((t = TakeMessage(&pending, &result)) == Take::kMessage)
        TheInbox().Post({id, false, std::move(result)});
      if (t == Take::kBad) break;
    }
    TheInbox().Post({id, true, ""});
  }

  KernelHandle process_, input_, output_;
  std::thread reader_;
};

// Waits until a busy worker wrote or ended, or until the deadline (none: as
// long as it takes).
std::vector<Event> Wait(const std::vector<Worker*>&, const Clock::time_point* until) {
  Inbox& inbox = TheInbox();
  std::unique_lock<std::mutex> hold(inbox.lock);
  auto any = [&] { return !inbox.events.empty(); };
  if (until)
    inbox.arrived.wait_until(hold, *until, any);
  else
    inbox.arrived.wait(hold, any);
  std::vector<Event> events(std::make_move_iterator(inbox.events.begin()),
                            std::make_move_iterator(inbox.events.end()));
  inbox.events.clear();
  return events;
}

// A worker's crash ends it at once, its exit code the exception's: no
// debugger is started (as Wine would) for the batch to wait on.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

#endif

}  // namespace

struct EarlyWorkers::State {
  // What the workers were started with (their arguments only).
  BatchJobs jobs;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<char[]> started;  // each worker's Start, once joined
  std::vector<std::thread> starting;

  // Waits until every start ended.
  void Join() {
    for (std::thread& t : starting) t.join();
    starting.clear();
  }
  ~State() {
    Join();
    for (const std::unique_ptr<Worker>& w : workers)
      if (w) w->CloseInput();
  }
};

EarlyWorkers::EarlyWorkers() = default;
EarlyWorkers::~EarlyWorkers() = default;

void EarlyWorkers::Start(const std::vector<std::string>& args, unsigned count) {
  if (!kDescribed || state || args.empty() || count == 0) return;
  state = std::make_unique<State>();
  state->jobs.workerArgs = args;
  state->started.reset(new char[count]());
  for (unsigned i = 0; i < count; ++i) state->workers.push_back(std::make_unique<Worker>(i));
  for (unsigned i = 0; i < count; ++i) {
    try {
      state->starting.emplace_back([s = state.get(), i] {
        s->started[i] = s->workers[i]->Start(s->jobs, s->workers) ? 1 : 0;
      });
    } catch (const std::system_error&) {
      // Fewer early workers: the batch starts the others.
      break;
    }
  }
}

void RunBatch(const BatchJobs& jobs, unsigned workers, EarlyWorkers* early) {
  std::fflush(stdout);
  std::fflush(stderr);
  // A worker for each job at most.
  workers = unsigned(std::min<size_t>(std::max(workers, 1u), std::max<size_t>(jobs.count, 1)));
  std::vector<std::unique_ptr<Worker>> pool;
  unsigned ids = 0;
  // Windows: the workers this batch needs start side by side (each start
  // takes a while), those started early first.
  EarlyWorkers here;
  if (kDescribed && jobs.count > 0 && jobs.describe && !jobs.describe(0).empty()) {
    if (!early || !early->state || early->state->jobs.workerArgs != jobs.workerArgs) {
      here.Start(jobs.workerArgs, workers);
      early = &here;
    }
    EarlyWorkers::State* s = early->state.get();
    if (s) {
      s->Join();
      for (size_t i = 0; i < s->workers.size(); ++i) {
        ids = std::max(ids, s->workers[i]->id + 1);
        if (s->started[i] && pool.size() < workers) pool.push_back(std::move(s->workers[i]));
      }
      // The others end now.
      for (const std::unique_ptr<Worker>& w : s->workers)
        if (w) w->CloseInput();
    }
  }
  std::deque<size_t> todo;
  for (size_t i = 0; i < jobs.count; ++i) todo.push_back(i);
  if (jobs.weight) {
    std::vector<uint64_t> w(jobs.count);
    for (size_t i = 0; i < jobs.count; ++i) w[i] = jobs.weight(i);
    std::stable_sort(todo.begin(), todo.end(), [&](size_t a, size_t b) { return w[a] > w[b]; });
  }
  const auto limit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(jobs.secondsPerJob));
  // The worker's first job runs from now.
  auto begin = [&](Worker* w) {
    if (w->jobs.empty()) return;
    w->deadline = Clock::now() + limit;
    jobs.started(w->jobs.front());
  };
  // A worker that ended: the jobs waiting behind its first go back to the
  // front of the queue, in order, and it leaves the pool.
  auto drop = [&](Worker* w) {
    todo.insert(todo.begin(), w->jobs.begin(), w->jobs.end());
    for (size_t i = 0; i < pool.size(); ++i)
      if (pool[i].get() == w) pool.erase(pool.begin() + std::ptrdiff_t(i));
  };
  auto end = [&](Worker* w, const std::string& result, JobEnd how) {
    const size_t job = w->jobs.front();
    w->jobs.pop_front();
    if (how == JobEnd::kDone)
      begin(w);
    else
      drop(w);
    jobs.finished(job, result, how);
  };
  for (;;) {
    // Each job to the worker with the fewest; workers start while none is
    // idle.
    while (!todo.empty()) {
      const size_t job = todo.front();
      if (kDescribed && jobs.describe && jobs.describe(job).empty()) {
        // A job no worker can take: here and now.
        todo.pop_front();
        jobs.started(job);
        jobs.finished(job, jobs.run(job), JobEnd::kDone);
        continue;
      }
      Worker* least = nullptr;
      for (const std::unique_ptr<Worker>& w : pool)
        if (!least || w->jobs.size() < least->jobs.size()) least = w.get();
      if ((!least || !least->jobs.empty()) && pool.size() < workers) {
        auto w = std::make_unique<Worker>(ids++);
        if (w->Start(jobs, pool)) {
          pool.push_back(std::move(w));
          least = pool.back().get();
        } else {
          // No more processes to spare: the batch goes on with those it has.
          workers = std::max(1u, unsigned(pool.size()));
        }
      }
      if (!least) {
        // No worker can start: here and now.
        todo.pop_front();
        jobs.started(job);
        jobs.finished(job, jobs.run(job), JobEnd::kDone);
        continue;
      }
      if (least->jobs.size() > kJobsAhead) break;
      todo.pop_front();
      if (!least->Send(jobs, job)) {
        todo.push_front(job);
        drop(least);
        continue;
      }
      least->jobs.push_back(job);
      if (least->jobs.size() == 1) begin(least);
    }
    std::vector<Worker*> busy;
    const Clock::time_point* until = nullptr;
    for (const std::unique_ptr<Worker>& w : pool) {
      if (w->jobs.empty()) continue;
      busy.push_back(w.get());
      if (jobs.secondsPerJob > 0 && (!until || w->deadline < *until)) until = &w->deadline;
    }
    if (busy.empty()) break;
    for (const Event& e : Wait(busy, until)) {
      Worker* w = nullptr;
      for (const std::unique_ptr<Worker>& p : pool)
        if (p->id == e.worker) w = p.get();
      if (w && !w->jobs.empty())
        end(w, e.result, e.ended ? JobEnd::kCrashed : JobEnd::kDone);
      else if (w && e.ended)
        drop(w);
    }
    // A worker still on a job at its time limit is stopped.
    const Clock::time_point now = Clock::now();
    for (size_t i = pool.size(); i-- > 0;) {
      Worker* w = pool[i].get();
      if (jobs.secondsPerJob > 0 && !w->jobs.empty() && w->deadline <= now) {
        w->Stop();
        end(w, "", JobEnd::kTimedOut);
      }
    }
  }
  // Every worker told to end first, then each waited for.
  for (const std::unique_ptr<Worker>& w : pool) w->CloseInput();
  pool.clear();
}

int ServeBatchJobs(const std::function<std::string(const std::string&)>& run) {
#ifdef _WIN32
  // A crash ends this worker at once (the batch reports it), with no dialog
  // to wait for.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  _setmode(_fileno(stdout), _O_BINARY);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
#endif
  std::string pending, description;
  char chunk[1 << 12];
  for (;;) {
    Take t;
    while ((t = TakeMessage(&pending, &description)) == Take::kNone) {
#ifdef _WIN32
      DWORD n = 0;
      if (!ReadFile(in, chunk, sizeof chunk, &n, nullptr) || n == 0) return 0;
#else
      const ssize_t n = read(0, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
#endif
      pending.append(chunk, size_t(n));
    }
    if (t == Take::kBad) return 1;
    const std::string text = Framed(run(description));
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return 1;
  }
}

unsigned EncoderThreadsPerWorker(unsigned workers) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, cores / std::max(1u, workers));
}

}  // namespace fiohost
