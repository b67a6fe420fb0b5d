#pragma once

// A canonical Huffman code over a small alphabet, for the weights of a network
// file: the code lengths alone describe the code (symbols of one length take
// consecutive codes in symbol order, shorter lengths first), bits are written
// most significant first.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessmarin {

// No code is longer: it keeps a code in one 32-bit read.
inline constexpr unsigned MAX_CODE_LENGTH = 24;

// Code lengths (0 for a symbol never used) for the symbols' counts, none
// longer than MAX_CODE_LENGTH; a lone used symbol gets length 1.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& counts);

// Bits appended most significant first, then padded with zeros to a byte.
class BitWriter {
  public:
    void put(std::uint32_t bits, unsigned count);
    // The bytes written, the last one padded.
    std::string finish();

  private:
    std::string bytes_;
    std::uint64_t buffer_ = 0;
    unsigned used_ = 0;
};

// Bits read most significant first: a 64-bit buffer holds the next ones at
// its top, refilled eight bytes at a time.
class BitReader {
  public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) { refill(); }
    // The next bit, or nothing past the end.
    std::optional<unsigned> bit();
    std::optional<std::uint32_t> bits(unsigned count);

    // The next MAX_CODE_LENGTH bits without taking them, the first in the
    // highest place, zeros past the end.
    [[gnu::always_inline]] std::uint32_t peek() const {
        return static_cast<std::uint32_t>(buffer_ >> (64 - MAX_CODE_LENGTH));
    }
    // The bits not taken yet: negative once more were taken than there are
    // (the zeros past the end).
    std::int64_t bits_left() const {
        return 8 * static_cast<std::int64_t>(bytes_.size()) -
               (8 * static_cast<std::int64_t>(next_) - std::int64_t{held_});
    }
    // Takes `count` bits (up to MAX_CODE_LENGTH), which must be left.
    [[gnu::always_inline]] void skip(unsigned count) {
        buffer_ <<= count;
        held_ -= count;
        if (held_ < MAX_CODE_LENGTH) refill();
    }

  private:
    // Fills the buffer to 56 bits or more (zeros past the end).
    void refill() {
        // next_ goes past the end as zeros are read there.
        if (next_ + 8 <= bytes_.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes_.data() + next_, 8);
            buffer_ |= __builtin_bswap64(word) >> held_;
            next_ += (63 - held_) / 8;
            held_ |= 56;
            return;
        }
        while (held_ <= 56) {
            const unsigned byte =
                next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_]) : 0u;
            buffer_ |= std::uint64_t{byte} << (56 - held_);
            ++next_;
            held_ += 8;
        }
    }

    std::string_view bytes_;
    std::uint64_t buffer_ = 0;  // the next `held_` bits, at the top
    unsigned held_ = 0;
    std::size_t next_ = 0;  // the next byte to load into the buffer
};

class HuffmanCode {
  public:
    // The code of `lengths`, or nothing when they are no prefix code (too many
    // codes of some length) or a length is above MAX_CODE_LENGTH.
    static std::optional<HuffmanCode> from_lengths(const std::vector<std::uint8_t>& lengths);

    void encode(BitWriter& out, std::size_t symbol) const {
        out.put(codes_[symbol], lengths_[symbol]);
    }
    // The next symbol, or nothing when the bits end or name no symbol.
    std::optional<std::size_t> decode(BitReader& in) const {
        const std::int64_t left = in.bits_left();
        const std::uint32_t symbol = decode_unchecked(in);
        if (symbol == NO_SYMBOL || in.bits_left() < 0 || left <= 0) return std::nullopt;
        return symbol;
    }

    // The next symbol, or NO_SYMBOL when the bits name none, reading zeros
    // past the end: a caller that decodes many checks in.bits_left() >= 0
    // once at the end. A code of up to LOOKUP_BITS bits is one look-up in a
    // table indexed by the next LOOKUP_BITS bits; a longer one is found length
    // by length from there (the codes of one length are consecutive).
    [[gnu::always_inline]] std::uint32_t decode_unchecked(BitReader& in) const {
        const std::uint32_t next = in.peek();
        const std::uint32_t entry = lookup_[next >> (MAX_CODE_LENGTH - LOOKUP_BITS)];
        const unsigned length = entry & LENGTH_MASK;
        if (length == 0) return decode_long(in, next);
        in.skip(length);
        return entry >> LENGTH_BITS;
    }

    static constexpr std::uint32_t NO_SYMBOL = 0xFFFFFFFFu;
    static constexpr unsigned LOOKUP_BITS = 11;

  private:
    std::uint32_t decode_long(BitReader& in, std::uint32_t next) const;

    // A look-up entry: the symbol above the low LENGTH_BITS, its code's
    // length in them (0: a longer code, or none).
    static constexpr unsigned LENGTH_BITS = 5;
    static constexpr std::uint32_t LENGTH_MASK = (1u << LENGTH_BITS) - 1;

    std::vector<std::uint8_t> lengths_;
    std::vector<std::uint32_t> codes_;
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> count_{};  // codes of each length
    // The first code of each length, and how many symbols have shorter codes.
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> first_{};
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> before_{};
    std::vector<std::uint32_t> sorted_;  // symbols by (length, symbol)
    std::vector<std::uint32_t> lookup_;  // 2^LOOKUP_BITS entries
};

}  // namespace tessmarin
