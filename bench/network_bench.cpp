#include <benchmark/benchmark.h>

#include <vector>

#include "board/moves.h"
#include "board/tile_generator.h"
#include "network/tuple_sets.h"

// The cost of an n-tuple network's value against the row heuristic's, on the
// afterstates of real games. Each benchmark runs a fixed number of calls, so
// that under callgrind (--toggle-collect='*BM_*') the instruction count over
// 1,000,000 is the cost of one call:
//   valgrind --tool=callgrind --toggle-collect="*BM_NetworkValue*"
//       build/release/bench/network_bench --benchmark_filter=BM_NetworkValue/0
// The weights are all 0: their values change nothing of the cost, which is in
// the loads the boards select.

namespace tessmarin {
namespace {

const EngineTables& tables() {
    static const auto built = build_engine_tables();
    return *built;
}

constexpr std::size_t BOARD_COUNT = 1 << 16;
constexpr std::int64_t CALLS = 1'000'000;

// Afterstates of games in which each move is the one whose afterstate the row
// heuristic scores best, a new tile a 4 one time in ten: boards up to about
// 2048, as the search meets them.
const std::vector<Board>& game_boards() {
    static const std::vector<Board> boards = [] {
        std::vector<Board> out;
        const SpawnModel rule = SpawnModel::with_p2(0.9f);
        for (std::uint64_t game = 1; out.size() < BOARD_COUNT; ++game) {
            XorShift64 rng(99, game);
            Board board = initial_board(rng, rule);
            while (out.size() < BOARD_COUNT) {
                Board best = 0;
                float best_score = 0.0f;
                for (const Direction dir : DIRECTIONS) {
                    const Board after = apply_move(tables(), board, dir);
                    if (after == board) continue;
                    const float score = evaluate_board(tables(), after);
                    if (best == 0 || score > best_score) {
                        best = after;
                        best_score = score;
                    }
                }
                if (best == 0) break;
                out.push_back(best);
                board = spawn_tile(best, rng, rule);
            }
        }
        return out;
    }();
    return boards;
}

const NTupleNetwork& network(std::size_t set) {
    static const std::vector<NTupleNetwork> networks = [] {
        std::vector<NTupleNetwork> out;
        for (const TupleSet& s : tuple_sets()) out.emplace_back(NetworkShape{s.tuples, {}}, 0.0f);
        return out;
    }();
    return networks[set];
}

// Range 0: 6x4, 1: 5x4, 2: 4x5 (tuple_sets order).
void BM_NetworkValue(benchmark::State& state) {
    const NTupleNetwork& net = network(static_cast<std::size_t>(state.range(0)));
    const std::vector<Board>& boards = game_boards();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(net.value(boards[i++ & (BOARD_COUNT - 1)]));
    state.SetLabel(std::string(tuple_sets()[static_cast<std::size_t>(state.range(0))].name));
}
BENCHMARK(BM_NetworkValue)->DenseRange(0, 2)->Iterations(CALLS);

void BM_RowHeuristicValue(benchmark::State& state) {
    const EngineTables& t = tables();
    const std::vector<Board>& boards = game_boards();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_board(t, boards[i++ & (BOARD_COUNT - 1)]));
    }
}
BENCHMARK(BM_RowHeuristicValue)->Iterations(CALLS);

}  // namespace
}  // namespace tessmarin
