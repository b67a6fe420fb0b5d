#pragma once

// A canonical Huffman code over a small alphabet, for the weights of a network
// file: the code lengths alone describe the code (symbols of one length take
// consecutive codes in symbol order, shorter lengths first), bits are written
// most significant first.

#include <array>
#include <cstdint>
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

class BitReader {
  public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    // The next bit, or nothing past the end.
    std::optional<unsigned> bit();
    std::optional<std::uint32_t> bits(unsigned count);

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;  // in bits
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
    std::optional<std::size_t> decode(BitReader& in) const;

  private:
    std::vector<std::uint8_t> lengths_;
    std::vector<std::uint32_t> codes_;
    std::array<std::uint32_t, MAX_CODE_LENGTH + 1> count_{};  // codes of each length
    std::vector<std::size_t> sorted_;                         // symbols by (length, symbol)
};

}  // namespace tessmarin
