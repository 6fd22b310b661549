// The argument check of a tool call with a long list of take ids: the
// "uniqueItems" rule of "compare_takes" (whose list has no upper bound) runs
// while the application lock is held.

#include "transport/tool_validation.h"
#include "util/uuid.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tonwick {
namespace {

Json compare_takes_arguments(std::size_t ids) {
  Json take_ids = Json::array();
  for (std::size_t i = 0; i < ids; ++i) take_ids.push_back(new_id());
  return Json{{"session_id", new_id()}, {"take_ids", std::move(take_ids)}};
}

// Every id distinct: the whole list is checked and the call is valid.
void BM_CompareTakesDistinctIds(benchmark::State& state) {
  const Json arguments = compare_takes_arguments(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto checked = validate_tool_arguments("compare_takes", arguments);
    if (!checked) state.SkipWithError(checked.error().c_str());
  }
}
BENCHMARK(BM_CompareTakesDistinctIds)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The last id repeats the one before it: the call is refused.
void BM_CompareTakesLastIdRepeated(benchmark::State& state) {
  Json arguments = compare_takes_arguments(static_cast<std::size_t>(state.range(0)));
  Json& take_ids = arguments["take_ids"];
  take_ids.back() = take_ids[take_ids.size() - 2];
  for (auto _ : state) {
    auto checked = validate_tool_arguments("compare_takes", arguments);
    if (checked) state.SkipWithError("the repeated id was not found");
  }
}
BENCHMARK(BM_CompareTakesLastIdRepeated)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
