/*
 * Decides how many threads and how much memory a study may use, and shares tasks out among
 * threads. RunWorkers is the base: the caller's thread acts as worker 0, the other workers get
 * threads of their own, and all are joined before the first stored exception is rethrown.
 * ForEachTask lets workers draw task numbers from a shared counter, in no fixed order of
 * completion. ForEachTaskInOrder instead passes results through a ring of slots guarded by one
 * mutex, so that the caller's thread takes them in task order while the others make tasks ahead.
 */
#include "studies/jobs.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "studies/overrides.h"

namespace studies {

std::size_t AvailableCores() {
  std::size_t cores = std::thread::hardware_concurrency();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // The affinity mask can allow fewer cores than the machine has: 16 cores with 4 in the mask give
  // 4. If the call fails, the hardware count stands, and a count of 0 (unknown) becomes 1 in the
  // clamp.
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&mask));
    if (allowed > 0 && (cores == 0 || allowed < cores)) cores = allowed;
  }
  return std::clamp<std::size_t>(cores, 1, kMaxJobs);
}

namespace {

// The first whole number in the file at `path` after `key` ("" for the
// start), or nothing.
std::optional<std::size_t> NumberInFile(const std::string& path, const std::string& key = "") {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t digits = text.find_first_of("0123456789", at + key.size());
  // Only blanks may stand between the key and the number, so a digit further on in the file is not
  // taken for the value; a file holding "max" gives nothing.
  if (digits == std::string::npos || text.find_first_not_of(" \t", at + key.size()) != digits) {
    return std::nullopt;
  }
  return std::strtoull(text.c_str() + digits, nullptr, 10);
}

// The room under the limit in `limit_file` of the control group whose
// usage is in `usage_file`.
std::optional<std::size_t> GroupRoom(const std::string& limit_file, const std::string& usage_file) {
  const std::optional<std::size_t> limit = NumberInFile(limit_file);
  const std::optional<std::size_t> used = NumberInFile(usage_file);
  if (!limit || !used) return std::nullopt;  // "max": no limit
  // Usage can exceed the limit, and the unsigned difference would then wrap to a huge room.
  return *limit > *used ? *limit - *used : 0;
}

}  // namespace

// Gives the smallest of the bounds that can be read, in bytes; a source that is absent or sets no
// limit leaves the result as it is, and nothing is returned when none applies.
std::optional<std::size_t> AvailableMemory() {
  std::optional<std::size_t> room;
  const auto take = [&room](std::optional<std::size_t> bytes) {
    if (bytes && (!room || *bytes < *room)) room = bytes;
  };
  if (const std::optional<std::size_t> kb = NumberInFile("/proc/meminfo", "MemAvailable:")) {
    take(*kb * 1024);
  }
  // /proc/self/statm: the pages of the whole address space, then of the
  // resident set, shared, text, library and data (with the stack).
  std::ifstream statm("/proc/self/statm");
  std::size_t size_pages = 0, resident = 0, shared = 0, text = 0, lib = 0, data_pages = 0;
  if (statm >> size_pages >> resident >> shared >> text >> lib >> data_pages) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const auto& [resource, used] :
         {std::pair{RLIMIT_AS, size_pages * page}, std::pair{RLIMIT_DATA, data_pages * page}}) {
      rlimit limit{};
      if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        take(limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur) - used : 0);
      }
    }
  }
  // The control group: "0::PATH" under version 2, "N:memory:PATH" under 1.
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (line.starts_with("0::")) {
      const std::string dir = "/sys/fs/cgroup" + line.substr(3);
      take(GroupRoom(dir + "/memory.max", dir + "/memory.current"));
    } else if (const std::size_t at = line.find(":memory:"); at != std::string::npos) {
      const std::string dir = "/sys/fs/cgroup/memory" + line.substr(at + 8);
      take(GroupRoom(dir + "/memory.limit_in_bytes", dir + "/memory.usage_in_bytes"));
    }
  }
  return room;
}

namespace {

std::mutex g_shortfall_mutex;
std::optional<ThreadShortfall> g_shortfall;
std::atomic<std::size_t> g_thread_start_limit{std::numeric_limits<std::size_t>::max()};

void RecordShortfall(std::size_t wanted, std::size_t started, int error) {
  const std::lock_guard lock(g_shortfall_mutex);
  // Only the first shortfall is kept; later ones do not overwrite it until the test hook clears
  // it.
  if (!g_shortfall) g_shortfall = ThreadShortfall{wanted, started, error};
}

}  // namespace

std::size_t RunWorkers(std::size_t workers, const std::function<void(std::size_t worker)>& work) {
  if (workers <= 1) {
    work(0);
    return 1;
  }
  // One place per worker, so each thread writes only its own and needs no lock; they are read
  // after the join.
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
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    const std::size_t limit = g_thread_start_limit.load();
    for (std::size_t w = 1; w < workers; ++w) {
      try {
        // Takes the same path as a thread the system refuses, so a limit of 2 with 4 workers
        // starts workers 1 and 2 and records 4 wanted, 3 started.
        if (w > limit) throw std::system_error(EAGAIN, std::generic_category());
        threads.emplace_back(run, w);
      } catch (const std::system_error& e) {
        RecordShortfall(workers, w, e.code().value());
        // The work goes on with the workers already running, so `work` must not count on each
        // worker number being called.
        break;
      }
      ++started;
    }
    run(0);
  }  // joined
  // The lowest worker number decides which exception the caller sees, not the time it was thrown.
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
        // The other workers finish the task in hand and then begin no more; the rethrow hands the
        // exception to RunWorkers.
        failed = true;
        throw;
      }
    }
  });
}

namespace {

// The state of ForEachTaskInOrder that its threads share.
class InOrder {
 public:
  using Make = std::function<void(std::size_t worker, std::size_t task, std::size_t slot)>;
  using Take = std::function<bool(std::size_t task, std::size_t slot)>;

  InOrder(std::size_t tasks, std::size_t slots, const Make& make, const Take& take)
      : tasks_(tasks), made_(slots, false), make_(make), take_(take) {}

  // The caller's part: every task in order, making those nobody has begun.
  std::size_t TakeAll() {
    try {
      TakeInOrder();
    } catch (...) {
      StopAll();
      throw;
    }
    StopAll();  // the workers waiting for room go
    return taken_;
  }

  // A worker's part: the next task whose slot is free, until none is left.
  void MakeAll(std::size_t worker) {
    try {
      for (;;) {
        std::size_t task = 0;
        {
          std::unique_lock lock(mutex_);
          // Waiting here keeps workers at most a ring's length ahead of the taker.
          room_.wait(lock, [&] { return stop_ || next_ >= tasks_ || CanBegin(); });
          if (stop_ || next_ >= tasks_) return;
          task = next_++;
        }
        MakeTask(worker, task);
      }
    } catch (...) {
      // Without this the taker could wait forever for the task that failed.
      StopAll();
      throw;
    }
  }

 private:
  std::size_t SlotOf(std::size_t task) const { return task % made_.size(); }

  // Whether task next_ may be begun: the task before in its slot was taken.
  // Under mutex_.
  bool CanBegin() const { return next_ < tasks_ && next_ < taken_ + made_.size(); }

  void MakeTask(std::size_t worker, std::size_t task) {
    // Runs outside the mutex, so that tasks are made in parallel; the slot belongs to this task
    // until it is taken.
    make_(worker, task, SlotOf(task));
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      // Needs the mutex even for different slots, as a vector<bool> packs several flags into one
      // word.
      made_[SlotOf(task)] = true;
      wake = taker_waits_ && task == taken_;
    }
    if (wake) made_cv_.notify_one();
  }

  void TakeInOrder() {
    for (std::size_t task = 0; task < tasks_; ++task) {
      const std::size_t slot = SlotOf(task);
      for (;;) {
        std::size_t mine = 0;
        {
          std::unique_lock lock(mutex_);
          if (stop_) return;
          if (made_[slot]) break;
          // The awaited task has then been begun by another worker, so the wait ends when it is
          // made or the work stops.
          if (!CanBegin()) {
            // Every task with room is under way: wait for this one.
            taker_waits_ = true;
            made_cv_.wait(lock, [&] { return stop_ || made_[slot]; });
            taker_waits_ = false;
            continue;
          }
          mine = next_++;
        }
        // The taker makes tasks itself rather than idle, so the work completes even if no other
        // thread could be started.
        MakeTask(0, mine);
      }
      const bool more = take_(task, slot);
      {
        const std::lock_guard lock(mutex_);
        made_[slot] = false;
        // Set after take_ has returned, as this is what lets a worker reuse the slot. A task whose
        // take returns false is counted too.
        taken_ = task + 1;
      }
      if (!more) return;
      room_.notify_one();  // room for one more task
    }
  }

  void StopAll() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    made_cv_.notify_all();
    room_.notify_all();
  }

  const std::size_t tasks_;
  std::mutex mutex_;
  std::condition_variable made_cv_, room_;
  std::vector<bool> made_;  // slot s: its task made and not yet taken
  std::size_t next_ = 0;    // the next task to begin
  std::size_t taken_ = 0;   // tasks taken
  bool taker_waits_ = false;
  bool stop_ = false;  // every task taken, the take ended the work, or a task failed
  const Make& make_;
  const Take& take_;
};

}  // namespace

std::size_t ForEachTaskInOrder(
    std::size_t workers, std::size_t tasks, std::size_t slots,
    const std::function<void(std::size_t worker, std::size_t task, std::size_t slot)>& make,
    const std::function<bool(std::size_t task, std::size_t slot)>& take) {
  // At least one slot, as SlotOf divides by their number.
  InOrder work(tasks, std::max<std::size_t>(slots, 1), make, take);
  std::size_t taken = 0;
  RunWorkers(std::max<std::size_t>(workers, 1), [&](std::size_t worker) {
    if (worker == 0) {
      taken = work.TakeAll();
    } else {
      work.MakeAll(worker);
    }
  });
  return taken;
}

std::size_t WorkersFor(std::size_t jobs, std::size_t work, std::size_t least) {
  const std::size_t most = std::min(jobs, kWorkersPerCore * AvailableCores());
  // One worker for each full `least` of work: 10 with a `least` of 4 asks for 2 workers, and 3
  // rounds down to 0 and is raised to 1.
  return std::clamp<std::size_t>(work / std::max<std::size_t>(least, 1), 1,
                                 std::max<std::size_t>(most, 1));
}

std::optional<ThreadShortfall> FirstThreadShortfall() {
  const std::lock_guard lock(g_shortfall_mutex);
  return g_shortfall;
}

namespace test_hooks {

void LimitThreadStarts(std::optional<std::size_t> threads) {
  // Counts threads besides the caller's; no value lifts the limit.
  g_thread_start_limit = threads.value_or(std::numeric_limits<std::size_t>::max());
  const std::lock_guard lock(g_shortfall_mutex);
  g_shortfall.reset();
}

}  // namespace test_hooks

}  // namespace studies
