// One account of the memory the studio's studies hold: each sweep and Monte
// Carlo takes its share before it starts, sized from its request, and holds
// it while it runs and while its answer waits to be sent or fetched. A
// study whose share does not fit beside the others is refused before any
// run; one that needs more as it runs (the messages of its stopped runs)
// asks the account for it, and ends when none is left.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace studio {

class MemoryAccount {
  struct State;

 public:
  // `limit`: the most bytes the studies may hold at once; nothing: the
  // memory this process may take when the account is made (the least of
  // the machine's available memory and the process's limits), or no limit
  // when nothing tells.
  explicit MemoryAccount(std::optional<std::size_t> limit = std::nullopt);

  // Why bytes were refused: those asked for, those left (the least of the
  // limit less what is held and of what the machine has free now), and
  // those the shares held then.
  struct Refused {
    std::size_t need = 0;
    std::size_t left = 0;
    std::size_t held = 0;
  };

  // Bytes of the account, given back when it goes.
  class Share {
   public:
    Share(std::shared_ptr<State> state, std::size_t bytes);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    // `more` bytes besides, when they fit as Take's would; false, and
    // `refused` filled in (with what the other shares hold), when they do
    // not.
    bool Grow(std::size_t more, Refused& refused);

   private:
    std::shared_ptr<State> state_;
    std::size_t bytes_;
  };

  // A share of `bytes`, or null with `refused` filled in.
  std::shared_ptr<Share> Take(std::size_t bytes, Refused& refused);

 private:
  struct State {
    std::mutex mutex;
    std::optional<std::size_t> limit;
    std::size_t held = 0;
    // Whether `bytes` more fit, under the mutex; else what `refused` says.
    bool Fits(std::size_t bytes, Refused& refused) const;
  };
  // Shared with every share, which may outlive the account.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace studio
