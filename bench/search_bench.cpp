// Chance nodes per second of the whole search on a fixed suite of positions,
// each searched to its depth cap: the budget is far too large to run out, so
// every run does exactly the same work and the figure compares builds.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "board/codec.h"
#include "search/controller.h"

namespace tessmarin {
namespace {

const EngineTables& tables() {
    static const auto built = build_engine_tables();
    return *built;
}

struct Position {
    const char* name;
    TileList tiles;
};

// Early, mid and late game: the search vectors' positions (all but the
// 22-million-node one) and a few mid-game boards with more depth.
const std::vector<Position>& suite() {
    static const std::vector<Position> positions = {
        {"opening", {2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"early", {8, 4, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"staircase", {128, 64, 32, 4, 16, 8, 2, 0, 4, 2, 0, 0, 0, 0, 0, 0}},
        {"full_rows", {2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16}},
        {"late_forced",
         {32768, 16384, 8192, 4096, 256, 512, 1024, 2048, 128, 64, 32, 16, 0, 2, 4, 8}},
        {"two_giants", {32768, 32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"mid_512", {512, 256, 64, 8, 128, 32, 16, 2, 4, 8, 2, 0, 2, 0, 0, 0}},
        {"mid_1024", {1024, 512, 128, 32, 64, 16, 8, 4, 2, 4, 0, 0, 0, 0, 0, 2}},
        {"mid_256", {256, 128, 64, 32, 2, 4, 8, 16, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"mid_64", {64, 32, 16, 8, 4, 2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
        {"mid_128", {128, 64, 16, 4, 32, 8, 2, 0, 4, 2, 0, 0, 2, 0, 0, 0}},
        {"late_4096", {4096, 1024, 256, 16, 2048, 128, 32, 4, 64, 8, 2, 0, 2, 4, 0, 0}},
    };
    return positions;
}

// Large enough that no iteration is ever cut short.
constexpr std::uint64_t UNLIMITED_MS = 600'000;

// Searches every position in `positions` once per iteration, keeping the table
// memory from search to search as the serve and benchmark modes do; fails the
// run if a search stopped before its depth cap, since the figure would then
// be wrong.
void search_all(benchmark::State& state, const std::vector<Board>& boards) {
    const EngineTables& t = tables();
    std::vector<std::uint8_t> caps;
    for (Board b : boards) {
        caps.push_back(depth_cap(count_empty(b), max_rank(b), distinct_ranks(b)));
    }
    std::uint64_t nodes = 0;
    SearchWorkspace workspace;
    for (auto _ : state) {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const SearchResult result = workspace.find_best_move(t, boards[i], UNLIMITED_MS);
            // Forced and lost positions answer with depth 1 or 0 and no search.
            if (result.nodes != 0 && result.depth != caps[i]) {
                state.SkipWithError("a search stopped before its depth cap");
                return;
            }
            nodes += result.nodes;
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["nodes"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kAvgIterations);
}

void BM_SearchSuite(benchmark::State& state) {
    std::vector<Board> boards;
    for (const Position& p : suite()) boards.push_back(board_from_tiles(p.tiles).value());
    search_all(state, boards);
}
BENCHMARK(BM_SearchSuite)->Unit(benchmark::kMillisecond);

void BM_SearchPosition(benchmark::State& state, std::size_t index) {
    search_all(state, {board_from_tiles(suite()[index].tiles).value()});
}

// One benchmark per position, to see where a change helps or hurts.
[[maybe_unused]] const bool registered = [] {
    for (std::size_t i = 0; i < suite().size(); ++i) {
        benchmark::RegisterBenchmark((std::string("BM_Search/") + suite()[i].name).c_str(),
                                     BM_SearchPosition, i)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace tessmarin
