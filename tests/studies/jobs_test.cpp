// The jobs of a study: the cores a process may use, and the tasks shared
// out among workers.
#include "studies/jobs.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using studies::AvailableCores;
using studies::ForEachTask;
using studies::ForEachTaskInOrder;
using studies::RunWorkers;

// The cores this thread may run on, restored when it goes.
class AffinityRestored {
 public:
  AffinityRestored() { ::sched_getaffinity(0, sizeof saved_, &saved_); }
  ~AffinityRestored() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t& saved() const { return saved_; }

 private:
  cpu_set_t saved_;
};

TEST(Jobs, TheCoresAvailableAreThoseOfTheAffinityMask) {
  const AffinityRestored restored;
  const std::size_t allowed = static_cast<std::size_t>(CPU_COUNT(&restored.saved()));
  EXPECT_EQ(AvailableCores(), std::min<std::size_t>(allowed, std::thread::hardware_concurrency()));
  // One, then two of the cores allowed.
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  std::size_t chosen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &restored.saved())) continue;
    CPU_SET(cpu, &fewer);
    ++chosen;
    ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(AvailableCores(), chosen);
  }
}

TEST(Jobs, EachTaskRunsOnceOnAWorkerOfItsOwn) {
  for (std::size_t jobs : {1, 2, 7}) {
    SCOPED_TRACE(jobs);
    constexpr std::size_t kTasks = 500;
    std::vector<std::atomic<int>> runs(kTasks);
    // What each worker has running: never two tasks at once.
    std::vector<std::atomic<int>> busy(jobs);
    std::atomic<bool> overlapped{false};
    ForEachTask(jobs, kTasks, [&](std::size_t worker, std::size_t task) {
      ASSERT_LT(worker, jobs);
      if (busy[worker].fetch_add(1) != 0) overlapped = true;
      ++runs[task];
      busy[worker].fetch_sub(1);
    });
    for (std::size_t t = 0; t < kTasks; ++t) EXPECT_EQ(runs[t].load(), 1) << t;
    EXPECT_FALSE(overlapped);
  }
}

TEST(Jobs, ATaskThatThrowsStopsTheRestAndItsErrorComesBack) {
  constexpr std::size_t kTasks = 10'000'000;
  for (std::size_t jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    std::atomic<std::size_t> ran{0};
    EXPECT_THROW(ForEachTask(jobs, kTasks,
                             [&](std::size_t, std::size_t task) {
                               ++ran;
                               if (task == 10) throw std::runtime_error("task 10");
                             }),
                 std::runtime_error);
    // One job stops at once; the others of several finish what they hold.
    if (jobs == 1) {
      EXPECT_EQ(ran.load(), 11u);
    }
    EXPECT_LT(ran.load(), kTasks);
  }
}

// The memory a study may take is bounded by the process's own limits too:
// in a child whose data limit leaves 64 MiB above what it holds, no more.
TEST(Jobs, TheMemoryAvailableIsWithinTheProcessLimits) {
  const std::optional<std::size_t> machine = studies::AvailableMemory();
  ASSERT_TRUE(machine.has_value());
  EXPECT_GT(*machine, 0u);
  constexpr std::size_t kRoom = std::size_t{64} << 20;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages[6] = {};
    for (std::size_t& p : pages) statm >> p;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{pages[5] * page + kRoom, pages[5] * page + kRoom};
    std::size_t room = 0;
    if (::setrlimit(RLIMIT_DATA, &limit) == 0) room = studies::AvailableMemory().value_or(0);
    ::write(out[1], &room, sizeof room);
    ::_exit(0);
  }
  ::close(out[1]);
  std::size_t room = 0;
  EXPECT_EQ(::read(out[0], &room, sizeof room), static_cast<ssize_t>(sizeof room));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_GT(room, kRoom / 2);
  EXPECT_LE(room, kRoom);
}

// Threads the system refuses to start leave their work to the workers that
// did start, the caller's thread at least; the first shortfall is kept.
TEST(Jobs, WorkersThatCannotStartLeaveTheirTasksToTheOthers) {
  for (std::size_t limit : {0, 1, 3}) {
    SCOPED_TRACE(limit);
    studies::test_hooks::LimitThreadStarts(limit);
    std::atomic<std::size_t> ran{0};
    EXPECT_EQ(RunWorkers(8, [&](std::size_t) { ++ran; }), limit + 1);
    EXPECT_EQ(ran.load(), limit + 1);
    constexpr std::size_t kTasks = 300;
    std::vector<std::atomic<int>> runs(kTasks);
    ForEachTask(8, kTasks, [&](std::size_t worker, std::size_t task) {
      EXPECT_LE(worker, limit);
      ++runs[task];
    });
    for (std::size_t t = 0; t < kTasks; ++t) EXPECT_EQ(runs[t].load(), 1) << t;
    const std::optional<studies::ThreadShortfall> shortfall = studies::FirstThreadShortfall();
    ASSERT_TRUE(shortfall.has_value());
    EXPECT_EQ(shortfall->wanted, 8u);
    EXPECT_EQ(shortfall->started, limit + 1);
    EXPECT_EQ(shortfall->error, EAGAIN);
  }
  studies::test_hooks::LimitThreadStarts(std::nullopt);
  EXPECT_FALSE(studies::FirstThreadShortfall().has_value());
}

// --jobs 1024 on one or two cores: the threads that wait for a core only
// cost, so no more than a few per core start.
TEST(Jobs, NoMoreWorkersStartThanAFewPerCore) {
  const AffinityRestored restored;
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  std::size_t cores = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && cores < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &restored.saved())) continue;
    CPU_SET(cpu, &fewer);
    ++cores;
    ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
    std::mutex mutex;
    std::set<std::size_t> workers;
    ForEachTask(studies::kMaxJobs, 100'000, [&](std::size_t worker, std::size_t) {
      const std::lock_guard lock(mutex);
      workers.insert(worker);
    });
    EXPECT_LE(workers.size(), studies::kWorkersPerCore * cores);
    EXPECT_LE(*workers.rbegin() + 1, studies::kWorkersPerCore * cores);
  }
}

// Tasks made in parallel and taken in order: each task once, every one in
// its order, none made into a slot whose task was not taken yet, and the
// work goes on with however many threads the system let start.
TEST(Jobs, TasksInOrderAreEachMadeOnceAndTakenInOrder) {
  constexpr std::size_t kTasks = 2000;
  const std::pair<std::size_t, std::optional<std::size_t>> shares[] = {
      {1, std::nullopt}, {2, std::nullopt}, {7, std::nullopt}, {15, std::nullopt}, {7, 0}, {7, 2}};
  for (const auto& [jobs, threads] : shares) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs, threads " << threads.value_or(99));
    studies::test_hooks::LimitThreadStarts(threads);
    const std::size_t slots = 3 * jobs;
    std::vector<std::atomic<int>> made(kTasks);
    std::vector<std::size_t> in_slot(slots, kTasks);  // the task made in each slot, not yet taken
    std::vector<std::atomic<bool>> busy(slots);
    std::atomic<bool> overwritten{false};
    std::vector<std::size_t> taken;
    const std::size_t count = ForEachTaskInOrder(
        jobs, kTasks, slots,
        [&](std::size_t worker, std::size_t task, std::size_t slot) {
          EXPECT_LT(worker, jobs);
          if (slot != task % slots || busy[slot].exchange(true)) overwritten = true;
          ++made[task];
          in_slot[slot] = task;
        },
        [&](std::size_t task, std::size_t slot) {
          EXPECT_EQ(in_slot[slot], task);
          taken.push_back(task);
          busy[slot] = false;
          return true;
        });
    studies::test_hooks::LimitThreadStarts(std::nullopt);
    EXPECT_EQ(count, kTasks);
    EXPECT_FALSE(overwritten);
    ASSERT_EQ(taken.size(), kTasks);
    for (std::size_t t = 0; t < kTasks; ++t) {
      EXPECT_EQ(taken[t], t);
      EXPECT_EQ(made[t].load(), 1) << t;
    }
  }
}

// A take that returns false, or throws, ends the work: no task is begun
// after it beyond those its slots had room for; a make that throws ends it
// too, and the error comes back.
TEST(Jobs, TasksInOrderEndAtTheTakeThatSaysSoOrAtAnError) {
  constexpr std::size_t kTasks = 1'000'000;
  for (const std::size_t jobs : {1, 4}) {
    for (const char* end : {"false", "take throws", "make throws"}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, " << end);
      const std::size_t slots = 3 * jobs;
      std::atomic<std::size_t> made{0};
      std::size_t taken = 0, count = 0;
      const auto run = [&] {
        count = ForEachTaskInOrder(
            jobs, kTasks, slots,
            [&](std::size_t, std::size_t task, std::size_t) {
              ++made;
              if (task == 5 && std::string(end) == "make throws") throw std::runtime_error("make");
            },
            [&](std::size_t task, std::size_t) {
              ++taken;
              if (task < 2) return true;
              if (std::string(end) == "take throws") throw std::runtime_error("take");
              return std::string(end) != "false";
            });
      };
      if (std::string(end) == "false") {
        run();
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(taken, 3u);
      } else {
        EXPECT_THROW(run(), std::runtime_error);
      }
      // Task n is begun only once n - slots was taken: here at most 2,
      // 3 (once the last take returned) and 5 of them.
      const std::size_t most = std::string(end) == "make throws"   ? 5
                               : std::string(end) == "take throws" ? 2
                                                                   : 3;
      EXPECT_LE(made.load(), most + slots);
    }
  }
}

// A task held up (its worker descheduled, say) holds up nobody until the
// others are a whole ring of slots ahead: while task 0 waits, the other
// workers go on to make every task that has room.
TEST(Jobs, ATaskHeldUpKeepsNoOtherWorkerWaitingUntilTheSlotsAreFull) {
  constexpr std::size_t kJobs = 4, kSlots = 3 * kJobs, kTasks = 200;
  std::mutex mutex;
  std::condition_variable more;
  std::size_t made_while_held = 0;
  bool reached = false;
  ForEachTaskInOrder(
      kJobs, kTasks, kSlots,
      [&](std::size_t, std::size_t task, std::size_t) {
        std::unique_lock lock(mutex);
        if (task == 0) {
          // Every other task with room: slots 1 to kSlots - 1.
          reached = more.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return made_while_held == kSlots - 1; });
          return;
        }
        ++made_while_held;
        more.notify_all();
      },
      [&](std::size_t, std::size_t) { return true; });
  EXPECT_TRUE(reached) << "made while task 0 was held: " << made_while_held;
}

}  // namespace
