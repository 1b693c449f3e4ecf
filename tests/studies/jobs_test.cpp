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
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using studies::AvailableCores;
using studies::ForEachTask;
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

}  // namespace
