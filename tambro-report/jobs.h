// The jobs a study shares its runs among (--jobs N), and the workers that
// carry them out. A worker owns everything its runs change (its copy of the
// case, its engine); what the workers share is only read.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tambro_report {

inline constexpr std::size_t kMaxJobs = 1024;

// The cores this process may run on: std::thread::hardware_concurrency,
// bounded by the CPU affinity mask; from 1 to kMaxJobs.
std::size_t AvailableCores();

// --jobs N: a whole number from 1 to kMaxJobs. Throws UsageError.
std::size_t ParseJobs(std::string_view text);

// Calls `work(worker)` for each worker from 0 to `workers` - 1, each on a
// thread of its own (worker 0 on the caller's), and returns when all have
// ended. An exception of a worker is thrown again then (the one of the
// lowest worker when several throw).
void RunWorkers(std::size_t workers, const std::function<void(std::size_t worker)>& work);

// Tasks 0 to `tasks` - 1 shared among up to `workers` workers: each worker
// takes the lowest task not yet taken and calls `work(worker, task)`. Once a
// task throws, no further task is taken; the exception is thrown again when
// the workers have ended.
void ForEachTask(std::size_t workers, std::size_t tasks,
                 const std::function<void(std::size_t worker, std::size_t task)>& work);

// The workers of `jobs` jobs for `work` units of work (runs, tasks) when a
// worker is worth its start only for `least` units or more: from 1 to `jobs`.
std::size_t WorkersFor(std::size_t jobs, std::size_t work, std::size_t least = 1);

}  // namespace tambro_report
