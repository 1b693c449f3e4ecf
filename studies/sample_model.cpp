// The balance as a model of its varied inputs.
#include "studies/sample_model.h"

#include <cstddef>
#include <memory>

namespace studies {

namespace {

// A worker's own case and engine, and the cells of its inputs.
struct BalanceWorker {
  casedata::Case c;
  Engine engine;
  std::vector<float*> cells;
  std::unique_ptr<ResultReader> reader;
};

}  // namespace

ModelMaker BalanceModel(const casedata::Case& c, const Engine& engine,
                        const std::vector<InputKey>& keys,
                        const std::vector<const ResultName*>& results) {
  return [c, engine, keys, results]() -> ModelAt {
    auto w = std::make_shared<BalanceWorker>(BalanceWorker{c, engine, {}, nullptr});
    for (const InputKey& key : keys) w->cells.push_back(&InputCell(w->c, key));
    w->reader = std::make_unique<ResultReader>(w->c, results);
    return [w](std::span<const double> x, std::span<double> y) -> std::string {
      for (std::size_t j = 0; j < x.size() && j < w->cells.size(); ++j) {
        *w->cells[j] = static_cast<float>(x[j]);
      }
      std::string error = RunCase(w->c, w->engine).Message();
      if (!error.empty()) return error;
      for (std::size_t r = 0; r < y.size() && r < w->reader->size(); ++r) {
        y[r] = static_cast<double>((*w->reader)[r]);
      }
      return {};
    };
  };
}

}  // namespace studies
