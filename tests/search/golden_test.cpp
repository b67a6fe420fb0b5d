// Positions searched with a budget so large that every iteration runs to the
// depth cap: the reply is then fully determined, and these vectors were
// computed independently of this engine.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <fstream>
#include <sstream>

#include "board/codec.h"
#include "search/search.h"
#include "support/run_program.h"
#include "support/tables.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
    return parts;
}

TEST(SearchVectors, MatchExactly) {
    std::ifstream file(testing::test_data_path("search-vectors.txt"));
    ASSERT_TRUE(file) << "missing search-vectors.txt";
    std::string name, request, reply;
    int checked = 0;
    while (std::getline(file, request)) {
        if (request.empty() || request[0] == '#') continue;
        if (request.rfind("= ", 0) == 0) {  // the entry's name, for the benchmark
            name = request.substr(2);
            continue;
        }
        ASSERT_TRUE(std::getline(file, reply));
        const auto fields = split(request, '|');
        const auto values = split(fields[3], ',');
        ASSERT_EQ(values.size(), 16u);
        TileList tiles{};
        for (std::size_t i = 0; i < 16; ++i)
            tiles[i] = static_cast<std::uint32_t>(std::stoul(values[i]));
        const SearchResult result =
            find_best_move(testing::tables(), board_from_tiles(tiles).value(), 600000);

        const auto expected = split(reply, '|');
        SCOPED_TRACE(name + ": " + request);
        ASSERT_TRUE(result.best_move);
        EXPECT_EQ(direction_name(*result.best_move), expected[1]);
        EXPECT_EQ(std::to_string(result.depth), expected[2]);
        EXPECT_EQ(std::to_string(result.nodes), expected[3]);
        EXPECT_EQ(std::to_string(result.tt_hits), expected[4]);
        // "UP:X,DOWN:1608410.875000,...": each score to six decimals, X for none.
        const auto scores = split(expected[6], ',');
        ASSERT_EQ(scores.size(), 4u);
        for (Direction dir : DIRECTIONS) {
            const auto name_and_score = split(scores[index_of(dir)], ':');
            ASSERT_EQ(name_and_score.size(), 2u);
            EXPECT_EQ(name_and_score[0], direction_name(dir));
            const std::optional<float>& score = result.scores[index_of(dir)];
            if (name_and_score[1] == "X") {
                EXPECT_FALSE(score) << direction_name(dir);
            } else {
                ASSERT_TRUE(score) << direction_name(dir);
                EXPECT_EQ(format_fixed(static_cast<double>(*score), 6), name_and_score[1]);
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

// The AVX2 path searches as the portable one does, bit for bit, in the
// standard game too (the 2-only search is covered by the vectors themselves,
// on both paths). The vectors' positions, but for the one longest search.
TEST(SearchVectors, BothPathsAgreeInTheStandardGame) {
    if (!processor_runs_avx2_path()) GTEST_SKIP() << "this processor has no AVX2 path";
    const auto portable = build_engine_tables(InstructionSet::Portable);
    const auto avx2 = build_engine_tables(InstructionSet::Avx2);
    const SpawnModel standard = SpawnModel::with_p2(0.9f);
    std::ifstream file(testing::test_data_path("search-vectors.txt"));
    ASSERT_TRUE(file);
    int compared = 0;
    for (std::string request, reply; std::getline(file, request);) {
        if (request.rfind("S|", 0) != 0) continue;
        ASSERT_TRUE(std::getline(file, reply));
        if (std::stoull(split(reply, '|')[3]) > 10'000'000) continue;
        const auto values = split(split(request, '|')[3], ',');
        TileList tiles{};
        for (std::size_t i = 0; i < 16; ++i)
            tiles[i] = static_cast<std::uint32_t>(std::stoul(values[i]));
        const Board board = board_from_tiles(tiles).value();
        SCOPED_TRACE(request);
        const SearchResult a = find_best_move(*portable, board, 600000, standard);
        const SearchResult b = find_best_move(*avx2, board, 600000, standard);
        EXPECT_EQ(a.best_move, b.best_move);
        EXPECT_EQ(a.depth, b.depth);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.tt_hits, b.tt_hits);
        for (Direction dir : DIRECTIONS) {
            const auto& x = a.scores[index_of(dir)];
            const auto& y = b.scores[index_of(dir)];
            ASSERT_EQ(x.has_value(), y.has_value());
            if (x) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(*x), std::bit_cast<std::uint32_t>(*y));
            }
        }
        ++compared;
    }
    EXPECT_EQ(compared, 6);
}

}  // namespace
}  // namespace tessmarin
