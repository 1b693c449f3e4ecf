#include "studies/sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "studies/closure_check.h"
#include "studies/jobs.h"

namespace studies {

namespace {

// Rows are made in chunks of up to this many runs; with several jobs, of at
// least kFewestChunkRuns and small enough for each worker to take several
// chunks.
constexpr std::size_t kChunkRuns = 1024;
constexpr std::size_t kFewestChunkRuns = 128;
constexpr std::size_t kChunksPerWorker = 8;

// The chunks a sweep may have made or under way ahead of the one to be
// taken, per worker: enough that a worker held up (by the system, by a slow
// chunk, by the caller's writing) keeps none of the others waiting for room.
constexpr std::size_t kSlotsPerWorker = 3;

// Makes the rows of runs `first` to `end` - 1 into `chunk`, on `c` and
// `engine`; `reader` reads the results of `c`.
void MakeChunk(SweepChunk& chunk, casedata::Case& c, Engine& engine, const Sweep& sweep,
               const ResultReader& reader, std::size_t first, std::size_t end, bool mark) {
  const std::size_t rows = end - first;
  const std::size_t nr = reader.size();
  chunk.first = first;
  chunk.results = nr;
  chunk.stopped = 0;
  chunk.inputs.resize(rows);
  chunk.values.resize(rows * nr);
  chunk.outcomes.resize(rows);
  chunk.impossible.assign(mark ? rows : 0, 0);
  float& input = InputCell(c, sweep.key);
  for (std::size_t i = 0; i < rows; ++i) {
    input = sweep.ValueAt(first + i);
    chunk.inputs[i] = input;
    RunOutcome& outcome = chunk.outcomes[i];
    outcome = RunCase(c, engine);
    float* values = chunk.values.data() + i * nr;
    if (outcome.ran()) {
      for (std::size_t r = 0; r < nr; ++r) values[r] = reader[r];
      if (mark) chunk.impossible[i] = HasImpossibleResult(c) ? 1 : 0;
    } else {
      ++chunk.stopped;
      std::fill(values, values + nr, std::nanf(""));
    }
  }
}

// What one worker of a parallel sweep owns: its copy of the case and its
// engine.
struct alignas(64) SweepWorker {
  casedata::Case c;
  Engine engine;
};

// A chunk's buffers, on cache lines of their own.
struct alignas(64) SweepSlot {
  SweepChunk chunk;
};

}  // namespace

SweepSummary SweepRows(casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepConsumer& consumer,
                       std::size_t jobs) {
  // As many workers as the chunks of the fewest runs can keep busy, then
  // chunks sized to give each of them several.
  const std::size_t workers =
      jobs > 1 ? WorkersFor(jobs, (sweep.runs + kFewestChunkRuns - 1) / kFewestChunkRuns,
                            kChunksPerWorker)
               : 1;
  const std::size_t chunk_runs = workers > 1 ? std::clamp(sweep.runs / (workers * kChunksPerWorker),
                                                          kFewestChunkRuns, kChunkRuns)
                                             : kChunkRuns;
  const std::size_t chunks = (sweep.runs + chunk_runs - 1) / chunk_runs;
  // One job works on `c` and `engine` themselves, several on copies, the
  // caller's thread among them.
  std::vector<SweepWorker> own(workers > 1 ? workers : 0, SweepWorker{c, engine});
  std::vector<SweepSlot> slots(
      std::max<std::size_t>(std::min(kSlotsPerWorker * workers, chunks), 1));
  for (std::size_t s = 0; s < slots.size(); ++s) slots[s].chunk.slot = s;
  consumer.Start(slots.size());
  const bool mark = consumer.MarksImpossible();
  std::size_t last_worker = 0;  // who made the last chunk
  SweepSummary summary;
  const std::size_t taken = ForEachTaskInOrder(
      workers, chunks, slots.size(),
      [&](std::size_t worker, std::size_t chunk, std::size_t slot) {
        casedata::Case& on = own.empty() ? c : own[worker].c;
        Engine& with = own.empty() ? engine : own[worker].engine;
        const ResultReader reader(on, results);
        const std::size_t first = chunk * chunk_runs;
        MakeChunk(slots[slot].chunk, on, with, sweep, reader, first,
                  std::min(sweep.runs, first + chunk_runs), mark);
        consumer.Made(slots[slot].chunk);
        if (chunk + 1 == chunks) last_worker = worker;
      },
      [&](std::size_t, std::size_t slot) {
        const SweepChunk& chunk = slots[slot].chunk;
        const bool more = consumer.Take(chunk);
        summary.taken += chunk.size();
        summary.stopped += chunk.stopped;
        return more;
      });
  // The case with the last value swept, and the results of its run.
  if (!own.empty() && taken == chunks) c = own[last_worker].c;
  return summary;
}

}  // namespace studies
