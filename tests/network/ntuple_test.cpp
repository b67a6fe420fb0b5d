/*
 * Checks the network's table look-ups against a slow reference that builds each offset cell by
 * cell, then the rules for symmetry, stages and valid shapes. Random boards and scrambled weights
 * come from generators with fixed seeds, so a failure repeats on the next run. The offset and
 * value checks use shapes without stage ranks, because the reference knows nothing of stages. The
 * symmetry test adds a stage rank and compares a board with its own images instead.
 */
#include "network/ntuple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/tile_generator.h"
#include "network/symmetry.h"
#include "network/tuple_sets.h"

namespace tessmarin {
namespace {

// Boards with every cell drawn at random (ranks 0 to 15), for properties that
// must hold on any board.
std::vector<Board> random_boards(std::size_t count) {
    // One 64-bit draw fills a whole board, as each of the 16 cells takes 4 bits.
    XorShift64 rng(7, 1);
    std::vector<Board> boards(count);
    for (Board& b : boards) b = rng.next_u64();
    return boards;
}

// Every weight a distinct pseudo-random value, so that a wrong offset shows.
void scramble(NTupleNetwork& network) {
    XorShift64 rng(11, 1);
    float* w = network.weights();
    for (std::size_t i = 0; i < network.weight_count(); ++i) {
        // The shift leaves 24 bits, which a float holds exactly, and dividing by a power of two
        // loses nothing, so different draws stay different weights.
        w[i] = static_cast<float>(rng.next_u64() >> 40) / 1024.0f;  // 0 to 16384
    }
}

// The offset of tuple `t` in `image` computed cell by cell.
std::uint32_t reference_index(const NetworkShape& shape, unsigned t, Board image) {
    // The tuples' tables lie one after another with 16 entries to the power of the tuple's size:
    // after a first tuple of 4 cells, the second one starts at 65536.
    std::uint32_t base = 0;
    for (unsigned u = 0; u < t; ++u) base += 1u << (4 * shape.tuples[u].size());
    std::uint32_t index = 0;
    for (std::size_t j = 0; j < shape.tuples[t].size(); ++j) {
        // The tuple's first cell takes the lowest 4 bits. Ranks 1, 2, 0, 0 in its four cells give
        // 1 + 2 * 16 = 33.
        index |= std::uint32_t{cell_rank(image, shape.tuples[t][j])} << (4 * j);
    }
    return base + index;
}

// The named sets (each with a path of its own) and one other shape of
// straight runs, rectangles and scattered cells (the general path).
std::vector<NetworkShape> shapes_under_test() {
    std::vector<NetworkShape> shapes;
    for (const TupleSet& set : tuple_sets()) shapes.push_back(NetworkShape{set.tuples, {}});
    shapes.push_back(
        NetworkShape{{{0, 1, 2, 3, 4, 5}, {0, 2, 5, 15}, {3, 6, 9, 12, 13}, {4, 5, 8, 9}}, {}});
    return shapes;
}

TEST(NTupleNetwork, FeaturesAreTheTuplesCellsInEveryImageAndValueTheirSum) {
    for (const NetworkShape& shape : shapes_under_test()) {
        NTupleNetwork network(shape, 0.0f);
        scramble(network);
        for (const Board b : random_boards(200)) {
            Features f;
            network.features(b, f);
            ASSERT_EQ(f.count, SYMMETRY_COUNT * shape.tuples.size());
            const auto images = symmetric_images(b);
            float total = 0.0f;
            // Images outside and tuples inside, as the offsets are laid out: with 4 tuples, image
            // 2 and tuple 1 are at 2 * 4 + 1 = 9. Float sums depend on the order of addition, so
            // swapping the loops could break the exact comparison below.
            for (unsigned s = 0; s < SYMMETRY_COUNT; ++s) {
                for (unsigned t = 0; t < shape.tuples.size(); ++t) {
                    const std::uint32_t offset = reference_index(shape, t, images[s]);
                    ASSERT_EQ(f.offsets[s * shape.tuples.size() + t], offset)
                        << "board " << b << " image " << s << " tuple " << t;
                    total += network.weights()[offset];
                }
            }
            // The same float, to the bit: the same weights in the same order.
            ASSERT_EQ(network.value(b), total) << "board " << b;
        }
    }
}

TEST(NTupleNetwork, TheEightImagesAreTheSquaresSymmetries) {
    // Cell (r, c) of the board, seen in each image.
    const auto cell = [](unsigned r, unsigned c) { return 4 * r + c; };
    Board b = 0;
    // With a different rank in each cell, a rank found in an image tells which cell it came from.
    for (unsigned k = 0; k < 16; ++k) b |= Board{k} << (4 * k);  // cell k holds rank k
    const auto images = symmetric_images(b);
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            // Image 1 swaps left and right, image 2 top and bottom, image 3 does both, and image 4
            // swaps rows with columns.
            EXPECT_EQ(cell_rank(images[1], cell(r, 3 - c)), cell(r, c));
            EXPECT_EQ(cell_rank(images[2], cell(3 - r, c)), cell(r, c));
            EXPECT_EQ(cell_rank(images[3], cell(3 - r, 3 - c)), cell(r, c));
            EXPECT_EQ(cell_rank(images[4], cell(c, r)), cell(r, c));
        }
    }
    std::vector<Board> distinct(images.begin(), images.end());
    // std::unique drops only neighbouring duplicates, so the images are sorted first. Images 5 to
    // 7 have no formula above; here they must differ from the others and from each other.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

TEST(NTupleNetwork, ValueIsTheSameForEverySymmetricBoard) {
    NTupleNetwork network(NetworkShape{*named_tuple_set("6x4"), {12}}, 0.0f);
    scramble(network);
    for (const Board b : random_boards(100)) {
        Features f;
        network.features(b, f);
        // Only the first f.count offsets belong to this board, so the copy stops there. Sorting
        // makes lists comparable that hold the same offsets in different orders.
        std::vector<std::uint32_t> own(f.offsets.begin(), f.offsets.begin() + f.count);
        std::sort(own.begin(), own.end());
        const float value = network.value(b);
        for (const Board image : symmetric_images(b)) {
            // The same weights, added in another order.
            Features g;
            network.features(image, g);
            std::vector<std::uint32_t> theirs(g.offsets.begin(), g.offsets.begin() + g.count);
            std::sort(theirs.begin(), theirs.end());
            ASSERT_EQ(own, theirs);
            ASSERT_EQ(f.stage, g.stage);
            // The order of the additions changes the rounding, so the tolerance grows with the
            // value: around 100000 it is about 1. The fixed part covers values near zero.
            EXPECT_NEAR(network.value(image), value, 1e-5 * std::fabs(value) + 1e-3);
        }
    }
}

// Two stage ranks make three stages: largest rank up to 10 is stage 0, 11 to 13 stage 1, and 14 or
// 15 stage 2. The boards sit on both sides of each limit, and the empty board belongs to stage 0.
TEST(NTupleNetwork, StageFollowsTheLargestTile) {
    const NTupleNetwork network(NetworkShape{{{0, 1, 2, 3}}, {11, 14}}, 0.0f);
    const struct {
        Board board;
        unsigned stage;
    } cases[] = {
        {0x0000000000000000ULL, 0}, {0x00000000000A0000ULL, 0}, {0xB000000000000000ULL, 1},
        {0x0000000D00000001ULL, 1}, {0x0000000000000E00ULL, 2}, {0x000F000000000000ULL, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(network.stage_of(c.board), c.stage) << std::hex << c.board;
    }
}

// Messages count tuples from 1 but name cells from 0 to 15. There is one stage more than there are
// stage ranks, so four ranks in good order are still refused, as 5 stages.
TEST(NTupleNetwork, ShapeFaultsAreNamed) {
    const struct {
        NetworkShape shape;
        const char* fault;
    } cases[] = {
        {{{}, {}}, "it needs 1 to 8 tuples, not 0"},
        {{{{0, 1, 2}}, {}}, "tuple 1 has 3 cells, not 4 to 6"},
        {{{{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}}, {}}, "tuple 2 has 7 cells, not 4 to 6"},
        {{{{0, 1, 2, 16}}, {}}, "tuple 1 names cell 16"},
        {{{{0, 2, 1, 3}}, {}}, "tuple 1 does not list its cells in ascending order, each once"},
        {{{{0, 1, 1, 3}}, {}}, "tuple 1 does not list its cells in ascending order, each once"},
        {{{{0, 1, 2, 3}}, {14, 13}}, "its stage ranks must ascend from 1 to 15"},
        {{{{0, 1, 2, 3}}, {0}}, "its stage ranks must ascend from 1 to 15"},
        {{{{0, 1, 2, 3}}, {10, 11, 12, 13}}, "it has 5 stages, at most 4"},
    };
    for (const auto& c : cases) {
        const auto fault = shape_fault(c.shape);
        ASSERT_TRUE(fault.has_value()) << c.fault;
        EXPECT_EQ(*fault, c.fault);
    }
    // A valid shape gives no fault at all, here with three stages, so the check does not simply
    // refuse everything.
    EXPECT_FALSE(shape_fault(NetworkShape{*named_tuple_set("6x4"), {13, 14}}).has_value());
}

}  // namespace
}  // namespace tessmarin
