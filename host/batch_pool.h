// Runs the jobs of a batch, each in a child process of its own, a few at a
// time: the module and the host keep state per process, and a job that
// crashes its process fails alone. Linux forks; Windows starts this program
// again with the job's arguments.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fiohost {

struct BatchJobs {
  size_t count = 0;
  // Runs job i here and returns its result as text (in a forked child, or
  // in this process when no child can take it).
  std::function<std::string(size_t)> run;
  // Windows: the arguments after the program's path that make a child run
  // job i and print its result on standard output; none: job i runs here.
  std::function<std::vector<std::string>(size_t)> childArgs;
  // Job i is running (in a child, or about to run here).
  std::function<void(size_t)> started;
  // Job i ended: its result text, or crashed when its process did not end
  // normally.
  std::function<void(size_t, const std::string& result, bool crashed)> finished;
};

// Runs every job, at most workers at once, and returns when all ended.
void RunBatch(const BatchJobs& jobs, unsigned workers);

}  // namespace fiohost
