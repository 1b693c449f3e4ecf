#include "report/sweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "format/float_text.h"
#include "report/report_csv.h"
#include "simulation/balance.h"
#include "studies/jobs.h"
#include "studies/stopped_run.h"

namespace report {

using namespace studies;

namespace {

// Rows are made and written in chunks of up to this many runs; with several
// jobs, of at least kFewestChunkRuns and small enough for each worker to
// take several chunks.
constexpr std::size_t kChunkRuns = 2048;
constexpr std::size_t kFewestChunkRuns = 128;
constexpr std::size_t kChunksPerWorker = 8;

// Runs `begin` to `end` of the sweep on `c`, their rows appended to `text`.
// Returns the number of runs that stopped.
std::size_t AppendRows(std::string& text, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const ResultReader& reader, std::size_t begin, std::size_t end,
                       SweepRuns* collected) {
  std::size_t stopped = 0;
  float& input = InputCell(c, sweep.key);
  for (std::size_t i = begin; i < end; ++i) {
    input = sweep.ValueAt(i);
    bool ran = true;
    try {
      engine.Run(c);
      AppendSweepRow(text, input, reader);
    } catch (const simulation::RunFault& e) {
      ++stopped;
      ran = false;
      format::AppendFloatText(text, input);
      text.append(reader.size() + 1, ',');
      text += CsvField(StoppedRunText(c, e));  // quoted: it holds commas
      text += '\n';
    }
    if (collected != nullptr) {
      collected->x[i] = input;
      for (std::size_t r = 0; r < reader.size(); ++r) {
        collected->y[r][i] = ran ? reader[r] : std::nanf("");
      }
    }
  }
  return stopped;
}

}  // namespace

std::string SweepHeader(const Sweep& sweep, const std::vector<const ResultName*>& results) {
  std::string header = sweep.key.Name();
  for (const ResultName* r : results) header += ',' + r->name;
  return header + ",error\n";
}

void AppendSweepRow(std::string& text, float input, const ResultReader& results) {
  // Room for every field at its longest, cut to the row once it is written.
  const std::size_t at = text.size();
  text.resize(at + (results.size() + 1) * (format::kFloatTextRoom + 1) + 2);
  char* p = format::WriteFloatText(text.data() + at, input);
  for (std::size_t r = 0; r < results.size(); ++r) {
    *p++ = ',';
    p = format::WriteFloatText(p, results[r]);
  }
  *p++ = ',';
  *p++ = '\n';
  text.resize(static_cast<std::size_t>(p - text.data()));
}

namespace {

// Texts a maker of a sweep fills in turn: one being written while it makes
// the next.
constexpr std::size_t kTextsPerWorker = 2;

// What one worker of a sweep owns: its copy of the case and its engine, and
// the texts of its chunks. A text is filled and refilled by its worker only,
// so that it stays in that core's cache.
struct alignas(64) SweepWorker {
  casedata::Case c;
  Engine engine;
  std::array<std::string, kTextsPerWorker> texts;
  std::array<bool, kTextsPerWorker> waiting{};  // to be written
};

// A chunk of rows made and waiting to be written.
struct MadeChunk {
  std::string* text = nullptr;
  bool* waiting = nullptr;
  std::size_t stopped = 0;
  bool made = false;
};

// The chunks of the sweep made by up to `makers` threads and written in
// their order by the caller's. A maker takes the next chunk only when it has
// a text free to fill, so that at most kTextsPerWorker chunks a maker wait.
// The writer makes the next chunk itself whenever no maker has taken it, so
// the sweep goes on with however many makers could start, none included.
// Returns the runs that stopped, in the chunks written.
std::size_t WriteInParallel(std::ostream& out, const std::string& header, casedata::Case& c,
                            const Engine& engine, const Sweep& sweep,
                            const std::vector<const ResultName*>& results, SweepRuns* collected,
                            std::size_t makers, std::size_t chunk_runs) {
  const std::size_t chunks = (sweep.runs + chunk_runs - 1) / chunk_runs;
  // Chunks taken and not yet written: each maker's texts and the writer's
  // one. Their slots are their numbers modulo this.
  const std::size_t window = kTextsPerWorker * makers + 1;
  // Worker 0 is the writer, 1 to `makers` the makers.
  std::vector<SweepWorker> own(makers + 1, SweepWorker{c, engine, {}, {}});
  std::vector<MadeChunk> slots(window);
  std::mutex mutex;
  std::condition_variable made, freed;
  std::size_t next = 0, written = 0, last_worker = 0;
  bool stop = false;  // the output failed, or a worker did
  std::size_t stopped = 0;

  // Makes `chunk` into `text` on worker w's case.
  const auto make_chunk = [&](std::size_t w, std::size_t chunk, std::string& text) {
    SweepWorker& mine = own[w];
    const ResultReader reader(mine.c, results);
    text.clear();
    const std::size_t begin = chunk * chunk_runs;
    const std::size_t end = std::min(sweep.runs, begin + chunk_runs);
    return AppendRows(text, mine.c, mine.engine, sweep, reader, begin, end, collected);
  };
  const auto maker = [&](std::size_t w) {
    SweepWorker& mine = own[w];
    const auto free_text = [&] {
      return static_cast<std::size_t>(std::find(mine.waiting.begin(), mine.waiting.end(), false) -
                                      mine.waiting.begin());
    };
    for (;;) {
      std::size_t chunk = 0, t = 0;
      {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return stop || next >= chunks || free_text() < kTextsPerWorker; });
        if (stop || next >= chunks) return;
        t = free_text();
        mine.waiting[t] = true;
        chunk = next++;
      }
      const std::size_t chunk_stopped = make_chunk(w, chunk, mine.texts[t]);
      {
        const std::lock_guard lock(mutex);
        slots[chunk % window] = {&mine.texts[t], &mine.waiting[t], chunk_stopped, true};
        if (chunk + 1 == chunks) last_worker = w;
      }
      made.notify_one();
    }
  };
  const auto writer = [&] {
    out << header;
    std::string& own_text = own[0].texts[0];
    for (std::size_t chunk = 0; chunk < chunks && out; ++chunk) {
      MadeChunk& slot = slots[chunk % window];
      bool make_here = false;
      {
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return stop || slot.made || next == chunk; });
        if (stop) return;
        if (!slot.made) {
          make_here = true;
          next = chunk + 1;
          if (chunk + 1 == chunks) last_worker = 0;
        }
      }
      if (make_here) {
        stopped += make_chunk(0, chunk, own_text);
        out << own_text;
      } else {
        out << *slot.text;
        stopped += slot.stopped;
      }
      {
        const std::lock_guard lock(mutex);
        if (!make_here) *slot.waiting = false;
        slot.made = false;
        written = chunk + 1;
      }
      freed.notify_all();
    }
  };
  const auto stop_all = [&] {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    made.notify_all();
    freed.notify_all();
  };
  RunWorkers(makers + 1, [&](std::size_t w) {
    try {
      if (w == 0) {
        writer();
        // The writer ends early only when the output is gone: the makers stop.
        if (written < chunks) stop_all();
      } else {
        maker(w);
      }
    } catch (...) {
      stop_all();
      throw;
    }
  });
  // The case with the last value swept, and the results of its run.
  if (written == chunks) c = own[last_worker].c;
  return stopped;
}

}  // namespace

std::size_t WriteSweep(std::ostream& out, casedata::Case& c, Engine& engine, const Sweep& sweep,
                       const std::vector<const ResultName*>& results, SweepRuns* collected,
                       std::size_t jobs) {
  if (collected != nullptr) {
    collected->x.assign(sweep.runs, 0);
    collected->y.assign(results.size(), std::vector<float>(sweep.runs));
  }
  const std::string header = SweepHeader(sweep, results);
  if (jobs > 1) {
    // As many makers as the chunks of the fewest runs can keep busy, then
    // chunks sized to give each of them several.
    const std::size_t workers =
        WorkersFor(jobs, (sweep.runs + kFewestChunkRuns - 1) / kFewestChunkRuns, kChunksPerWorker);
    const std::size_t chunk_runs =
        std::clamp(sweep.runs / (workers * kChunksPerWorker), kFewestChunkRuns, kChunkRuns);
    if (workers > 1) {
      return WriteInParallel(out, header, c, engine, sweep, results, collected, workers,
                             chunk_runs);
    }
  }
  const ResultReader reader(c, results);
  std::string text = header;
  std::size_t stopped = 0;
  for (std::size_t begin = 0; begin < sweep.runs; begin += kChunkRuns) {
    const std::size_t end = std::min(sweep.runs, begin + kChunkRuns);
    stopped += AppendRows(text, c, engine, sweep, reader, begin, end, collected);
    out << text;
    text.clear();
    if (!out) break;  // the output is gone: no point in going on
  }
  out << text;
  return stopped;
}

}  // namespace report
