// The jobs a study shares its runs among (--jobs N), and the workers that
// carry them out. A worker owns everything its runs change (its copy of the
// case, its engine); what the workers share is only read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace studies {

inline constexpr std::size_t kMaxJobs = 1024;
// Workers beyond one per core only wait for a core, and a study's writer
// then waits longer for its turn: a study never starts more, whatever
// --jobs asks.
inline constexpr std::size_t kWorkersPerCore = 1;

// The cores this process may run on: std::thread::hardware_concurrency,
// bounded by the CPU affinity mask; from 1 to kMaxJobs.
std::size_t AvailableCores();

// The bytes of memory this process may still take: the least of the
// machine's available memory, the room left under its address-space and
// data limits (RLIMIT_AS, RLIMIT_DATA) and under its control group's
// memory limit; nothing when none of them can be read.
std::optional<std::size_t> AvailableMemory();

// Calls `work(worker)` for each worker from 0 to `workers` - 1, each on a
// thread of its own (worker 0 on the caller's), and returns when all have
// ended. A thread that cannot be started (the system's limit of threads)
// leaves its worker and those after it out: the workers that did start
// carry on, and the number of them is returned (at least 1, the caller's).
// An exception of a worker is thrown again once all have ended (the one of
// the lowest worker when several throw).
std::size_t RunWorkers(std::size_t workers, const std::function<void(std::size_t worker)>& work);

// Tasks 0 to `tasks` - 1 shared among up to `workers` workers: each worker
// takes the lowest task not yet taken and calls `work(worker, task)`. Once a
// task throws, no further task is taken; the exception is thrown again when
// the workers have ended.
void ForEachTask(std::size_t workers, std::size_t tasks,
                 const std::function<void(std::size_t worker, std::size_t task)>& work);

// Tasks 0 to `tasks` - 1 made by up to `workers` workers, the caller's
// thread among them, and taken in order on the caller's thread: task n is
// made by `make(worker, n, slot)` into slot n % `slots` of the caller's
// buffers, and handed to `take(n, slot)` once every task before it was.
// A task is begun only when its slot is free, the take of the task before
// in it returned, so that at most `slots` tasks are made ahead of the
// take; a worker held up holds up the others only once they are that far
// ahead. The caller makes the next task itself whenever the one it is to
// take is not made yet, so the work goes on with however many workers the
// system let start, the caller's alone included. A take that returns false
// ends the work: no further task is begun, and the workers end with the
// task they are making. An exception of make or take ends the work the same
// way and is thrown again once the workers have ended. Returns the tasks
// taken.
std::size_t ForEachTaskInOrder(
    std::size_t workers, std::size_t tasks, std::size_t slots,
    const std::function<void(std::size_t worker, std::size_t task, std::size_t slot)>& make,
    const std::function<bool(std::size_t task, std::size_t slot)>& take);

// The workers of `jobs` jobs for `work` units of work (runs, tasks) when a
// worker is worth its start only for `least` units or more: from 1 to `jobs`,
// and no more than kWorkersPerCore per core available.
std::size_t WorkersFor(std::size_t jobs, std::size_t work, std::size_t least = 1);

// The first time, since the process started, that RunWorkers could not
// start every thread it was asked for: how many workers it wanted, how many
// ran, and the errno of the failed start.
struct ThreadShortfall {
  std::size_t wanted = 0;
  std::size_t started = 0;
  int error = 0;
};
std::optional<ThreadShortfall> FirstThreadShortfall();

// Seams for the tests of the workers; the program leaves them alone.
namespace test_hooks {

// From now on, RunWorkers starts at most `threads` threads besides the
// caller's, as if the system refused the rest; std::nullopt lifts the limit.
// Either way the shortfall recorded so far is forgotten.
void LimitThreadStarts(std::optional<std::size_t> threads);

}  // namespace test_hooks

}  // namespace studies
