#include "tambro-report/jobs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "format/shown_text.h"
#include "tambro-report/overrides.h"

namespace tambro_report {

std::size_t AvailableCores() {
  std::size_t cores = std::thread::hardware_concurrency();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&mask));
    if (allowed > 0 && (cores == 0 || allowed < cores)) cores = allowed;
  }
  return std::clamp<std::size_t>(cores, 1, kMaxJobs);
}

std::size_t ParseJobs(std::string_view text) {
  const std::string error = "--jobs " + format::ShownText(text) +
                            ": N must be a whole number from 1 to " + std::to_string(kMaxJobs);
  // Digits only: no sign, blank or exponent; more than four of them is
  // beyond kMaxJobs whatever they are.
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    throw UsageError(error);
  }
  std::size_t jobs = 0;
  for (char ch : text) jobs = jobs * 10 + static_cast<std::size_t>(ch - '0');
  if (jobs < 1 || jobs > kMaxJobs) throw UsageError(error);
  return jobs;
}

void RunWorkers(std::size_t workers, const std::function<void(std::size_t worker)>& work) {
  if (workers <= 1) {
    work(0);
    return;
  }
  std::vector<std::exception_ptr> errors(workers);
  const auto run = [&work, &errors](std::size_t w) {
    try {
      work(w);
    } catch (...) {
      errors[w] = std::current_exception();
    }
  };
  {
    // Worker 0 is the caller's thread.
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
  }  // joined
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

void ForEachTask(std::size_t workers, std::size_t tasks,
                 const std::function<void(std::size_t worker, std::size_t task)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  RunWorkers(WorkersFor(workers, tasks), [&](std::size_t worker) {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
      if (task >= tasks) return;
      try {
        work(worker, task);
      } catch (...) {
        failed = true;
        throw;
      }
    }
  });
}

std::size_t WorkersFor(std::size_t jobs, std::size_t work, std::size_t least) {
  return std::clamp<std::size_t>(work / std::max<std::size_t>(least, 1), 1,
                                 std::max<std::size_t>(jobs, 1));
}

}  // namespace tambro_report
