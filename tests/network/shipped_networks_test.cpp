// The networks that ship in nets/ (docs/network.md, "Shipped networks").
#include <gtest/gtest.h>

#include "network/network_file.h"
#include "network/tuple_sets.h"
#include "support/run_program.h"

namespace tessmarin {
namespace {

TEST(ShippedNetworks, LoadWithTheShapeTheirNameSays) {
    // A board early in a game: thousands of merge rewards are still to come,
    // far fewer than a game that reaches 32768 scores.
    const Board early = 0x0000000000120021ULL;
    const struct {
        const char* file;
        const char* set;
    } networks[] = {{"std-6x4.ntn", "6x4"}, {"std-5x4.ntn", "5x4"}};
    for (const auto& n : networks) {
        const auto loaded = load_network(testing::nets_path(n.file));
        ASSERT_TRUE(loaded) << n.file;
        const NTupleNetwork& network = loaded.value().network;
        EXPECT_EQ(network.shape(), (NetworkShape{*named_tuple_set(n.set), {}})) << n.file;
        const float value = network.value(early);
        EXPECT_GT(value, 5000.0f) << n.file;
        EXPECT_LT(value, 600000.0f) << n.file;
    }
}

}  // namespace
}  // namespace tessmarin
