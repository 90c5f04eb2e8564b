// Runs the jobs of a batch on a fixed set of worker processes, each of which
// takes job after job: the module and the host keep state per process, and
// a job that crashes its worker, or runs past the time limit, fails alone;
// that worker is replaced and the batch goes on. Linux forks the workers and
// sends them job numbers over a socket; Windows starts this program again
// as each worker and sends it each job's description over its standard
// input, the results coming back over its standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fiohost {

// How a job ended.
enum class JobEnd {
  kDone,      // its result came back
  kCrashed,   // its worker ended before the result came
  kTimedOut,  // its worker was stopped at the time limit
};

struct BatchJobs {
  size_t count = 0;
  // Runs job i here and returns its result as text (in a forked worker, or
  // in this process when no worker can take it).
  std::function<std::string(size_t)> run;
  // Windows: the arguments after the program's path that start a worker
  // (which then calls ServeBatchJobs); none: every job runs here.
  std::vector<std::string> workerArgs;
  // Windows: what a worker is sent for job i, for its ServeBatchJobs; ""
  // when job i runs here.
  std::function<std::string(size_t)> describe;
  // Job i is running (in a worker, or about to run here).
  std::function<void(size_t)> started;
  // Job i ended: its result text when it is done.
  std::function<void(size_t, const std::string& result, JobEnd end)> finished;
  // A worker still on one job after this many seconds is stopped; 0: never.
  double secondsPerJob = 0;
  // The work of job i compared with the others' (its file's size): the
  // heaviest are sent first, so that the batch does not end with one worker
  // on a large file while the others wait. None: in their order.
  std::function<uint64_t(size_t)> weight;
};

// Workers started before their batch, while the caller still makes its list
// of jobs: a worker process of the Windows host takes a while to start
// (under Wine about a tenth of a second), and these start side by side.
// RunBatch takes those it needs; the others are told to end. On Linux, where
// a worker forks in an instant once the jobs are known, none is started.
class EarlyWorkers {
 public:
  EarlyWorkers();
  ~EarlyWorkers();
  EarlyWorkers(const EarlyWorkers&) = delete;
  EarlyWorkers& operator=(const EarlyWorkers&) = delete;

  // Starts `count` workers with BatchJobs::workerArgs `args`; returns at once.
  void Start(const std::vector<std::string>& args, unsigned count);

  struct State;
  std::unique_ptr<State> state;
};

// Runs every job on at most `workers` workers at once (a worker for each
// job at most), and returns when all ended. Workers of `early` started
// with the jobs' workerArgs are taken first.
void RunBatch(const BatchJobs& jobs, unsigned workers, EarlyWorkers* early = nullptr);

// A worker of the Windows host: runs each description read from standard
// input through `run` and writes its result to standard output, until the
// input ends. Returns the exit code.
int ServeBatchJobs(const std::function<std::string(const std::string&)>& run);

// The threads each of `workers` workers gives the PNG encoder, so that the
// batch as a whole keeps to one a core: the cores shared out, at least one.
unsigned EncoderThreadsPerWorker(unsigned workers);

}  // namespace fiohost
