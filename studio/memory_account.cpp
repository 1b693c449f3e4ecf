/*
 * Counts the bytes held by studies in one State, which the account and its shares own jointly and
 * whose mutex guards each test and the change that follows it. Take and Grow add to the count, and
 * a share's destruction subtracts all it came to hold.
 */
#include "studio/memory_account.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "studies/jobs.h"

namespace studio {

bool MemoryAccount::State::Fits(std::size_t bytes, Refused& refused) const {
  constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  // With limit 100 and 70 held, 30 are left; 20 free on the machine would lower that to 20.
  std::size_t left = limit ? *limit - std::min(*limit, held) : kNoLimit;
  // Other programs may have taken memory since the account was made.
  if (const std::optional<std::size_t> free_now = studies::AvailableMemory()) {
    left = std::min(left, *free_now);
  }
  if (bytes <= left) return true;
  refused = {bytes, left, held};
  return false;
}

// Only notes the bytes: Take has already added them to the count.
MemoryAccount::Share::Share(std::shared_ptr<State> state, std::size_t bytes)
    : state_(std::move(state)), bytes_(bytes) {}

MemoryAccount::Share::~Share() {
  const std::lock_guard lock(state_->mutex);
  state_->held -= bytes_;
}

bool MemoryAccount::Share::Grow(std::size_t more, Refused& refused) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->Fits(more, refused)) {
    // Fits reported the whole count, this share's own bytes included.
    refused.held -= bytes_;  // what the others hold
    return false;
  }
  state_->held += more;
  bytes_ += more;
  return true;
}

MemoryAccount::MemoryAccount(std::optional<std::size_t> limit) {
  state_->limit = limit ? limit : studies::AvailableMemory();
}

std::shared_ptr<MemoryAccount::Share> MemoryAccount::Take(std::size_t bytes, Refused& refused) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->Fits(bytes, refused)) return nullptr;
  state_->held += bytes;
  return std::make_shared<Share>(state_, bytes);
}

}  // namespace studio
