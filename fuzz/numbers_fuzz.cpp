// Cross-checks the hand-written number grammars (the unsigned one shared by the
// command line and the serve protocol, and the protocol's p2 field) against
// slow, obviously correct references.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "serve/protocol.h"
#include "util/numbers.h"

namespace {

// An optional single '+' and one or more digits whose value is at most `max`
// (given in decimal), compared as digit strings without leading zeros.
std::optional<std::string> reference_unsigned(std::string_view text, std::string_view max) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    if (text.size() > max.size() || (text.size() == max.size() && text > max)) return std::nullopt;
    return std::string(text);
}

bool reference_p2(std::string_view text) {
    static const std::regex number(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view word(lower);
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
    if (word == "inf" || word == "infinity" || word == "nan") return true;
    return std::regex_match(std::string(text), number);
}

template <typename T>
void check(std::optional<T> parsed, const std::optional<std::string>& expected) {
    if (parsed.has_value() != expected.has_value()) __builtin_trap();
    if (parsed && std::to_string(*parsed) != *expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64) return 0;  // the grammars have no state; short inputs cover them
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool p2 = reference_p2(text);
    if (tessmarin::is_float_literal(text) != p2) __builtin_trap();
    // A probability is a p2 whose value, read by strtod, lies in [0, 1].
    const auto probability = tessmarin::parse_probability(text);
    const double value = p2 ? std::strtod(std::string(text).c_str(), nullptr) : -1.0;
    if (probability.has_value() != (value >= 0.0 && value <= 1.0)) __builtin_trap();
    if (probability && *probability != static_cast<float>(value)) __builtin_trap();
    const auto u64 = reference_unsigned(text, "18446744073709551615");
    check(tessmarin::parse_budget(text), u64);
    check(tessmarin::parse_unsigned(text), u64);
    check(tessmarin::parse_tile_value(text), reference_unsigned(text, "4294967295"));
    return 0;
}
