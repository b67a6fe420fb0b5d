/*
 * Turns a network into the bytes of a network file and back, and loads such a file by path.
 * encode_network goes over the weights several times: for the scale and the most common integer,
 * to count symbols, then to write the coded stream with the codes built from those counts.
 * decode_network takes the same fields in the same order, so a change to one side must be mirrored
 * in the other. It checks structure and checksum before it allocates the weights, then overwrites
 * only those that differ from the common one.
 */
#include "network/network_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/evaluation.h"
#include "network/huffman.h"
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

// The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would
// sign-extend and flip the upper 24 bits of the hash too. The product wraps modulo 2^32.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = FNV_OFFSET;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= FNV_PRIME;
    }
    return hash;
}

// The argument's type sets the width of the field in the file, which is why callers cast counts to
// std::uint8_t or std::uint64_t first.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Reads the file front to back; the first read past the end marks it short.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    bool get(T& value) {
        // at_ never exceeds the size, so the subtraction cannot wrap. A failed read leaves both
        // the value and the position as they were.
        if (bytes_.size() - at_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    // Near the end this gives fewer than `count` bytes instead of failing, so the caller compares
    // sizes.
    std::string_view take(std::size_t count) {
        const std::string_view piece = bytes_.substr(at_, count);
        at_ += piece.size();
        return piece;
    }
    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The quotient must fit in 32 bits, which encode_network ensures by its lower bound on the scale.
// In the default rounding mode halves go to the even integer: 1.25 at scale 0.5 is 2.5 steps and
// gives 2.
std::int32_t quantize(float weight, float scale) {
    return static_cast<std::int32_t>(std::nearbyint(weight / scale));
}

// Zigzag: 0, -1, 1, -2, ... as 0, 1, 2, 3, ..., so that small sizes are small symbols.
std::uint64_t zigzag(std::int64_t d) {
    // The shift is done unsigned, and d >> 63 is all ones for a negative d. For -2 the shift gives
    // -4, and flipping all its bits gives 3.
    return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}
// The low bit holds the sign: 3 gives 1 ^ -1 = -2, and 4 gives 2 ^ 0 = 2.
std::int64_t unzigzag(std::uint64_t z) {
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

// A stored weight is its distance to the common one, zigzagged: a symbol of
// its own below ESCAPE, or ESCAPE and then the zigzagged distance in 32 bits.
constexpr std::size_t ESCAPE = 4095;
// Enough for what encode_network writes: a stored integer is within about 2^30 of zero and the
// common one within 2^15, so the zigzagged distance stays near 2^31 at most.
constexpr unsigned ESCAPE_BITS = 32;
// Which weights are stored goes 16 at a time (the ranks of a tuple's first
// cell): one symbol of 16 bits, whose patterns are far from equally likely.
constexpr std::size_t GROUP = 16;

// The most common value of `count` weights, among 4096 samples spread over
// them (the weights never moved from their start, in any trained network).
float common_weight(const float* w, std::size_t count) {
    std::vector<float> sample;
    // The stride is at least 1, so a small network is sampled in full; 16^6 weights are sampled at
    // every 4096th.
    for (std::size_t i = 0; i < count; i += std::max<std::size_t>(1, count / 4096)) {
        sample.push_back(w[i]);
    }
    // Sorting puts equal values side by side, so that the loop below can count each value as one
    // run. For 0, 0, 5, 5, 5, 7 the runs are 2, 3 and 1 long, and 5 wins.
    std::sort(sample.begin(), sample.end());
    float best = sample.empty() ? 0.0f : sample[0];
    std::size_t best_run = 0;
    for (std::size_t i = 0; i < sample.size();) {
        std::size_t j = i;
        while (j < sample.size() && sample[j] == sample[i]) ++j;
        // Only a strictly longer run replaces the best, so of equally common values the smallest
        // is kept.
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
        // Assigning the exact common float makes the weight round to the same integer as the
        // common one when encoded. A weight exactly `size` away is kept.
        if (std::fabs(w[i] - common) < size) w[i] = common;
    }
}

std::string encode_network(const NTupleNetwork& network, float step) {
    const NetworkShape shape = network.open_shape();
    const float* w = network.weights();
    // Stages lie one after another in memory, so the open ones are the first `count` weights and
    // the rest are left out, in agreement with open_shape().
    const std::size_t count = network.stage_size() * shape.stage_count();

    // 1. The scale, and the most common stored weight (among those of 16 bits).
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(w[i]));
    float scale = step > 0.0f ? step : largest / DEFAULT_STEPS;
    // Even a tiny `step` cannot push an integer beyond about 2^30 in size, so the cast in quantize
    // stays in range.
    scale = std::max(scale, largest / MAX_STEPS);
    // When all weights are zero the scale is still zero here; 1 avoids a division by zero and
    // satisfies the decoder, which refuses a scale that is not positive.
    if (!(scale > 0.0f)) scale = 1.0f;
    std::vector<std::uint64_t> histogram(65536);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t q = quantize(w[i], scale);
        // The offset maps -32768 to bin 0 and 32767 to bin 65535. Integers outside that range
        // cannot become the common one but are still stored.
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
    put(out, NETWORK_VALUE_HUFFMAN);
    put(out, scale);
    put(out, common);
    // The decoder compares this count with the number of weights it finds in the stream.
    put(out,
        static_cast<std::uint64_t>(count - histogram[static_cast<std::size_t>(common + 32768)]));

    // 3. The two codes, as their lengths: of the stored weights' symbols,
    // and of the groups' patterns (which of 16 consecutive weights are stored).
    const auto stored_at = [&](std::size_t i) { return quantize(w[i], scale) != common; };
    // Gives the symbol and the full zigzagged distance, which is needed after an escape. Distances
    // from -2047 to 2047 have symbols of their own (2047 is 4094); -2048 gives 4095 and is
    // escaped.
    const auto symbol_of = [&](std::size_t i) {
        const std::uint64_t z = zigzag(std::int64_t{quantize(w[i], scale)} - common);
        return std::pair<std::size_t, std::uint64_t>(z < ESCAPE ? z : ESCAPE, z);
    };
    // Bit k stands for weight k of the group: if only weights 0 and 3 are stored, the pattern is 1
    // + 8 = 9.
    const auto pattern_of = [&](std::size_t group) {
        std::size_t pattern = 0;
        for (std::size_t k = 0; k < GROUP; ++k) {
            if (stored_at(group * GROUP + k)) pattern |= std::size_t{1} << k;
        }
        return pattern;
    };
    std::vector<std::uint64_t> value_counts(ESCAPE + 1);
    std::vector<std::uint64_t> pattern_counts(std::size_t{1} << GROUP);
    // A tuple of n cells has 16^n weights, so `count` is a multiple of GROUP and no weights are
    // left over.
    for (std::size_t group = 0; group < count / GROUP; ++group) {
        const std::size_t pattern = pattern_of(group);
        ++pattern_counts[pattern];
        for (std::size_t k = 0; k < GROUP; ++k) {
            // Only stored weights are counted, so symbol 0, a distance of zero, never gets a
            // count. What is counted here must be exactly what the stream loop encodes, or a
            // symbol could lack a code.
            if ((pattern >> k & 1) != 0) ++value_counts[symbol_of(group * GROUP + k).first];
        }
    }
    const std::vector<std::uint8_t> value_lengths = huffman_lengths(value_counts);
    const std::vector<std::uint8_t> pattern_lengths = huffman_lengths(pattern_counts);
    // One byte for each symbol, used or not: 4096 + 65536 = 69632 bytes whatever the network's
    // size.
    out.append(reinterpret_cast<const char*>(value_lengths.data()), value_lengths.size());
    out.append(reinterpret_cast<const char*>(pattern_lengths.data()), pattern_lengths.size());
    // The codes are rebuilt from the lengths by the same call the decoder makes, so both sides
    // agree on them without the codes being in the file.
    const auto value_code = HuffmanCode::from_lengths(value_lengths);
    const auto pattern_code = HuffmanCode::from_lengths(pattern_lengths);

    // 4. The stream: group by group, its pattern, then its stored weights.
    BitWriter bits;
    for (std::size_t group = 0; group < count / GROUP; ++group) {
        const std::size_t pattern = pattern_of(group);
        pattern_code->encode(bits, pattern);
        for (std::size_t k = 0; k < GROUP; ++k) {
            if ((pattern >> k & 1) == 0) continue;
            const auto [symbol, z] = symbol_of(group * GROUP + k);
            value_code->encode(bits, symbol);
            if (symbol == ESCAPE) bits.put(static_cast<std::uint32_t>(z), ESCAPE_BITS);
        }
    }
    const std::string stream = bits.finish();
    put(out, static_cast<std::uint64_t>(stream.size()));
    out += stream;
    // The hash is computed before put appends it, so it covers every byte ahead of itself, the
    // magic included.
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
    // The reader's range includes the four checksum bytes at the end, so left() counts them until
    // the last structure check.
    Reader in(bytes.substr(NETWORK_MAGIC.size()));
    std::uint32_t version = 0;
    if (!in.get(version)) return fail(truncated);
    if (version != NETWORK_VERSION) {
        return fail("version " + std::to_string(version) + " of the format; this program reads " +
                    std::to_string(NETWORK_VERSION));
    }
    // The 8 bytes are the version and the checksum; with fewer, the two would overlap.
    if (bytes.size() < NETWORK_MAGIC.size() + 8) return fail(truncated);
    std::uint32_t checksum = 0;
    // Only fetched here. It is compared after the sizes have been checked, so a file cut short is
    // reported as truncated and not as damaged.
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
    // The count was found to be at least 1, so the subtraction cannot wrap; one stage has no
    // ranks.
    shape.stage_ranks.resize(stage_count - 1u);
    for (Rank& rank : shape.stage_ranks) {
        if (!in.get(rank)) return fail(truncated);
    }
    // Cell numbers and rank order have not been checked until here, and the NTupleNetwork
    // constructor requires a valid shape.
    if (const auto fault = shape_fault(shape)) return fail("the shape is invalid: " + *fault);

    // 3. The value type, the scale, the common weight and the stored count.
    std::uint8_t value_type = 0;
    float scale = 0.0f;
    std::int32_t common = 0;
    std::uint64_t stored_count = 0;
    if (!in.get(value_type) || !in.get(scale) || !in.get(common) || !in.get(stored_count)) {
        return fail(truncated);
    }
    if (value_type != NETWORK_VALUE_HUFFMAN) {
        return fail("value type " + std::to_string(value_type) +
                    " is not Huffman-coded integers (" + std::to_string(NETWORK_VALUE_HUFFMAN) +
                    ")");
    }
    // The finiteness test also refuses NaN, which the comparison with zero alone would let
    // through.
    if (!std::isfinite(scale) || scale <= 0.0f) return fail("its scale is not a positive number");

    // 4. The two codes and the coded stream.
    const auto read_code = [&](std::size_t symbols) -> std::optional<HuffmanCode> {
        const std::string_view bytes_of_lengths = in.take(symbols);
        if (bytes_of_lengths.size() < symbols) return std::nullopt;
        return HuffmanCode::from_lengths(
            std::vector<std::uint8_t>(bytes_of_lengths.begin(), bytes_of_lengths.end()));
    };
    // read_code gives nothing both for missing bytes and for bad lengths, so the bytes left
    // beforehand are kept to tell the two errors apart.
    const std::size_t before_codes = in.left();
    const auto value_code = read_code(ESCAPE + 1);
    const auto pattern_code = read_code(std::size_t{1} << GROUP);
    if (before_codes < ESCAPE + 1 + (std::size_t{1} << GROUP)) return fail(truncated);
    if (!value_code || !pattern_code) return fail("its code lengths are no prefix code");
    std::uint64_t stream_size = 0;
    if (!in.get(stream_size)) return fail(truncated);
    // Compared as 64-bit numbers before the cast to std::size_t. A stream that reaches into the
    // checksum passes here and is caught by the next test of left().
    if (stream_size > in.left()) return fail(truncated);
    BitReader bits(in.take(static_cast<std::size_t>(stream_size)));
    if (in.left() < 4) return fail(truncated);
    // Exactly the checksum must remain, so that no byte of the file goes unread.
    if (in.left() > 4) return fail("it has bytes after the weights");
    if (fnv1a(body) != checksum) return fail("its checksum does not match its bytes (damaged?)");

    // 5. The weights, group by group, each symbol's weight from a table
    // (the escape's from its 32 bits).
    NTupleNetwork network(shape, static_cast<float>(common) * scale);
    float* w = network.weights();
    const std::size_t count = network.weight_count();
    const std::string ended = "its coded weights end early or name no symbol";
    const std::string too_wide = "a weight is not a 32-bit integer";
    // The sum is taken in 64 bits because an escaped distance can carry it out of the 32-bit
    // range. With common 10, scale 0.5 and z = 3, the distance is -2, the integer 8 and the weight
    // 4.0.
    const auto weight_of = [&](std::uint64_t z, float& out) {
        const std::int64_t q = std::int64_t{common} + unzigzag(z);
        if (q < INT32_MIN || q > INT32_MAX) return false;
        out = static_cast<float>(q) * scale;
        return true;
    };
    std::vector<float> symbol_weights(ESCAPE);
    std::vector<char> symbol_fits(ESCAPE);
    // A symbol whose weight does not fit is only marked here: it is an error only if the stream
    // uses it.
    for (std::size_t z = 0; z < ESCAPE; ++z) symbol_fits[z] = weight_of(z, symbol_weights[z]);
    std::uint64_t stored = 0;
    for (std::size_t group = 0; group < count / GROUP; ++group) {
        // The unchecked decoder saves a test for each symbol. Reading zeros past the end harms
        // nothing, as a pattern has 16 bits and every write stays within its group; the test after
        // the group finds the overrun.
        const std::uint32_t pattern = pattern_code->decode_unchecked(bits);
        if (pattern == HuffmanCode::NO_SYMBOL) return fail(ended);
        // Clearing the lowest set bit each time visits the stored weights in ascending order, the
        // order in which they were encoded: pattern 9 gives weights 0 and then 3.
        for (std::uint32_t rest = pattern; rest != 0; rest &= rest - 1) {
            float& weight = w[group * GROUP + static_cast<unsigned>(std::countr_zero(rest))];
            const std::uint32_t symbol = value_code->decode_unchecked(bits);
            if (symbol < ESCAPE) {
                if (symbol_fits[symbol] == 0) return fail(too_wide);
                weight = symbol_weights[symbol];
            } else {
                if (symbol == HuffmanCode::NO_SYMBOL) return fail(ended);
                const auto wide = bits.bits(ESCAPE_BITS);
                // Two failures meet here: no 32 bits were left, or the weight they give does not
                // fit.
                if (!wide || !weight_of(*wide, weight)) return fail(wide ? too_wide : ended);
            }
            ++stored;
        }
        // The zeros past the end were read as codes: the stream ended early.
        if (bits.bits_left() < 0) return fail(ended);
    }
    if (stored != stored_count) {
        return fail("it stores " + std::to_string(stored) + " weights, its header says " +
                    std::to_string(stored_count));
    }
    return network;
}

Expected<LoadedNetwork, ModeError> load_network(const std::string& path) {
    using Result = Expected<LoadedNetwork, ModeError>;
    const auto bytes = read_text_file(path);
    if (!bytes) {
        // The error kind comes from the system's error number, while bytes that do not decode are
        // reported as InvalidInput.
        return Result::failure(
            PlainError{std::string(error_kind_name(bytes.error())),
                       "--net " + path + ": cannot read it: " + std::strerror(bytes.error())});
    }
    auto network = decode_network(bytes.value());
    if (!network)
        return Result::failure(
            PlainError{"InvalidInput", "--net " + path + ": " + network.error()});
    // A path without a slash is its own name; "nets/a.bin" gives "a.bin".
    const std::size_t slash = path.rfind('/');
    return LoadedNetwork{std::move(network.value()),
                         slash == std::string::npos ? path : path.substr(slash + 1),
                         evaluation_digest(bytes.value())};
}

}  // namespace tessmarin
