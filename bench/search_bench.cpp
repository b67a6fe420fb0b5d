// Chance nodes per second of the whole search on a fixed suite of positions,
// each searched to its depth cap: the budget is far too large to run out, so
// every run does exactly the same work and the figure compares builds.
//
// The positions are those of the search vectors (tests/data/search-vectors.txt)
// and a few deeper mid-game boards (tests/data/bench-positions.txt), in that
// order, under the names those files give them. BM_Search* expect 2s only;
// BM_Standard* search the suite as the standard game, a 4 one time in ten.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "search/search.h"
#include "serve/protocol.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

const EngineTables& tables() {
    static const auto built = build_engine_tables();
    return *built;
}

// A vector whose reply counts more chance nodes than this is left out of the
// suite, so that one long search does not swamp the figure; it still gets a
// benchmark of its own.
constexpr std::uint64_t SUITE_NODE_LIMIT = 10'000'000;

struct Position {
    std::string name;
    Board board = 0;
    std::optional<std::uint64_t> nodes;  // the reply's node count, where the file fixes it
};

// The entries of one data file: "= NAME", a request line "S|...", and for a
// search vector its reply "R|move|depth|nodes|...". Lines starting with '#'
// are comments.
std::vector<Position> read_positions(const std::string& file_name) {
    const std::string path = std::string(TESSMARIN_TEST_DATA) + "/" + file_name;
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<Position> positions;
    std::string name;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("= ", 0) == 0) {
            name = line.substr(2);
        } else if (line.rfind("S|", 0) == 0) {
            const auto request = parse_request(line);
            if (!request) {
                std::fprintf(stderr, "%s: bad request %s\n", path.c_str(), line.c_str());
                std::exit(1);
            }
            positions.push_back({name, request.value().board, std::nullopt});
        } else if (line.rfind("R|", 0) == 0 && !positions.empty()) {
            // R|move|depth|nodes|...: the fourth field.
            std::size_t start = 0;
            for (int bar = 0; bar < 3; ++bar) start = line.find('|', start) + 1;
            const std::size_t end = line.find('|', start);
            positions.back().nodes = parse_unsigned(line.substr(start, end - start));
        }
    }
    return positions;
}

// Every position, vectors first; the suite is all but the longest searches.
const std::vector<Position>& positions() {
    static const std::vector<Position> all = [] {
        std::vector<Position> list = read_positions("search-vectors.txt");
        for (Position& p : read_positions("bench-positions.txt")) list.push_back(std::move(p));
        return list;
    }();
    return all;
}

bool in_suite(const Position& p) { return !p.nodes || *p.nodes <= SUITE_NODE_LIMIT; }

// Large enough that no iteration is ever cut short.
constexpr std::uint64_t UNLIMITED_MS = 600'000;

// Searches every position in `positions` once per iteration, keeping the table
// memory from search to search as the serve and benchmark modes do; fails the
// run if a search stopped before its depth cap, since the figure would then
// be wrong.
void search_all(benchmark::State& state, const std::vector<Board>& boards, SpawnModel spawn = {}) {
    const EngineTables& t = tables();
    std::vector<std::uint8_t> caps;
    for (Board b : boards) {
        caps.push_back(depth_cap(count_empty(b), max_rank(b), distinct_ranks(b)));
    }
    std::uint64_t nodes = 0;
    SearchWorkspace workspace;
    for (auto _ : state) {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const SearchResult result = workspace.find_best_move(t, boards[i], UNLIMITED_MS, spawn);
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

std::vector<Board> suite_boards() {
    std::vector<Board> boards;
    for (const Position& p : positions()) {
        if (in_suite(p)) boards.push_back(p.board);
    }
    return boards;
}

// The standard game's chance of a 2.
constexpr SpawnModel STANDARD = SpawnModel::with_p2(0.9f);

void BM_SearchSuite(benchmark::State& state) { search_all(state, suite_boards()); }
BENCHMARK(BM_SearchSuite)->Unit(benchmark::kMillisecond);

void BM_StandardSuite(benchmark::State& state) { search_all(state, suite_boards(), STANDARD); }
BENCHMARK(BM_StandardSuite)->Unit(benchmark::kMillisecond);

void BM_SearchPosition(benchmark::State& state, Board board, SpawnModel spawn) {
    search_all(state, {board}, spawn);
}

// One benchmark per position, to see where a change helps or hurts: the
// suite's in order, then those left out of it.
[[maybe_unused]] const bool registered = [] {
    for (const bool suite : {true, false}) {
        for (const Position& p : positions()) {
            if (in_suite(p) != suite) continue;
            benchmark::RegisterBenchmark(("BM_Search/" + p.name).c_str(), BM_SearchPosition,
                                         p.board, SpawnModel{})
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Position& p : positions()) {
        if (!in_suite(p)) continue;
        benchmark::RegisterBenchmark(("BM_Standard/" + p.name).c_str(), BM_SearchPosition, p.board,
                                     STANDARD)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace tessmarin
