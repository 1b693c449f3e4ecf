/*
 * Turns a job count into threads and shares work among them. ForEachTask asks WorkersFor for a
 * count that suits the work and the cores, then has RunWorkers start that many threads, which draw
 * task numbers from one shared counter. When the system refuses a thread, the work goes on with
 * those already started, so ForEachTask still covers its tasks, while a direct caller of
 * RunWorkers gets fewer calls of `work`. The first refusal is kept for the whole process, under a
 * mutex, until FirstThreadShortfall is asked.
 */
#include "tambro-report/jobs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "format/number_text.h"
#include "format/shown_text.h"
#include "tambro-report/overrides.h"

namespace tambro_report {

std::size_t AvailableCores() {
  std::size_t cores = std::thread::hardware_concurrency();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // hardware_concurrency may be 0 for "unknown"; the mask then decides alone. With 16 cores and a
  // mask of 4, the answer is 4.
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&mask));
    if (allowed > 0 && (cores == 0 || allowed < cores)) cores = allowed;
  }
  return std::clamp<std::size_t>(cores, 1, kMaxJobs);
}

std::size_t ParseJobs(std::string_view text) {
  const std::optional<std::uint64_t> jobs = format::ParseDecimalWhole(text, kMaxJobs);
  if (!jobs || *jobs < 1) {
    throw UsageError("--jobs " + format::ShownText(text) + ": N must be a whole number from 1 to " +
                     std::to_string(kMaxJobs));
  }
  return static_cast<std::size_t>(*jobs);
}

namespace {

std::mutex g_shortfall_mutex;
std::optional<ThreadShortfall> g_shortfall;
std::atomic<std::size_t> g_thread_start_limit{std::numeric_limits<std::size_t>::max()};

void RecordShortfall(std::size_t wanted, std::size_t started, int error) {
  const std::lock_guard lock(g_shortfall_mutex);
  if (!g_shortfall) g_shortfall = ThreadShortfall{wanted, started, error};
}

}  // namespace

std::size_t RunWorkers(std::size_t workers, const std::function<void(std::size_t worker)>& work) {
  if (workers <= 1) {
    work(0);
    return 1;
  }
  // One slot per worker, so storing an exception needs no lock; the slots are read only after the
  // join.
  std::vector<std::exception_ptr> errors(workers);
  const auto run = [&work, &errors](std::size_t w) {
    try {
      work(w);
    } catch (...) {
      errors[w] = std::current_exception();
    }
  };
  std::size_t started = 1;  // worker 0 is the caller's thread
  {
    // Leaving this scope joins the threads, which use `work` and `errors` by reference.
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    const std::size_t limit = g_thread_start_limit.load();
    for (std::size_t w = 1; w < workers; ++w) {
      try {
        // Takes the same path as a real refusal: with 5 workers and a limit of 2, workers 1 and 2
        // start, and w = 3 is also the count running, the caller's thread included.
        if (w > limit) throw std::system_error(EAGAIN, std::generic_category());
        threads.emplace_back(run, w);
      } catch (const std::system_error& e) {
        RecordShortfall(workers, w, e.code().value());
        break;
      }
      ++started;
    }
    run(0);
  }  // joined
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return started;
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
        // Set before the rethrow, so the other workers stop after the task they are on.
        failed = true;
        throw;
      }
    }
  });
}

std::size_t WorkersFor(std::size_t jobs, std::size_t work, std::size_t least) {
  // 10 units at `least` 4 make 2 workers, if jobs and cores allow; 3 units make 0, raised to 1.
  const std::size_t most = std::min(jobs, kWorkersPerCore * AvailableCores());
  return std::clamp<std::size_t>(work / std::max<std::size_t>(least, 1), 1,
                                 std::max<std::size_t>(most, 1));
}

std::optional<ThreadShortfall> FirstThreadShortfall() {
  const std::lock_guard lock(g_shortfall_mutex);
  return g_shortfall;
}

namespace test_hooks {

void LimitThreadStarts(std::optional<std::size_t> threads) {
  g_thread_start_limit = threads.value_or(std::numeric_limits<std::size_t>::max());
  const std::lock_guard lock(g_shortfall_mutex);
  g_shortfall.reset();
}

}  // namespace test_hooks

}  // namespace tambro_report
