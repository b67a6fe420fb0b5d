#include "search/threads/parallel_iteration.h"
#include "search/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "board/moves.h"
#include "search/fixtures.h"
#include "support/run_program.h"

namespace tessmarin {
namespace {

using search_test::after_t0;
using search_test::board_of;
using search_test::T0;
using search_test::tables;

struct Vector {
    std::string name;
    Board board = 0;
    SearchResult reply;  // the single-threaded search's, elapsed time aside
};

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
    return parts;
}

// The search vectors whose searches count at most `max_nodes` chance nodes.
std::vector<Vector> vectors(std::uint64_t max_nodes) {
    std::ifstream file(testing::test_data_path("search-vectors.txt"));
    std::vector<Vector> list;
    std::string name;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("= ", 0) == 0) name = line.substr(2);
        if (line.rfind("S|", 0) != 0) continue;
        const auto values = split(split(line, '|')[3], ',');
        TileList tiles{};
        for (std::size_t i = 0; i < 16; ++i)
            tiles[i] = static_cast<std::uint32_t>(std::stoul(values[i]));
        Vector v{name, board_of(tiles), {}};
        std::getline(file, line);
        const auto fields = split(line, '|');
        v.reply.best_move = fields[1] == "UP"     ? Direction::Up
                            : fields[1] == "DOWN" ? Direction::Down
                            : fields[1] == "LEFT" ? Direction::Left
                                                  : Direction::Right;
        v.reply.depth = static_cast<std::uint8_t>(std::stoul(fields[2]));
        v.reply.nodes = std::stoull(fields[3]);
        const auto scores = split(fields[6], ',');
        for (std::size_t dir = 0; dir < 4; ++dir) {
            const std::string value = split(scores[dir], ':')[1];
            if (value != "X") v.reply.scores[dir] = std::stof(value);
        }
        if (v.reply.nodes <= max_nodes) list.push_back(v);
    }
    return list;
}

// Whether the best two scores of a reply lie within a relative 1e-4: a near
// tie, which a search that reuses values computed at other probabilities may
// break the other way.
bool near_tie(const SearchResult& reply) {
    float best = -1e30f, second = -1e30f;
    for (const auto& score : reply.scores) {
        if (!score) continue;
        if (*score > best) {
            second = best;
            best = *score;
        } else if (*score > second) {
            second = *score;
        }
    }
    return best - second <= 1e-4f * std::abs(best);
}

// With 2, 3 and 8 threads (more than this machine's cores) every vector is
// searched to its depth, with a score for exactly the legal moves, and the
// single-threaded search's move unless its best two scores nearly tie.
TEST(ParallelSearch, VectorsReachTheirDepthWithTheirMovesOutsideNearTies) {
    const auto list = vectors(10'000'000);
    ASSERT_EQ(list.size(), 6u);
    for (const unsigned threads : {2u, 3u, 8u}) {
        auto work = ParallelWork::start(threads);
        ASSERT_TRUE(work);
        for (const Vector& v : list) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << v.name);
            const SearchResult result =
                search_parallel(tables(), v.board, SearchLimits{600000, {}}, *work.value());
            EXPECT_EQ(result.depth, v.reply.depth);
            for (std::size_t dir = 0; dir < 4; ++dir) {
                EXPECT_EQ(result.scores[dir].has_value(), v.reply.scores[dir].has_value()) << dir;
            }
            if (!near_tie(v.reply)) {
                EXPECT_EQ(result.best_move, v.reply.best_move);
            }
            EXPECT_GT(result.nodes, 0u);
        }
    }
}

// A clock whose first `late_from` readings (from `reads`) are T0, and later
// ones a time past any budget of these tests.
struct LateClock {
    static inline std::atomic<std::uint64_t> reads{0};
    static inline std::uint64_t late_from = 2;
    static MonoTime now() { return reads.fetch_add(1) < late_from ? T0 : after_t0(60'000); }
};

const Board MID_512 = board_of({512, 256, 64, 8, 128, 32, 16, 2, 4, 8, 2, 0, 2, 0, 0, 0});

// Budgets in work with threads, under a clock long past any deadline: the
// depth budget binds as with one thread; a node budget abandons the
// iteration whose threads counted that many in all.
TEST(ParallelSearch, BudgetsInWorkBindWithoutADeadline) {
    auto work = ParallelWork::start(2);
    ASSERT_TRUE(work);
    const Board board = board_of({512, 256, 64, 8, 128, 32, 16, 2, 4, 8, 2, 0, 2, 0, 0, 0});
    const auto search = [&](SearchLimits::Work budget) {
        return search_parallel(tables(), board, SearchLimits{10, budget}, *work.value(), {},
                               &LateClock::now);
    };
    LateClock::late_from = 0;
    EXPECT_EQ(search({std::nullopt, 5}).depth, 5u);
    const SearchResult to_cap = search({std::nullopt, 10});
    const SearchResult one_thread = find_best_move(tables(), board, 600000);
    EXPECT_EQ(to_cap.depth, one_thread.depth);
    // Fewer nodes than the first iteration needs: the static scores.
    const SearchResult starved = search({1000, std::nullopt});
    EXPECT_EQ(starved.depth, 1u);
    EXPECT_GE(starved.nodes, 1000u);
    // Enough for the whole search with room to spare: the cap.
    EXPECT_EQ(search({4 * one_thread.nodes, std::nullopt}).depth, one_thread.depth);
    // A budget that binds deep in the search, on both threads: they count on
    // one budget at their checks, so together they pass it by less than a
    // check's worth of nodes each.
    const std::uint64_t budget = one_thread.nodes / 2;
    const SearchResult halfway = search({budget, std::nullopt});
    EXPECT_LT(halfway.depth, one_thread.depth);
    EXPECT_GE(halfway.nodes, budget);
    EXPECT_LT(halfway.nodes, budget + 2 * 1024);
}

// The deadline passes at the first read inside the first iteration: the
// moves get their static scores and depth 1, as with one thread.
TEST(ParallelSearch, AbandonedFirstIterationFallsBackToStaticScores) {
    auto work = ParallelWork::start(2);
    ASSERT_TRUE(work);
    LateClock::reads = 0;
    LateClock::late_from = 2;  // the call's start and its deadline
    const SearchResult result = search_parallel(tables(), MID_512, SearchLimits{50, {}},
                                                *work.value(), {}, &LateClock::now);
    EXPECT_EQ(result.depth, 1u);
    // The listing counts the root chance nodes and the pieces below them; the
    // one thread of a first iteration then stops at its first check.
    std::uint64_t listed = 0;
    for (Direction dir : DIRECTIONS) {
        const Board moved = apply_move(tables(), MID_512, dir);
        if (moved == MID_512) continue;
        ++listed;
        for (unsigned cell = 0; cell < 16; ++cell) {
            if (cell_rank(moved, cell) != 0) continue;
            const Board spawned = moved | (Board{1} << (4 * cell));
            for (Direction next : DIRECTIONS)
                listed += apply_move(tables(), spawned, next) != spawned;
        }
    }
    EXPECT_EQ(result.nodes, listed + 1024);
    for (Direction dir : DIRECTIONS) {
        const Board moved = apply_move(tables(), MID_512, dir);
        if (moved == MID_512) continue;
        EXPECT_EQ(result.scores[index_of(dir)], evaluate_board(tables(), moved));
    }
}

// The deadline passes while all threads search a deep iteration: every
// thread stops, the search reports the last completed iteration, and a
// second search on the same threads runs normally.
TEST(ParallelSearch, DeadlineInAParallelIterationStopsEveryThread) {
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        auto work = ParallelWork::start(threads);
        ASSERT_TRUE(work);
        LateClock::reads = 0;
        LateClock::late_from = 30;  // well into the iterations that use every thread
        const SearchResult cut = search_parallel(tables(), MID_512, SearchLimits{50, {}},
                                                 *work.value(), {}, &LateClock::now);
        EXPECT_GE(cut.depth, 4u);
        EXPECT_LT(cut.depth, 8u);
        const SearchResult full =
            search_parallel(tables(), MID_512, SearchLimits{600000, {}}, *work.value());
        EXPECT_EQ(full.depth, 8u);
        EXPECT_EQ(full.best_move, Direction::Right);
    }
}

// The strong search on two threads shares its table between them and from
// one search to the next: every search answers with a legal move and its
// depth, under a budget in work that binds.
TEST(ParallelSearch, StrongSearchOnThreadsKeepsItsTableAndItsBudget) {
    auto workspace = SearchWorkspace::with_threads(2, StrongOptions{8});
    ASSERT_TRUE(workspace);
    const SearchLimits limits{std::nullopt, {400'000, std::nullopt}};
    std::uint64_t spent = 0;
    for (unsigned search = 1; search <= 3; ++search) {
        const SearchResult result = workspace.value().find_best_move(tables(), MID_512, limits);
        ASSERT_TRUE(result.best_move);
        EXPECT_GE(result.depth, 3u);
        spent += result.nodes;
        // The threads together pass what the bank holds by less than a check each.
        EXPECT_LT(spent, 400'000u * search + 2 * 1024) << search;
        if (search == 2) workspace.value().new_game();
    }
}

}  // namespace
}  // namespace tessmarin
