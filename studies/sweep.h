// A sweep: one run of the case per value of one input. Its rows are made in
// chunks and handed on in order, so that a sweep of any length holds only a
// few chunks at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "studies/stopped_run.h"

namespace studies {

// The rows of the runs `first` to `first + size() - 1` of a sweep: each
// one's value of the swept input, its results and its outcome.
struct SweepChunk {
  std::size_t first = 0;
  // Which of the sweep's chunk buffers holds the rows (below the `slots`
  // that SweepConsumer::Start was given).
  std::size_t slot = 0;
  std::size_t results = 0;  // results in a row
  std::size_t stopped = 0;  // rows whose run stopped
  std::vector<float> inputs;
  // Row i's results at [i * results, (i + 1) * results), in the order the
  // sweep was given them; NaN where the run stopped.
  std::vector<float> values;
  std::vector<RunOutcome> outcomes;
  // Row i is 1 where its run went through with a result that cannot be
  // (HasImpossibleResult); empty unless the consumer marks them.
  std::vector<std::uint8_t> impossible;

  std::size_t size() const { return inputs.size(); }
  std::span<const float> Results(std::size_t i) const {
    return std::span<const float>(values).subspan(i * results, results);
  }
};

// What a sweep hands its chunks to.
class SweepConsumer {
 public:
  virtual ~SweepConsumer() = default;

  // Once, before any chunk: chunks come in `slots` buffers, so a consumer
  // may keep what it makes of a chunk by its slot.
  virtual void Start(std::size_t slots) { static_cast<void>(slots); }

  // Whether the chunks mark the runs that have a result that cannot be,
  // which each run then looks for.
  virtual bool MarksImpossible() const { return false; }

  // On the thread that made `chunk`, as soon as it is made. Chunks come in
  // any order here, several at once from several threads, each in a slot of
  // its own: work done here on a chunk (its text, say) is done in parallel.
  // A slot is made again only once Take of the chunk before in it returned.
  virtual void Made(const SweepChunk& chunk) { static_cast<void>(chunk); }

  // On the caller's thread, every chunk in order of its rows. False ends the
  // sweep: no further chunk is taken, and each worker stops once the chunk
  // it is making is made.
  virtual bool Take(const SweepChunk& chunk) = 0;
};

// What a sweep handed on.
struct SweepSummary {
  std::size_t taken = 0;    // rows handed to Take, from the first
  std::size_t stopped = 0;  // runs among them that stopped
};

// Sets the swept input of `c` to each value in turn, runs the balance and
// hands the rows with `results` to `consumer`; a run that stops has its
// fault in its outcome, and the sweep goes on. When every row was taken, `c`
// is left with the last value swept and, when that run went through, its
// results. With several `jobs`, workers with copies of `c` and `engine`, the
// caller's thread among them, make the chunks (ForEachTaskInOrder); the
// caller's thread takes them in order, and makes the next itself when it is
// not made yet: the rows are the same for any number of jobs, and with as
// many workers as the system let start. An exception of the consumer's ends
// the sweep and is thrown again.
SweepSummary SweepRows(casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepConsumer& consumer,
                       std::size_t jobs = 1);

}  // namespace studies
