#pragma once

// The network file (docs/network.md): a versioned binary format holding a
// network's tuples, stages and weights, the weights as integers times one
// scale: which weights differ from the most common one goes as Huffman-coded
// patterns of 16, the weights that do as Huffman-coded distances to it; a
// checksum of everything before it ends the file.

#include <cstdint>
#include <string>
#include <string_view>

#include "network/ntuple.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

inline constexpr std::string_view NETWORK_MAGIC = "TMNTUPLE";
// Version 3: which weights are stored goes as Huffman-coded patterns of 16 in
// the one stream. Version 2 files (a bitmap of the stored weights before the
// stream, and later files that had the patterns but kept the number 2) and
// version 1 (varints) are refused by their number.
inline constexpr std::uint32_t NETWORK_VERSION = 3;
// The one value type: a weight is a signed 32-bit integer times the file's
// scale, its distance to the common one Huffman-coded.
inline constexpr std::uint8_t NETWORK_VALUE_HUFFMAN = 1;

// The file's bytes for `network` (its open stages): each weight rounded to
// its nearest multiple of the scale; those equal to the most common multiple
// (the weights that training never moved from their start) cost one bit.
// The scale is `step`, or with 0 the largest weight's size over 32767
// (16-bit precision); never so small that a weight would need more than 31
// bits.
std::string encode_network(const NTupleNetwork& network, float step = 0.0f);

// Sets every weight whose distance to the most common weight is below `size`
// to that weight: weights that training moved little (most of them seen in a
// few games only) then cost nothing in the file.
void drop_small_weights(NTupleNetwork& network, float size);

// The network of a file's bytes, or what is wrong with them (a truncated file,
// another format or version, an invalid shape, weights that do not cover the
// tuples, a checksum that does not match).
Expected<NTupleNetwork, std::string> decode_network(std::string_view bytes);

// A network file read and decoded, with the names a run gives it.
struct LoadedNetwork {
    NTupleNetwork network;
    std::string name;    // the file's base name
    std::string digest;  // evaluation_digest of its bytes
};

// What a command line that names both a network and an evaluation file is
// told: each says how to score positions.
inline constexpr std::string_view NET_OR_EVAL =
    "--net and --eval both say how to score positions: give one of them";

// Reads the network file at `path` (--net). The error, of the InvalidInput
// kind or of the system's failure to read, names the option and the file.
Expected<LoadedNetwork, ModeError> load_network(const std::string& path);

}  // namespace tessmarin
