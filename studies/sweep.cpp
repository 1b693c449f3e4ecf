#include "studies/sweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "studies/jobs.h"

namespace studies {

namespace {

// Rows are made in chunks of up to this many runs; with several jobs, of at
// least kFewestChunkRuns and small enough for each worker to take several
// chunks.
constexpr std::size_t kChunkRuns = 2048;
constexpr std::size_t kFewestChunkRuns = 128;
constexpr std::size_t kChunksPerWorker = 8;

// Chunks a maker fills in turn: one waiting to be taken while it makes the
// next.
constexpr std::size_t kChunksPerMaker = 2;

// Makes the rows of runs `first` to `end` - 1 into `chunk`, on `c` and
// `engine`; `reader` reads the results of `c`.
void MakeChunk(SweepChunk& chunk, casedata::Case& c, Engine& engine, const Sweep& sweep,
               const ResultReader& reader, std::size_t first, std::size_t end) {
  const std::size_t rows = end - first;
  const std::size_t nr = reader.size();
  chunk.first = first;
  chunk.results = nr;
  chunk.stopped = 0;
  chunk.inputs.resize(rows);
  chunk.values.resize(rows * nr);
  chunk.outcomes.resize(rows);
  float& input = InputCell(c, sweep.key);
  for (std::size_t i = 0; i < rows; ++i) {
    input = sweep.ValueAt(first + i);
    chunk.inputs[i] = input;
    RunOutcome& outcome = chunk.outcomes[i];
    outcome = RunCase(c, engine);
    float* values = chunk.values.data() + i * nr;
    if (outcome.ran()) {
      for (std::size_t r = 0; r < nr; ++r) values[r] = reader[r];
    } else {
      ++chunk.stopped;
      std::fill(values, values + nr, std::nanf(""));
    }
  }
}

// What one worker of a parallel sweep owns: its copy of the case and its
// engine, and the chunks it fills. A chunk is filled and refilled by its
// worker only, so that it stays in that core's cache.
struct alignas(64) SweepWorker {
  casedata::Case c;
  Engine engine;
  std::array<SweepChunk, kChunksPerMaker> chunks;
  std::array<bool, kChunksPerMaker> busy{};  // made or being made, not yet taken
};

// The sweep in `chunks` chunks of `chunk_runs` runs, made by up to `makers`
// threads and taken in order by the caller's. A maker takes the next chunk
// only when it has a buffer free to fill, so that at most kChunksPerMaker
// chunks a maker wait. The caller makes the next chunk itself whenever no
// maker has taken it, so the sweep goes on with however many makers could
// start, none included.
class ParallelSweep {
 public:
  ParallelSweep(const casedata::Case& c, const Engine& engine, const Sweep& sweep,
                const std::vector<const ResultName*>& results, SweepConsumer& consumer,
                std::size_t makers, std::size_t chunk_runs)
      : sweep_(sweep),
        results_(results),
        consumer_(consumer),
        chunk_runs_(chunk_runs),
        chunks_((sweep.runs + chunk_runs - 1) / chunk_runs),
        // Worker 0 is the caller's, 1 to `makers` the makers.
        own_(makers + 1, SweepWorker{c, engine, {}, {}}),
        // Chunks taken and not yet handed on: each maker's and the caller's
        // one. Their places are their numbers modulo this.
        made_(kChunksPerMaker * makers + 1, nullptr) {
    // The caller's chunk is slot 0, maker w's from 1 + (w - 1) * kChunksPerMaker.
    std::size_t slot = 0;
    own_[0].chunks[0].slot = slot++;
    for (std::size_t w = 1; w < own_.size(); ++w) {
      for (SweepChunk& chunk : own_[w].chunks) chunk.slot = slot++;
    }
  }

  std::size_t slots() const { return made_.size(); }

  SweepSummary Run(casedata::Case& c) {
    RunWorkers(own_.size(), [&](std::size_t w) {
      try {
        if (w == 0) {
          Take();
          // The caller ends early only when the consumer ends the sweep.
          if (taken_chunks_ < chunks_) StopAll();
        } else {
          Make(w);
        }
      } catch (...) {
        StopAll();
        throw;
      }
    });
    // The case with the last value swept, and the results of its run.
    if (taken_chunks_ == chunks_) c = own_[last_worker_].c;
    return summary_;
  }

 private:
  // Makes chunk number `chunk` into `into` on worker w's case, and hands it
  // to the consumer's Made.
  void MakeOn(std::size_t w, std::size_t chunk, SweepChunk& into) {
    SweepWorker& mine = own_[w];
    const ResultReader reader(mine.c, results_);
    const std::size_t first = chunk * chunk_runs_;
    MakeChunk(into, mine.c, mine.engine, sweep_, reader, first,
              std::min(sweep_.runs, first + chunk_runs_));
    consumer_.Made(into);
  }

  void Make(std::size_t w) {
    SweepWorker& mine = own_[w];
    const auto free_buffer = [&] {
      return static_cast<std::size_t>(std::find(mine.busy.begin(), mine.busy.end(), false) -
                                      mine.busy.begin());
    };
    for (;;) {
      std::size_t chunk = 0, b = 0;
      {
        std::unique_lock lock(mutex_);
        freed_.wait(lock,
                    [&] { return stop_ || next_ >= chunks_ || free_buffer() < kChunksPerMaker; });
        if (stop_ || next_ >= chunks_) return;
        b = free_buffer();
        mine.busy[b] = true;
        chunk = next_++;
      }
      MakeOn(w, chunk, mine.chunks[b]);
      {
        const std::lock_guard lock(mutex_);
        made_[chunk % made_.size()] = &mine.chunks[b];
        if (chunk + 1 == chunks_) last_worker_ = w;
      }
      made_cv_.notify_one();
    }
  }

  void Take() {
    SweepChunk& own_chunk = own_[0].chunks[0];
    for (std::size_t chunk = 0; chunk < chunks_; ++chunk) {
      SweepChunk*& place = made_[chunk % made_.size()];
      SweepChunk* ready = nullptr;
      {
        std::unique_lock lock(mutex_);
        made_cv_.wait(lock, [&] { return stop_ || place != nullptr || next_ == chunk; });
        if (stop_) return;
        ready = place;
        if (ready == nullptr) {
          // No maker has taken it: the caller makes it.
          next_ = chunk + 1;
          if (chunk + 1 == chunks_) last_worker_ = 0;
        }
      }
      if (ready == nullptr) {
        MakeOn(0, chunk, own_chunk);
        ready = &own_chunk;
      }
      const bool more = consumer_.Take(*ready);
      summary_.taken += ready->size();
      summary_.stopped += ready->stopped;
      {
        const std::lock_guard lock(mutex_);
        if (ready != &own_chunk) FreeBuffer(*ready);
        place = nullptr;
        taken_chunks_ = chunk + 1;
      }
      freed_.notify_all();
      if (!more) return;
    }
  }

  // Gives the buffer of `chunk` back to the maker it belongs to.
  void FreeBuffer(const SweepChunk& chunk) {
    const std::size_t w = 1 + (chunk.slot - 1) / kChunksPerMaker;
    own_[w].busy[(chunk.slot - 1) % kChunksPerMaker] = false;
  }

  void StopAll() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    made_cv_.notify_all();
    freed_.notify_all();
  }

  const Sweep& sweep_;
  const std::vector<const ResultName*>& results_;
  SweepConsumer& consumer_;
  const std::size_t chunk_runs_;
  const std::size_t chunks_;
  std::vector<SweepWorker> own_;
  std::vector<SweepChunk*> made_;  // chunk number n, made, at n % size

  std::mutex mutex_;
  std::condition_variable made_cv_, freed_;
  std::size_t next_ = 0;  // the next chunk to take
  std::size_t last_worker_ = 0;
  bool stop_ = false;  // the consumer ended the sweep, or a worker failed

  // The caller's only.
  std::size_t taken_chunks_ = 0;
  SweepSummary summary_;
};

}  // namespace

SweepSummary SweepRows(casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepConsumer& consumer,
                       std::size_t jobs) {
  if (jobs > 1) {
    // As many makers as the chunks of the fewest runs can keep busy, then
    // chunks sized to give each of them several.
    const std::size_t workers =
        WorkersFor(jobs, (sweep.runs + kFewestChunkRuns - 1) / kFewestChunkRuns, kChunksPerWorker);
    const std::size_t chunk_runs =
        std::clamp(sweep.runs / (workers * kChunksPerWorker), kFewestChunkRuns, kChunkRuns);
    if (workers > 1) {
      ParallelSweep parallel(c, engine, sweep, results, consumer, workers, chunk_runs);
      consumer.Start(parallel.slots());
      return parallel.Run(c);
    }
  }
  consumer.Start(1);
  const ResultReader reader(c, results);
  SweepChunk chunk;
  SweepSummary summary;
  for (std::size_t first = 0; first < sweep.runs; first += kChunkRuns) {
    MakeChunk(chunk, c, engine, sweep, reader, first, std::min(sweep.runs, first + kChunkRuns));
    consumer.Made(chunk);
    const bool more = consumer.Take(chunk);
    summary.taken += chunk.size();
    summary.stopped += chunk.stopped;
    if (!more) break;
  }
  return summary;
}

}  // namespace studies
