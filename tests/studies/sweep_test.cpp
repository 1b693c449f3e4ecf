// The sweep as ordered chunks of rows: with any number of jobs, every chunk
// comes in order with the rows one job makes, no chunk is made over one not
// yet taken, and the consumer can end the sweep at once.
#include "studies/sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "studies/jobs.h"
#include "tests/studies/study_test_support.h"

namespace {

using casedata::Case;

std::vector<const studies::ResultName*> SomeResults() {
  return {studies::FindResult("moisture_OUT_3"), studies::FindResult("exhaust_O2_pct_1"),
          studies::FindResult("cooling_load_1")};
}

// Every row of a sweep, as one job makes them.
struct Rows {
  std::vector<float> inputs, values;
  std::vector<studies::RunOutcome> outcomes;
};

class KeepEveryRow : public studies::SweepConsumer {
 public:
  bool Take(const studies::SweepChunk& chunk) override {
    rows.inputs.insert(rows.inputs.end(), chunk.inputs.begin(), chunk.inputs.end());
    rows.values.insert(rows.values.end(), chunk.values.begin(), chunk.values.end());
    rows.outcomes.insert(rows.outcomes.end(), chunk.outcomes.begin(), chunk.outcomes.end());
    return true;
  }
  Rows rows;
};

// Checks each chunk as it comes against the rows of one job, and ends the
// sweep at the first fault, so that a fault shows at once: a chunk out of
// order, a slot made again before its chunk was taken, rows not those of
// their runs.
class CheckEachChunk : public studies::SweepConsumer {
 public:
  explicit CheckEachChunk(const Rows& expected) : expected_(expected) {}

  void Start(std::size_t slots) override {
    slots_ = slots;
    in_use_ = std::make_unique<std::atomic<bool>[]>(slots);
  }
  void Made(const studies::SweepChunk& chunk) override {
    if (chunk.slot >= slots_ || in_use_[chunk.slot].exchange(true)) overwritten_ = true;
  }
  bool Take(const studies::SweepChunk& chunk) override {
    fault = Check(chunk);
    if (chunk.slot < slots_) in_use_[chunk.slot] = false;
    next_ += chunk.size();
    return fault.empty();
  }

  std::size_t slots() const { return slots_; }
  std::string fault;

 private:
  std::string Check(const studies::SweepChunk& chunk) const {
    const std::string at = "the chunk from run " + std::to_string(chunk.first);
    if (overwritten_) return at + ": a slot was made again before it was taken";
    if (chunk.first != next_) return at + " came after the runs to " + std::to_string(next_);
    const std::size_t rows = chunk.size(), nr = chunk.results;
    if (rows == 0 || chunk.first + rows > expected_.inputs.size() ||
        chunk.values.size() != rows * nr || chunk.outcomes.size() != rows) {
      return at + ": " + std::to_string(rows) + " rows, sized wrong";
    }
    std::size_t stopped = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t run = chunk.first + i;
      const bool same = std::memcmp(&chunk.inputs[i], &expected_.inputs[run], sizeof(float)) == 0 &&
                        std::memcmp(chunk.Results(i).data(), &expected_.values[run * nr],
                                    nr * sizeof(float)) == 0 &&
                        chunk.outcomes[i] == expected_.outcomes[run];
      if (!same) return at + ": run " + std::to_string(run) + " is not the run of one job";
      stopped += chunk.outcomes[i].ran() ? 0 : 1;
    }
    if (stopped != chunk.stopped) return at + ": its count of stopped runs is wrong";
    return "";
  }

  const Rows& expected_;
  std::size_t slots_ = 0;
  std::unique_ptr<std::atomic<bool>[]> in_use_;
  std::atomic<bool> overwritten_ = false;
  std::size_t next_ = 0;
};

// Inside temperatures of compartment 1 from 20 to 110 C: runs stop from
// 100 C on, with the fault and the input to check in their outcome.
TEST(SweepRows, EveryNumberOfJobsHandsOnTheRowsOfOneInOrder) {
  const studies::Sweep sweep = studies::MakeSweep(studies::FindKey("A1"), 20, 110, 0.002);
  ASSERT_EQ(sweep.runs, 45'001u);
  const std::vector<const studies::ResultName*> results = SomeResults();
  studies::Engine engine;

  Case one = study_testing::ExampleCase();
  KeepEveryRow all;
  const studies::SweepSummary one_summary = studies::SweepRows(one, engine, sweep, results, all, 1);
  const Rows& rows = all.rows;
  ASSERT_EQ(rows.inputs.size(), sweep.runs);
  EXPECT_EQ(one_summary.taken, sweep.runs);
  ASSERT_GT(one_summary.stopped, 0u);
  ASSERT_LT(one_summary.stopped, sweep.runs);
  const studies::RunOutcome& last = rows.outcomes.back();
  ASSERT_FALSE(last.ran());
  EXPECT_EQ(last.stopped->hints.front().key, studies::FindKey("A1"));
  EXPECT_TRUE(std::isnan(rows.values.back()));

  // Also with threads the system refuses to start: none, or two.
  const std::pair<std::size_t, std::optional<std::size_t>> shares[] = {
      {2, std::nullopt}, {4, std::nullopt}, {7, std::nullopt}, {15, std::nullopt}, {7, 0}, {7, 2}};
  for (const auto& [jobs, threads] : shares) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs, threads " << threads.value_or(99));
    studies::test_hooks::LimitThreadStarts(threads);
    Case c = study_testing::ExampleCase();
    CheckEachChunk check(rows);
    const studies::SweepSummary summary =
        studies::SweepRows(c, engine, sweep, results, check, jobs);
    studies::test_hooks::LimitThreadStarts(std::nullopt);
    EXPECT_EQ(check.fault, "");
    EXPECT_EQ(summary.taken, sweep.runs);
    EXPECT_EQ(summary.stopped, one_summary.stopped);
    // A few chunks a worker, whatever the length of the sweep.
    EXPECT_LE(check.slots(), 4 * jobs);
    EXPECT_EQ(studies::InputValue(c, sweep.key), studies::InputValue(one, sweep.key));
  }
}

// Ends the sweep at the Take of chunk `last`, or throws there.
class EndAt : public studies::SweepConsumer {
 public:
  EndAt(std::size_t last, bool by_throwing) : last_(last), by_throwing_(by_throwing) {}
  void Start(std::size_t slots) override { slots_ = slots; }
  void Made(const studies::SweepChunk&) override { ++made; }
  bool Take(const studies::SweepChunk& chunk) override {
    rows += chunk.size();
    if (++taken < last_) return true;
    if (by_throwing_) throw std::runtime_error("Disk full");
    return false;
  }
  std::size_t slots() const { return slots_; }
  std::atomic<std::size_t> made = 0;
  std::size_t taken = 0, rows = 0;

 private:
  std::size_t last_;
  bool by_throwing_;
  std::size_t slots_ = 0;
};

// Millions of runs take seconds: a sweep that ends at the third chunk
// makes no more than the chunks already under way.
TEST(SweepRows, TheConsumerEndsTheSweepAtOnce) {
  const studies::Sweep sweep = studies::MakeSweep(studies::FindKey("A1"), 30, 60, 0.000004);
  ASSERT_EQ(sweep.runs, 7'500'001u);
  const std::vector<const studies::ResultName*> results = SomeResults();
  for (const std::size_t jobs : {1, 4}) {
    for (const bool by_throwing : {false, true}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs" << (by_throwing ? ", by throwing" : ""));
      Case c = study_testing::ExampleCase();
      studies::Engine engine;
      EndAt consumer(3, by_throwing);
      studies::SweepSummary summary;
      if (by_throwing) {
        EXPECT_THROW(studies::SweepRows(c, engine, sweep, results, consumer, jobs),
                     std::runtime_error);
      } else {
        summary = studies::SweepRows(c, engine, sweep, results, consumer, jobs);
        EXPECT_EQ(summary.taken, consumer.rows);
        EXPECT_LT(summary.taken, sweep.runs / 100);
      }
      EXPECT_EQ(consumer.taken, 3u);
      EXPECT_LE(consumer.made.load(), 3 + consumer.slots());
    }
  }
}

// Holds up the Made of the sweep's first chunk until every other chunk
// with room in the slots is made, or 20 seconds have gone.
class HoldTheFirstChunk : public studies::SweepConsumer {
 public:
  void Start(std::size_t slots) override { slots_ = slots; }
  void Made(const studies::SweepChunk& chunk) override {
    std::unique_lock lock(mutex_);
    if (chunk.first == 0) {
      reached = more_.wait_for(lock, std::chrono::seconds(20),
                               [&] { return made_while_held + 1 >= slots_; });
      made_while_held_at_most = made_while_held;
      return;
    }
    ++made_while_held;
    more_.notify_all();
  }
  bool Take(const studies::SweepChunk&) override { return true; }
  bool reached = false;
  std::size_t made_while_held_at_most = 0;

 private:
  std::size_t made_while_held = 0;
  std::size_t slots_ = 0;
  std::mutex mutex_;
  std::condition_variable more_;
};

// A worker held up (descheduled on a busy machine, say) while it makes a
// chunk holds up none of the others until they are a whole ring of slots
// ahead of it.
TEST(SweepRows, AChunkHeldUpKeepsNoOtherWorkerWaitingUntilTheSlotsAreFull) {
  const studies::Sweep sweep = studies::MakeSweep(studies::FindKey("A1"), 20, 60, 0.001);
  for (const std::size_t jobs : {2, 4}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    Case c = study_testing::ExampleCase();
    studies::Engine engine;
    HoldTheFirstChunk consumer;
    studies::SweepRows(c, engine, sweep, SomeResults(), consumer, jobs);
    EXPECT_TRUE(consumer.reached) << "made while the first was held: "
                                  << consumer.made_while_held_at_most;
  }
}

}  // namespace
