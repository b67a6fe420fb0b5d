#include "network/network_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/evaluation.h"
#include "util/input_file.h"

namespace tessmarin {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the file's integers and floats are little-endian, as in memory");

constexpr std::uint32_t FNV_OFFSET = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;
// The largest weight's size in steps of the default scale: 16-bit precision.
constexpr float DEFAULT_STEPS = 32767.0f;
// Stored weights are 32-bit integers; a scale that would need more is refused
// by the writer's choice of the scale (never below largest / 2^30).
constexpr float MAX_STEPS = 1073741824.0f;

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = FNV_OFFSET;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= FNV_PRIME;
    }
    return hash;
}

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Reads the file front to back; the first read past the end marks it short.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    bool get(T& value) {
        if (bytes_.size() - at_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool get_varint(std::uint64_t& value) {
        value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            std::uint8_t byte = 0;
            if (!get(byte)) return false;
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::int32_t quantize(float weight, float scale) {
    return static_cast<std::int32_t>(std::nearbyint(weight / scale));
}

// Zigzag: 0, -1, 1, -2, ... as 0, 1, 2, 3, ..., so small sizes take one byte.
std::uint32_t zigzag(std::int32_t q) {
    return (static_cast<std::uint32_t>(q) << 1) ^ static_cast<std::uint32_t>(q >> 31);
}
std::int64_t unzigzag(std::uint64_t z) {
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

// The most common value of `count` weights, among 4096 samples spread over
// them (the weights never moved from their start, in any trained network).
float common_weight(const float* w, std::size_t count) {
    std::vector<float> sample;
    for (std::size_t i = 0; i < count; i += std::max<std::size_t>(1, count / 4096)) {
        sample.push_back(w[i]);
    }
    std::sort(sample.begin(), sample.end());
    float best = sample.empty() ? 0.0f : sample[0];
    std::size_t best_run = 0;
    for (std::size_t i = 0; i < sample.size();) {
        std::size_t j = i;
        while (j < sample.size() && sample[j] == sample[i]) ++j;
        if (j - i > best_run) {
            best = sample[i];
            best_run = j - i;
        }
        i = j;
    }
    return best;
}

}  // namespace

void drop_small_weights(NTupleNetwork& network, float size) {
    float* w = network.weights();
    const std::size_t count = network.weight_count();
    const float common = common_weight(w, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::fabs(w[i] - common) < size) w[i] = common;
    }
}

std::string encode_network(const NTupleNetwork& network, float step) {
    const NetworkShape shape = network.open_shape();
    const float* w = network.weights();
    const std::size_t count = network.stage_size() * shape.stage_count();

    // 1. The scale, and the most common stored weight (among those of 16 bits).
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(w[i]));
    float scale = step > 0.0f ? step : largest / DEFAULT_STEPS;
    scale = std::max(scale, largest / MAX_STEPS);
    if (!(scale > 0.0f)) scale = 1.0f;
    std::vector<std::uint64_t> histogram(65536);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t q = quantize(w[i], scale);
        if (q >= -32768 && q <= 32767) ++histogram[static_cast<std::size_t>(q + 32768)];
    }
    const std::int32_t common =
        static_cast<std::int32_t>(std::max_element(histogram.begin(), histogram.end()) -
                                  histogram.begin()) -
        32768;

    // 2. The header.
    std::string out(NETWORK_MAGIC);
    put(out, NETWORK_VERSION);
    put(out, static_cast<std::uint8_t>(shape.tuples.size()));
    for (const TupleCells& cells : shape.tuples) {
        put(out, static_cast<std::uint8_t>(cells.size()));
        for (const std::uint8_t cell : cells) put(out, cell);
    }
    put(out, static_cast<std::uint8_t>(shape.stage_count()));
    for (const Rank rank : shape.stage_ranks) put(out, rank);
    put(out, NETWORK_VALUE_VARINT);
    put(out, scale);
    put(out, common);
    put(out,
        static_cast<std::uint64_t>(count - histogram[static_cast<std::size_t>(common + 32768)]));

    // 3. Each stage's tables, tuple by tuple: runs of the common weight left
    // out, then runs of the others written out.
    std::size_t at = 0;
    for (unsigned stage = 0; stage < shape.stage_count(); ++stage) {
        for (const TupleCells& cells : shape.tuples) {
            const std::size_t end = at + (std::size_t{1} << (4 * cells.size()));
            while (at < end) {
                std::size_t skip = at;
                while (skip < end && quantize(w[skip], scale) == common) ++skip;
                std::size_t stored = skip;
                while (stored < end && quantize(w[stored], scale) != common) ++stored;
                put_varint(out, skip - at);
                put_varint(out, stored - skip);
                for (std::size_t i = skip; i < stored; ++i)
                    put_varint(out, zigzag(quantize(w[i], scale)));
                at = stored;
            }
        }
    }
    put(out, fnv1a(out));
    return out;
}

Expected<NTupleNetwork, std::string> decode_network(std::string_view bytes) {
    using Result = Expected<NTupleNetwork, std::string>;
    const auto fail = [](std::string what) { return Result::failure(std::move(what)); };
    const std::string truncated = "the file ends too early (truncated?)";

    // 1. Magic, version and the checksum at the end.
    if (bytes.size() < NETWORK_MAGIC.size() ||
        bytes.substr(0, NETWORK_MAGIC.size()) != NETWORK_MAGIC) {
        return fail("not a network file (no TMNTUPLE at its start)");
    }
    Reader in(bytes.substr(NETWORK_MAGIC.size()));
    std::uint32_t version = 0;
    if (!in.get(version)) return fail(truncated);
    if (version != NETWORK_VERSION) {
        return fail("version " + std::to_string(version) + " of the format; this program reads " +
                    std::to_string(NETWORK_VERSION));
    }
    if (bytes.size() < NETWORK_MAGIC.size() + 8) return fail(truncated);
    std::uint32_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + bytes.size() - 4, 4);
    const std::string_view body = bytes.substr(0, bytes.size() - 4);

    // 2. The shape.
    NetworkShape shape;
    std::uint8_t tuple_count = 0;
    if (!in.get(tuple_count)) return fail(truncated);
    if (tuple_count == 0 || tuple_count > MAX_TUPLES) {
        return fail("it has " + std::to_string(tuple_count) + " tuples, not 1 to " +
                    std::to_string(MAX_TUPLES));
    }
    for (unsigned t = 0; t < tuple_count; ++t) {
        std::uint8_t size = 0;
        if (!in.get(size)) return fail(truncated);
        if (size < MIN_TUPLE_CELLS || size > MAX_TUPLE_CELLS) {
            return fail("tuple " + std::to_string(t + 1) + " has " + std::to_string(size) +
                        " cells, not " + std::to_string(MIN_TUPLE_CELLS) + " to " +
                        std::to_string(MAX_TUPLE_CELLS));
        }
        TupleCells cells(size);
        for (std::uint8_t& cell : cells) {
            if (!in.get(cell)) return fail(truncated);
        }
        shape.tuples.push_back(std::move(cells));
    }
    std::uint8_t stage_count = 0;
    if (!in.get(stage_count)) return fail(truncated);
    if (stage_count == 0 || stage_count > MAX_STAGES) {
        return fail("it has " + std::to_string(stage_count) + " stages, not 1 to " +
                    std::to_string(MAX_STAGES));
    }
    shape.stage_ranks.resize(stage_count - 1u);
    for (Rank& rank : shape.stage_ranks) {
        if (!in.get(rank)) return fail(truncated);
    }
    if (const auto fault = shape_fault(shape)) return fail("the shape is invalid: " + *fault);

    // 3. The value type, the scale, the common weight and the stored count.
    std::uint8_t value_type = 0;
    float scale = 0.0f;
    std::int32_t common = 0;
    std::uint64_t stored_count = 0;
    if (!in.get(value_type) || !in.get(scale) || !in.get(common) || !in.get(stored_count)) {
        return fail(truncated);
    }
    if (value_type != NETWORK_VALUE_VARINT) {
        return fail("value type " + std::to_string(value_type) + " is not integers as varints (" +
                    std::to_string(NETWORK_VALUE_VARINT) + ")");
    }
    if (!std::isfinite(scale) || scale <= 0.0f) return fail("its scale is not a positive number");

    // 4. The weights.
    NTupleNetwork network(shape, static_cast<float>(common) * scale);
    float* w = network.weights();
    std::size_t at = 0;
    std::uint64_t stored = 0;
    for (unsigned stage = 0; stage < shape.stage_count(); ++stage) {
        for (std::size_t t = 0; t < shape.tuples.size(); ++t) {
            const std::size_t end = at + (std::size_t{1} << (4 * shape.tuples[t].size()));
            while (at < end) {
                std::uint64_t skip = 0;
                std::uint64_t run = 0;
                if (!in.get_varint(skip) || !in.get_varint(run)) return fail(truncated);
                if (skip > end - at || run > end - at - skip || skip + run == 0) {
                    return fail("the weights of stage " + std::to_string(stage + 1) + ", tuple " +
                                std::to_string(t + 1) + " do not match the tuple's size");
                }
                at += skip;
                for (std::uint64_t i = 0; i < run; ++i) {
                    std::uint64_t z = 0;
                    if (!in.get_varint(z) || in.left() < 4) return fail(truncated);
                    const std::int64_t q = unzigzag(z);
                    if (q < INT32_MIN || q > INT32_MAX) {
                        return fail("a weight of stage " + std::to_string(stage + 1) + ", tuple " +
                                    std::to_string(t + 1) + " is not a 32-bit integer");
                    }
                    w[at++] = static_cast<float>(q) * scale;
                }
                stored += run;
            }
        }
    }
    if (in.left() < 4) return fail(truncated);
    if (in.left() > 4) return fail("it has bytes after the weights");
    if (stored != stored_count) {
        return fail("it stores " + std::to_string(stored) + " weights, its header says " +
                    std::to_string(stored_count));
    }
    if (fnv1a(body) != checksum) return fail("its checksum does not match its bytes (damaged?)");
    return network;
}

Expected<LoadedNetwork, ModeError> load_network(const std::string& path) {
    using Result = Expected<LoadedNetwork, ModeError>;
    const auto bytes = read_text_file(path);
    if (!bytes) {
        return Result::failure(
            PlainError{std::string(error_kind_name(bytes.error())),
                       "--net " + path + ": cannot read it: " + std::strerror(bytes.error())});
    }
    auto network = decode_network(bytes.value());
    if (!network)
        return Result::failure(
            PlainError{"InvalidInput", "--net " + path + ": " + network.error()});
    const std::size_t slash = path.rfind('/');
    return LoadedNetwork{std::move(network.value()),
                         slash == std::string::npos ? path : path.substr(slash + 1),
                         evaluation_digest(bytes.value())};
}

}  // namespace tessmarin
