/*
 * Turns symbol counts into length-limited Huffman code lengths, turns lengths into codes and
 * decoding tables, and packs and unpacks the bits. The lengths alone determine the codes, so a
 * writer and a reader that start from the same lengths agree on every code. Bits go most
 * significant first throughout, which lets a decoder compare the leading bits of its input with
 * codes as plain numbers.
 */
#include "network/huffman.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace tessmarin {
namespace {

// The depth of each used symbol in a Huffman tree of `counts` (ties broken by
// node order, so the same counts give the same lengths on every build).
std::vector<std::uint8_t> tree_depths(const std::vector<std::uint64_t>& counts) {
    // Nodes 0..n-1 are the symbols, the rest are joins; parent[] links them.
    const std::size_t n = counts.size();
    std::vector<std::size_t> parent(n, SIZE_MAX);
    using Item = std::pair<std::uint64_t, std::size_t>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (std::size_t s = 0; s < n; ++s) {
        if (counts[s] > 0) queue.push({counts[s], s});
    }
    std::vector<std::uint8_t> depths(n, 0);
    // A lone symbol would be the root, at depth 0, which is the mark of an unused symbol; it gets
    // a one-bit code instead.
    if (queue.size() == 1) {
        depths[queue.top().second] = 1;
        return depths;
    }
    while (queue.size() > 1) {
        const Item a = queue.top();
        queue.pop();
        const Item b = queue.top();
        queue.pop();
        const std::size_t join = parent.size();
        parent.push_back(SIZE_MAX);
        parent[a.second] = join;
        parent[b.second] = join;
        queue.push({a.first + b.first, join});
    }
    for (std::size_t s = 0; s < n; ++s) {
        if (counts[s] == 0) continue;
        unsigned depth = 0;
        for (std::size_t node = s; parent[node] != SIZE_MAX; node = parent[node]) ++depth;
        // Capped before narrowing, since a depth of 256 would wrap to 0 and pass for an unused
        // symbol.
        depths[s] = static_cast<std::uint8_t>(std::min(depth, 255u));
    }
    return depths;
}

}  // namespace

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& counts) {
    // Counts halved (a used one never to 0) until the deepest code fits.
    std::vector<std::uint64_t> scaled = counts;
    while (true) {
        std::vector<std::uint8_t> lengths = tree_depths(scaled);
        if (*std::max_element(lengths.begin(), lengths.end()) <= MAX_CODE_LENGTH) return lengths;
        // Halving flattens the weights and so the tree: counts 1, 1, 2, 4 give depths 3, 3, 2, 1,
        // while their halves 1, 1, 1, 2 give 2 for all four.
        for (std::uint64_t& c : scaled) {
            if (c > 0) c = (c + 1) / 2;
        }
    }
}

// `bits` must have nothing set above its low `count` bits, or the OR would spoil bits already
// queued. Fewer than 8 bits stay pending between calls.
void BitWriter::put(std::uint32_t bits, unsigned count) {
    buffer_ = (buffer_ << count) | bits;
    used_ += count;
    while (used_ >= 8) {
        used_ -= 8;
        bytes_.push_back(static_cast<char>((buffer_ >> used_) & 0xFF));
    }
}

std::string BitWriter::finish() {
    // The last partial byte is padded with zeros on the right.
    if (used_ > 0) bytes_.push_back(static_cast<char>((buffer_ << (8 - used_)) & 0xFF));
    used_ = 0;
    return std::move(bytes_);
}

std::optional<unsigned> BitReader::bit() {
    if (bits_left() <= 0) return std::nullopt;
    const unsigned b = peek() >> (MAX_CODE_LENGTH - 1);
    skip(1);
    return b;
}

// On running out midway it returns nothing, but the bits already read stay consumed.
std::optional<std::uint32_t> BitReader::bits(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto b = bit();
        if (!b) return std::nullopt;
        value = (value << 1) | *b;
    }
    return value;
}

// Lengths 2, 1, 2 give first codes 0 (one bit) and 10 (two bits), so symbol 1 gets 0, symbol 0
// gets 10 and symbol 2 gets 11; sorted_ holds 1, 0, 2.
std::optional<HuffmanCode> HuffmanCode::from_lengths(const std::vector<std::uint8_t>& lengths) {
    HuffmanCode code;
    code.lengths_ = lengths;
    code.codes_.assign(lengths.size(), 0);
    for (const std::uint8_t length : lengths) {
        if (length > MAX_CODE_LENGTH) return std::nullopt;
        if (length > 0) ++code.count_[length];
    }
    // Kraft: at most 2^length codes of each length once the shorter ones are taken.
    std::uint64_t left = 1;
    // Codes may be left over at the end, as with a lone one-bit code; only too many are refused.
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
        left = 2 * left;
        if (code.count_[length] > left) return std::nullopt;
        left -= code.count_[length];
    }
    std::array<std::uint32_t, MAX_CODE_LENGTH + 2> next{};
    std::uint32_t value = 0;
    std::uint32_t before = 0;
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
        value = (value + code.count_[length - 1]) << 1;
        next[length] = value;
        code.first_[length] = value;
        code.before_[length] = before;
        before += code.count_[length];
    }
    code.lookup_.assign(std::size_t{1} << LOOKUP_BITS, 0);
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
        // Ascending symbol order within a length fixes which symbol gets which code.
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != length) continue;
            const std::uint32_t c = next[length]++;
            code.codes_[s] = c;
            code.sorted_.push_back(static_cast<std::uint32_t>(s));
            if (length > LOOKUP_BITS) continue;
            // Every index whose first `length` bits are the code.
            const unsigned free_bits = LOOKUP_BITS - length;
            // A filled entry has a length of at least 1, so 0 marks an index that no short code
            // covers.
            const std::uint32_t entry = static_cast<std::uint32_t>(s) << LENGTH_BITS | length;
            for (std::uint32_t low = 0; low < (1u << free_bits); ++low) {
                code.lookup_[(c << free_bits) | low] = entry;
            }
        }
    }
    return code;
}

std::uint32_t HuffmanCode::decode_long(BitReader& in, std::uint32_t next) const {
    for (unsigned length = LOOKUP_BITS + 1; length <= MAX_CODE_LENGTH; ++length) {
        const std::uint32_t value = next >> (MAX_CODE_LENGTH - length);
        // The subtraction is unsigned: a value below the first code wraps to a huge number and
        // fails the test too.
        if (value - first_[length] < count_[length]) {
            in.skip(length);
            return sorted_[before_[length] + (value - first_[length])];
        }
    }
    return NO_SYMBOL;
}

}  // namespace tessmarin
