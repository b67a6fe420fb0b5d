// Positions searched with a budget so large that every iteration runs to the
// depth cap: the reply is then fully determined, and these vectors were
// computed independently of this engine.

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "board/codec.h"
#include "search/controller.h"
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

std::string score_text(const std::optional<float>& score) {
    return score ? format_fixed(static_cast<double>(*score), 6) : "X";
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
        EXPECT_EQ(direction_name(*result.best_move), expected[1]);
        EXPECT_EQ(std::to_string(result.depth), expected[2]);
        EXPECT_EQ(std::to_string(result.nodes), expected[3]);
        EXPECT_EQ(std::to_string(result.tt_hits), expected[4]);
        std::string scores;
        for (Direction dir : DIRECTIONS) {
            if (!scores.empty()) scores += ',';
            scores +=
                std::string(direction_name(dir)) + ":" + score_text(result.scores[index_of(dir)]);
        }
        EXPECT_EQ(scores, expected[6]);
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

}  // namespace
}  // namespace tessmarin
