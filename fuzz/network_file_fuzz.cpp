// Feeds the network file's decoder damaged files that still pass its first
// checks: a fixed small shape (one tuple of four cells, one stage, so that a
// file cannot ask for gigabytes of weights), then the input as the rest of the
// file (the value type, the scale, the codes and the coded weights), then the
// checksum of it all. A file the decoder takes (whose weights are finite:
// a huge scale may make them infinite) must encode into one it takes again,
// of as many weights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "network/network_file.h"
#include "network/ntuple.h"

namespace {

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

const std::string SHAPE("TMNTUPLE\x03\x00\x00\x00\x01\x04\x00\x01\x02\x03\x01", 19);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file = SHAPE + std::string(reinterpret_cast<const char*>(data), size);
    const std::uint32_t checksum = fnv1a(file);
    char tail[4];
    std::memcpy(tail, &checksum, 4);
    file.append(tail, 4);

    // In a buffer of its exact size, so that a read past its end is caught.
    const std::unique_ptr<char[]> exact(new char[file.size()]);
    std::memcpy(exact.get(), file.data(), file.size());
    const auto decoded = tessmarin::decode_network(std::string_view(exact.get(), file.size()));
    if (!decoded) return 0;
    const tessmarin::NTupleNetwork& network = decoded.value();
    for (std::size_t i = 0; i < network.weight_count(); ++i) {
        if (!std::isfinite(network.weights()[i])) return 0;
    }
    const auto again = tessmarin::decode_network(tessmarin::encode_network(network));
    if (!again || again.value().weight_count() != network.weight_count()) __builtin_trap();
    return 0;
}
