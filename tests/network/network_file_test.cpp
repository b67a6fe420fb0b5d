#include "network/network_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <variant>

#include "board/evaluation.h"
#include "board/tile_generator.h"
#include "network/huffman.h"
#include "support/temp_dir.h"

namespace tessmarin {
namespace {

// A small two-stage network in which most weights keep their start and a few
// have moved, as after a short training.
NTupleNetwork trained_network() {
    NTupleNetwork network(NetworkShape{{{0, 1, 2, 3}, {0, 1, 4, 5}}, {11}}, 125.0f);
    XorShift64 rng(3, 1);
    float* w = network.weights();
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t r = rng.next_u64();
        w[r % network.weight_count()] = static_cast<float>(r >> 44) / 16.0f - 30000.0f;
    }
    return network;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The FNV-1a checksum at the end recomputed, for a file changed on purpose.
std::string resigned(std::string bytes) {
    bytes.resize(bytes.size() - 4);
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char tail[4];
    std::memcpy(tail, &hash, 4);
    return bytes + std::string(tail, 4);
}

TEST(Huffman, DecodesCodesOfEveryLengthAndStopsWhereTheBitsEnd) {
    // Counts halving from symbol to symbol: codes of 1 to 24 bits (the
    // longest ones capped), both sides of the decoder's look-up table.
    std::vector<std::uint64_t> counts(40);
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = std::uint64_t{1} << (40 - s);
    const std::vector<std::uint8_t> lengths = huffman_lengths(counts);
    EXPECT_EQ(lengths[0], 1u);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), MAX_CODE_LENGTH);
    const auto code = HuffmanCode::from_lengths(lengths);
    ASSERT_TRUE(code);
    std::vector<std::size_t> symbols;
    XorShift64 rng(9, 1);
    for (int i = 0; i < 3000; ++i) symbols.push_back(rng.next_u64() % counts.size());
    BitWriter writer;
    for (const std::size_t s : symbols) code->encode(writer, s);
    const std::string bytes = writer.finish();
    BitReader reader(bytes);
    for (const std::size_t s : symbols) ASSERT_EQ(code->decode(reader), s);

    // A stream cut short: the codes that are whole decode, then nothing.
    BitWriter cut_writer;
    code->encode(cut_writer, 39);  // 24 bits
    code->encode(cut_writer, 30);
    const std::string cut = cut_writer.finish().substr(0, 4);
    BitReader cut_reader(cut);
    EXPECT_EQ(code->decode(cut_reader), 39u);
    EXPECT_FALSE(code->decode(cut_reader));
    // Lengths that leave codes unused: a stream of those names no symbol.
    const auto sparse = HuffmanCode::from_lengths({2, 2, 0, 13});
    ASSERT_TRUE(sparse);
    const std::string ones(4, '\xFF');
    BitReader ones_reader(ones);
    EXPECT_FALSE(sparse->decode(ones_reader));
}

TEST(NetworkFile, RoundTripKeepsShapeAndWeightsToTheScale) {
    const NTupleNetwork network = trained_network();
    const std::string bytes = encode_network(network);
    const auto decoded = decode_network(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    const NTupleNetwork& back = decoded.value();
    EXPECT_EQ(back.shape(), network.shape());
    float largest = 0.0f;
    for (std::size_t i = 0; i < network.weight_count(); ++i) {
        largest = std::max(largest, std::fabs(network.weights()[i]));
    }
    // Half a step of the scale, and the rounding of the floats on the way.
    const float half_step = largest / 32767.0f / 2.0f + largest * 1e-6f;
    for (std::size_t i = 0; i < network.weight_count(); ++i) {
        ASSERT_NEAR(back.weights()[i], network.weights()[i], half_step) << i;
    }
    // Decoding loses nothing more: the decoded network writes the same bytes.
    EXPECT_EQ(encode_network(back), bytes);
    // Weights at their start cost next to nothing: under a byte a weight.
    EXPECT_LT(bytes.size(), network.weight_count());
}

TEST(NetworkFile, LoadNamesTheFileAndItsDigest) {
    testing::TempDir dir;
    const std::string bytes = encode_network(trained_network());
    write_file(dir.path() + "/small.ntn", bytes);
    const auto loaded = load_network(dir.path() + "/small.ntn");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value().name, "small.ntn");
    EXPECT_EQ(loaded.value().digest, evaluation_digest(bytes));
}

TEST(NetworkFile, RefusesBadFilesSayingWhy) {
    testing::TempDir dir;
    const std::string good = encode_network(trained_network());
    // Offsets in the header of trained_network's file: magic 0-7, version 8-11,
    // tuple count 12, the first tuple's size 13 and cells 14-17, the second's
    // 18-22, stage count 23, stage rank 24, value type 25, scale 26-29.
    const auto edit = [&](std::size_t at, char byte) {
        std::string bytes = good;
        bytes[at] = byte;
        return resigned(bytes);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "not a network file (no TMNTUPLE at its start)"},
        {"magic", "TMNTUPLX" + good.substr(8), "not a network file (no TMNTUPLE at its start)"},
        {"version", edit(8, 2), "version 2 of the format; this program reads 3"},
        {"header cut", good.substr(0, 20), "the file ends too early (truncated?)"},
        {"weights cut", good.substr(0, good.size() / 2), "the file ends too early (truncated?)"},
        {"checksum cut", good.substr(0, good.size() - 2), "the file ends too early (truncated?)"},
        {"no tuples", edit(12, 0), "it has 0 tuples, not 1 to 8"},
        {"tuple of 3", edit(13, 3), "tuple 1 has 3 cells, not 4 to 6"},
        {"cell 16", edit(17, 16), "the shape is invalid: tuple 1 names cell 16"},
        {"cells out of order", edit(15, 0),
         "the shape is invalid: tuple 1 does not list its cells in ascending order, each once"},
        {"no stages", edit(23, 0), "it has 0 stages, not 1 to 4"},
        {"stage rank 0", edit(24, 0),
         "the shape is invalid: its stage ranks must ascend from 1 to 15"},
        {"value type", edit(25, 2), "value type 2 is not Huffman-coded integers (1)"},
        {"scale", edit(29, static_cast<char>(0xFF)), "its scale is not a positive number"},
        {"extra bytes", resigned(good.substr(0, good.size() - 4) + "xy" + "sign"),
         "it has bytes after the weights"},
        {"damaged",
         [&] {
             std::string bytes = good;
             bytes[26] ^= 0x01;  // the scale's lowest bit
             return bytes;
         }(),
         "its checksum does not match its bytes (damaged?)"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.name + ".ntn";
        write_file(path, c.bytes);
        const auto loaded = load_network(path);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(),
                  ModeError(PlainError{"InvalidInput", "--net " + path + ": " + c.message}))
            << c.name;
    }
    const std::string missing = dir.path() + "/missing.ntn";
    const auto loaded = load_network(missing);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              ModeError(PlainError{
                  "NotFound", "--net " + missing + ": cannot read it: No such file or directory"}));
}

TEST(NetworkFile, RefusesCodedWeightsThatDoNotMatchTheirHeader) {
    // One tuple of 4 cells, one stage: 65,536 weights, three of them stored.
    NTupleNetwork network(NetworkShape{{{0, 1, 2, 3}}, {}}, 0.0f);
    network.weights()[0] = 1000.0f;
    network.weights()[5] = -2000.0f;
    network.weights()[700] = 3000.0f;
    const std::string good = encode_network(network);
    // The header (36 bytes, the stored count in its last 8), the 4,096 lengths
    // of the weights' code and the 65,536 of the patterns', the stream's size
    // and the stream.
    const std::size_t lengths_at = 36;
    const std::size_t size_at = lengths_at + 4096 + 65536;
    const std::size_t stream_at = size_at + 8;
    ASSERT_TRUE(decode_network(good));
    const auto with = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return resigned(bytes);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"three codes of one bit", with([&](std::string& b) {
             for (int s = 0; s < 3; ++s) b[lengths_at + static_cast<std::size_t>(s)] = 1;
         }),
         "its code lengths are no prefix code"},
        {"a code longer than 24 bits", with([&](std::string& b) { b[size_at - 1] = 25; }),
         "its code lengths are no prefix code"},
        {"count", with([&](std::string& b) { b[lengths_at - 8] = 4; }),
         "it stores 3 weights, its header says 4"},
        {"a stream cut short", with([&](std::string& b) {
             b.erase(stream_at + 1, b.size() - 4 - (stream_at + 1));
             b[size_at] = 1;
             for (std::size_t k = 1; k < 8; ++k) b[size_at + k] = 0;
         }),
         "its coded weights end early or name no symbol"},
        {"stream size past the end", with([&](std::string& b) { b[size_at + 7] = 1; }),
         "the file ends too early (truncated?)"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_network(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace tessmarin
