#include "studio/memory_account.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "studies/jobs.h"

namespace studio {

// Gives its bytes back to the account when it goes.
class MemoryAccount::Held {
 public:
  Held(std::shared_ptr<State> state, std::size_t bytes) : state_(std::move(state)), bytes_(bytes) {}
  ~Held() {
    const std::lock_guard lock(state_->mutex);
    state_->held -= bytes_;
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::shared_ptr<State> state_;
  std::size_t bytes_;
};

MemoryAccount::MemoryAccount(std::optional<std::size_t> limit)
    : limit_(limit ? limit : studies::AvailableMemory()) {}

MemoryAccount::Share MemoryAccount::Take(std::size_t bytes, Refused& refused) {
  const std::lock_guard lock(state_->mutex);
  constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  std::size_t left = limit_ ? *limit_ - std::min(*limit_, state_->held) : kNoLimit;
  // Other programs may have taken memory since the account was made.
  if (const std::optional<std::size_t> free_now = studies::AvailableMemory()) {
    left = std::min(left, *free_now);
  }
  if (bytes > left) {
    refused = {bytes, left, state_->held};
    return nullptr;
  }
  state_->held += bytes;
  return std::make_shared<const Held>(state_, bytes);
}

std::size_t MemoryAccount::held() const {
  const std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace studio
