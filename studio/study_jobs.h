// Long studies as jobs: each runs on a thread of its own while clients
// follow it through server-sent events, and may be cancelled at any time.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace studio {

struct ApiAnswer;

// The most jobs running at once.
inline constexpr std::size_t kMaxRunningJobs = 4;
// The most ended jobs whose answer waits for a client; the oldest goes first.
inline constexpr std::size_t kMaxEndedJobs = 16;

// What a job's work sees of its job: where it counts its runs done, and
// whether it is to stop. Both from any thread.
struct JobControl {
  std::atomic<std::size_t> done{0};
  std::atomic<bool> cancelled{false};
};

// Writes the next bytes of a streamed answer: false once the client is gone
// (or the server stops), and nothing more is to be written.
using ChunkWriter = std::function<bool(std::string_view bytes)>;

class Jobs {
 public:
  // The work of a job: its answer, as the call would have answered at once.
  using Work = std::function<ApiAnswer(JobControl& control)>;

  Jobs() = default;
  // Cancels every job and waits for their threads.
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Starts `work` of `total` runs: the job's id (32 random hex digits), or
  // nothing when kMaxRunningJobs are running. Throws std::runtime_error when
  // the system gives no random bytes or no thread.
  std::optional<std::string> Start(std::size_t total, Work work);

  // Streams the events of job `id` through `write`: "progress" with
  // {"done", "total"} at most every 100 ms, then "result" with the body of
  // the answer, or "error" with {"error"} when the answer is a refusal or
  // the job was cancelled. A client that goes away cancels the job. False,
  // with only an "error" event written, when there is no such job.
  bool StreamEvents(const std::string& id, const ChunkWriter& write);

  // Whether there is a job `id`, running or with its answer waiting.
  bool Has(const std::string& id) { return Find(id) != nullptr; }

  // Cancels job `id`; false when there is no such job.
  bool Cancel(const std::string& id);

 private:
  struct Job;
  std::shared_ptr<Job> Find(const std::string& id);
  // The events of `job` until its answer is written or the client is gone;
  // throws what a write or the memory for an event throws.
  void FollowJob(Job& job, const ChunkWriter& write);
  // Forgets the jobs that ended and are not waited for; under mutex_.
  void Reap();

  std::mutex mutex_;  // guards jobs_
  std::map<std::string, std::shared_ptr<Job>> jobs_;
};

}  // namespace studio
