/*
 * Times building the engine tables, computing a move's delta and evaluating a board with Google
 * Benchmark. The last two share one set of tables, built on first use, and cycle through the same
 * seeded boards, so runs see identical input.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "board/moves.h"

namespace tessmarin {
namespace {

const EngineTables& tables() {
    static const auto built = build_engine_tables();
    return *built;
}

// Boards with small ranks and a few gaps, like those the search meets.
std::vector<Board> sample_boards() {
    std::mt19937_64 rng(42);
    std::vector<Board> boards(4096);
    for (Board& b : boards) {
        for (unsigned cell = 0; cell < 16; ++cell) {
            // Draws 0 to 3 leave a gap; 4 to 11 become ranks 1 to 8, so a draw of 11 stores 8.
            const auto r = rng() % 12;
            b |= Board{r < 4 ? 0 : r - 3} << (4 * cell);
        }
    }
    return boards;
}

void BM_BuildEngineTables(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build_engine_tables());
}
BENCHMARK(BM_BuildEngineTables)->Unit(benchmark::kMillisecond);

void BM_MoveDelta(benchmark::State& state) {
    const auto boards = sample_boards();
    const Direction dir = DIRECTIONS[static_cast<std::size_t>(state.range(0))];
    const EngineTables& t = tables();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask 4095 wraps the index only because sample_boards returns exactly 4096 boards;
        // change both together.
        benchmark::DoNotOptimize(move_delta(t, boards[i++ & 4095], dir));
    }
}
BENCHMARK(BM_MoveDelta)->DenseRange(0, 3)->ArgName("dir");

void BM_EvaluateBoard(benchmark::State& state) {
    const auto boards = sample_boards();
    const EngineTables& t = tables();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_board(t, boards[i++ & 4095]));
}
BENCHMARK(BM_EvaluateBoard);

}  // namespace
}  // namespace tessmarin
