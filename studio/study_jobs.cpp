#include "studio/study_jobs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "studio/api.h"
#include "studio/random_hex.h"

namespace studio {

namespace {

constexpr std::chrono::milliseconds kProgressEvery{100};

// 128 random bits as 32 hex digits: an id no other client can guess.
std::string NewJobId() {
  return RandomHex(16);
}

std::string ErrorBody(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace);
}

// The most bytes of a long event written at once: a result of any size is
// sent without a copy of it.
constexpr std::size_t kEventPiece = std::size_t{64} << 10;

// Writes event `name` with `data` through `write` in pieces of about
// kEventPiece bytes: each line of `data` on a data line of its own, so that
// the client joins them back into the same bytes, a last newline included.
// False once a write is.
bool WriteEvent(const ChunkWriter& write, std::string_view name, std::string_view data) {
  std::string piece;
  piece.reserve(kEventPiece + 64);
  piece += "event: ";
  piece += name;
  piece += '\n';
  for (;;) {
    const std::size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    piece += "data: ";
    while (!line.empty()) {
      const std::size_t room = kEventPiece - std::min(kEventPiece - 1, piece.size());
      piece += line.substr(0, room);
      line.remove_prefix(std::min(room, line.size()));
      if (piece.size() >= kEventPiece) {
        if (!write(piece)) return false;
        piece.clear();
      }
    }
    piece += '\n';
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  piece += '\n';
  return write(piece);
}

// The whole text of a short event.
std::string Event(std::string_view name, std::string_view data) {
  std::string text;
  WriteEvent(
      [&text](std::string_view bytes) {
        text += bytes;
        return true;
      },
      name, data);
  return text;
}

}  // namespace

struct Jobs::Job {
  std::size_t total = 0;
  std::uint64_t order = 0;  // when it started, among the jobs
  JobControl control;
  std::mutex mutex;  // guards ended, answer and delivered
  std::condition_variable changed;
  bool ended = false;
  ApiAnswer answer;
  bool delivered = false;  // a client has had its answer
  std::thread thread;
};

Jobs::~Jobs() {
  std::map<std::string, std::shared_ptr<Job>> jobs;
  {
    const std::lock_guard lock(mutex_);
    for (auto& [id, job] : jobs_) job->control.cancelled = true;
    jobs.swap(jobs_);
  }
  for (auto& [id, job] : jobs) {
    if (job->thread.joinable()) job->thread.join();
  }
}

void Jobs::Reap() {
  std::vector<std::string> gone;
  std::vector<std::pair<std::uint64_t, std::string>> waiting;
  for (const auto& [id, job] : jobs_) {
    const std::lock_guard lock(job->mutex);
    if (!job->ended) continue;
    if (job->delivered || job->control.cancelled) {
      gone.push_back(id);
    } else {
      waiting.emplace_back(job->order, id);
    }
  }
  std::sort(waiting.begin(), waiting.end());
  for (std::size_t i = 0; i + kMaxEndedJobs < waiting.size(); ++i) {
    gone.push_back(waiting[i].second);
  }
  for (const std::string& id : gone) {
    // Its thread has ended its work: joining waits for no more than its end.
    const std::shared_ptr<Job> job = jobs_[id];
    if (job->thread.joinable()) job->thread.join();
    jobs_.erase(id);
  }
}

std::optional<std::string> Jobs::Start(std::size_t total, Work work) {
  const std::lock_guard lock(mutex_);
  Reap();
  std::size_t running = 0;
  std::uint64_t order = 0;
  for (const auto& [id, job] : jobs_) {
    const std::lock_guard job_lock(job->mutex);
    running += job->ended ? 0 : 1;
    order = std::max(order, job->order + 1);
  }
  if (running >= kMaxRunningJobs) return std::nullopt;
  std::string id = NewJobId();
  while (jobs_.contains(id)) id = NewJobId();
  auto job = std::make_shared<Job>();
  job->total = total;
  job->order = order;
  job->thread = std::thread([job, work = std::move(work)] {
    ApiAnswer answer;
    try {
      answer = work(job->control);
    } catch (const std::bad_alloc&) {
      answer = {500, answer.content_type,
                ErrorBody("out of memory: the study needs more memory than the studio has")};
    } catch (const std::exception& e) {
      answer = {500, answer.content_type, ErrorBody(e.what())};
    }
    if (job->control.cancelled)
      answer = {409, answer.content_type, ErrorBody("the job was cancelled")};
    const std::lock_guard job_lock(job->mutex);
    job->answer = std::move(answer);
    job->ended = true;
    job->changed.notify_all();
  });
  jobs_.emplace(id, std::move(job));
  return id;
}

std::shared_ptr<Jobs::Job> Jobs::Find(const std::string& id) {
  const std::lock_guard lock(mutex_);
  Reap();
  const auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

bool Jobs::StreamEvents(const std::string& id, const ChunkWriter& write) {
  const std::shared_ptr<Job> job = Find(id);
  if (job == nullptr) {
    write(Event("error", ErrorBody("no such job")));
    return false;
  }
  try {
    FollowJob(*job, write);
  } catch (const std::exception& e) {
    // Out of memory while sending, say: the client learns why its stream
    // ends, if a short event still goes, and the job ends with it.
    job->control.cancelled = true;
    const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    try {
      write(Event("error", ErrorBody(out_of_memory
                                         ? "out of memory while sending the result"
                                         : std::string("the result cannot be sent: ") + e.what())));
    } catch (const std::exception&) {
      // Nothing more can be said: the stream ends.
    }
  }
  return true;
}

void Jobs::FollowJob(Job& job, const ChunkWriter& write) {
  std::size_t shown = static_cast<std::size_t>(-1);
  const auto progress = [&] {
    shown = job.control.done;
    return Event("progress", nlohmann::json{{"done", shown}, {"total", job.total}}.dump());
  };
  for (;;) {
    std::unique_lock lock(job.mutex);
    job.changed.wait_for(lock, kProgressEvery, [&] { return job.ended; });
    if (job.ended) {
      job.delivered = true;
      lock.unlock();
      // An ended job's answer changes no more: it is sent from where it is.
      const ApiAnswer& answer = job.answer;
      if (write(progress()) &&
          WriteEvent(write, answer.status == 200 ? "result" : "error", answer.body)) {
        const std::lock_guard table_lock(mutex_);
        Reap();
      } else {
        job.control.cancelled = true;
      }
      return;
    }
    lock.unlock();
    // Unchanged, a comment line: the write still finds out when the client
    // has gone.
    if (!write(job.control.done != shown ? progress() : std::string(":\n"))) {
      job.control.cancelled = true;
      return;
    }
  }
}

bool Jobs::Cancel(const std::string& id) {
  const std::shared_ptr<Job> job = Find(id);
  if (job == nullptr) return false;
  job->control.cancelled = true;
  return true;
}

}  // namespace studio
