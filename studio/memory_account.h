// One account of the memory the studio's studies hold: each sweep and Monte
// Carlo takes its share before it starts, sized from its request, and holds
// it while it runs and while its answer waits to be sent or fetched. A
// study whose share does not fit beside the others is refused before any
// run.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace studio {

class MemoryAccount {
 public:
  // `limit`: the most bytes the studies may hold at once; nothing: the
  // memory this process may take when the account is made (the least of
  // the machine's available memory and the process's limits), or no limit
  // when nothing tells.
  explicit MemoryAccount(std::optional<std::size_t> limit = std::nullopt);

  // A share of `bytes`, given back when the last copy of it goes.
  using Share = std::shared_ptr<const void>;

  // Why a share was refused: the bytes asked for, those left (the least of
  // the limit less what is held and of what the machine has free now), and
  // those the shares held then.
  struct Refused {
    std::size_t need = 0;
    std::size_t left = 0;
    std::size_t held = 0;
  };

  // A share of `bytes`, or null with `refused` filled in.
  Share Take(std::size_t bytes, Refused& refused);

  std::size_t held() const;
  std::optional<std::size_t> limit() const { return limit_; }

 private:
  struct State {
    std::mutex mutex;
    std::size_t held = 0;
  };
  class Held;
  std::optional<std::size_t> limit_;
  // Shared with every share, which may outlive the account.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace studio
