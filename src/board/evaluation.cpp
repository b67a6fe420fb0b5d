/*
 * Scores one line of four cells from a set of tunable constants, and converts those constants to
 * and from a text format of one key and value per line. The table of keys ties each name to its
 * field and its allowed range, so parsing, range messages and formatting all work from the same
 * entries. Loading reads a file, parses it, and returns the constants with a base name and a
 * digest of the text. Failures come back as values that carry the message, and parsing stops at
 * the first bad line.
 */
#include "board/evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/input_file.h"
#include "util/numbers.h"
#include "util/text.h"

namespace tessmarin {
namespace {

// A key of the file: its name, its field, and the values it may take.
struct Key {
    std::string_view name;
    // A pointer to member, so one loop can read or set whichever field a key names. Both bounds
    // below are themselves accepted values.
    float Evaluation::*field;
    float least;
    float most;
};

// Wide enough for any tuning, narrow enough that no line score leaves the
// range where single precision sums stay exact to the unit they need.
constexpr std::array<Key, 8> KEYS = {{
    {"base", &Evaluation::base, -1e7f, 1e7f},
    {"empty", &Evaluation::empty, -1e6f, 1e6f},
    {"merges", &Evaluation::merges, -1e6f, 1e6f},
    {"monotonicity", &Evaluation::monotonicity, -1e4f, 1e4f},
    {"monotonicity_power", &Evaluation::monotonicity_power, 1.0f, 6.0f},
    {"size", &Evaluation::size, -1e4f, 1e4f},
    {"size_exponent", &Evaluation::size_exponent, 0.0f, 6.0f},
    {"trapped", &Evaluation::trapped, -1e6f, 1e6f},
}};

// r raised to `power`: with 4, (r·r)·(r·r), exact for every rank.
float rank_power(float r, float power) {
    // The largest rank, 15, gives 50625, far below 2^24, so the products lose nothing in single
    // precision.
    if (power == 4.0f) return (r * r) * (r * r);
    return std::pow(r, power);
}

}  // namespace

float row_heuristic(Row row, const Evaluation& e) {
    std::array<unsigned, 4> c{};
    for (unsigned i = 0; i < 4; ++i) c[i] = (unsigned{row} >> (4 * i)) & 0xFu;

    // 1. Empty cells, and runs of equal tiles, empty cells between them
    // ignored: a run of n >= 2 adds n.
    unsigned empty = 0;
    unsigned merges = 0;
    // Rank 0 never reaches the comparison below, so starting at 0 means the first tile cannot
    // match.
    unsigned previous = 0;
    unsigned counter = 0;
    for (unsigned rank : c) {
        if (rank == 0) {
            ++empty;
            continue;
        }
        if (previous == rank) {
            ++counter;
        } else if (counter > 0) {
            // `counter` holds the equal neighbours seen, one less than the run's length. Ranks 1,
            // 0, 1, 1 leave it at 2, a run of 3.
            merges += counter + 1;
            counter = 0;
        }
        previous = rank;
    }
    // A run that reaches the last tile has no different tile after it to close it, so it is added
    // here.
    if (counter > 0) merges += counter + 1;

    // 2. Monotonicity: the smaller of the sums of falls and of rises.
    float decreasing = 0.0f;
    float increasing = 0.0f;
    // Empty cells take part as rank 0. With power 4, ranks 1, 3, 2, 2 rise by 80 and fall by 81 -
    // 16 = 65, so 65 counts; a line sorted either way gives 0.
    for (unsigned i = 0; i < 3; ++i) {
        const float a4 = rank_power(static_cast<float>(c[i]), e.monotonicity_power);
        const float b4 = rank_power(static_cast<float>(c[i + 1]), e.monotonicity_power);
        if (c[i] > c[i + 1]) {
            decreasing += a4 - b4;
        } else {
            increasing += b4 - a4;
        }
    }

    // 3. The tiles' sizes, from the left. The power is deterministic, so
    // computing it for each cell gives the same bits as a table of ranks.
    float size = 0.0f;
    for (unsigned i = 0; i < 4; ++i) {
        // With exponent 0 an empty cell counts 1 like any other, since pow(0, 0) is 1; with a
        // positive exponent it adds nothing.
        const float p = std::pow(static_cast<float>(c[i]), e.size_exponent);
        size = i == 0 ? p : size + p;
    }

    // 4. The score, in this order.
    float a = static_cast<float>(empty) * e.empty;
    // Regrouping these sums could change the rounding. With the default constants, ranks 1, 1, 0,
    // 0 give 540 + 200000 + 1400 + 0 - 22 = 201918.
    a = a + e.base;
    float m = static_cast<float>(merges) * e.merges;
    m = m + a;
    float q = std::min(decreasing, increasing) * e.monotonicity;
    q = q + m;
    const float s = size * e.size;
    float score = q + s;
    if (e.trapped != 0.0f) {
        unsigned trapped = 0;
        for (unsigned i = 1; i < 3; ++i) {
            const unsigned lower = std::min(c[i - 1], c[i + 1]);
            // An empty neighbour makes `lower` 0, so nothing is trapped beside it, and the test
            // keeps the unsigned difference from wrapping. Ranks 5, 2, 4, 0 add 4 - 2 = 2.
            if (c[i] != 0 && c[i] < lower) trapped += lower - c[i];
        }
        score = score + static_cast<float>(trapped) * e.trapped;
    }
    return score;
}

Expected<Evaluation, std::string> parse_evaluation(std::string_view text,
                                                   std::string_view file_name) {
    using Result = Expected<Evaluation, std::string>;
    Evaluation evaluation;
    std::array<std::size_t, KEYS.size()> given_on{};  // the line of each key given, 0 for none
    std::size_t number = 0;
    // `start` may equal the size, which gives one last empty line that is skipped; the next
    // `start` is past the size and ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_white_space(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = std::string(file_name) + ":" + std::to_string(number) + ": ";
        const std::size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos) {
            return Result::failure(where + "expected KEY VALUE, found '" + std::string(line) + "'");
        }
        const std::string_view name = line.substr(0, space);
        const std::string_view value = trim_white_space(line.substr(space));
        const auto key =
            std::find_if(KEYS.begin(), KEYS.end(), [&](const Key& k) { return k.name == name; });
        if (key == KEYS.end())
            return Result::failure(where + "unknown key '" + std::string(name) + "'");
        const auto number_value = parse_finite_float(value);
        if (!number_value || *number_value < key->least || *number_value > key->most) {
            return Result::failure(where + std::string(name) + " must be a number from " +
                                   plain_float(key->least) + " to " + plain_float(key->most) +
                                   ", found '" + std::string(value) + "'");
        }
        // Lines count from 1, so 0 can mean not given yet. The range is checked first, so a
        // repeated key with a bad value reports the value.
        std::size_t& first = given_on[static_cast<std::size_t>(key - KEYS.begin())];
        if (first != 0) {
            return Result::failure(where + "key '" + std::string(name) +
                                   "' given twice (first on line " + std::to_string(first) + ")");
        }
        first = number;
        evaluation.*(key->field) = *number_value;
    }
    return evaluation;
}

std::string format_evaluation(const Evaluation& evaluation) {
    std::string text;
    // Every key is written, defaults included, in the table's order.
    for (const Key& key : KEYS) {
        text += std::string(key.name) + " " + plain_float(evaluation.*(key.field)) + "\n";
    }
    return text;
}

Expected<LoadedEvaluation, ModeError> load_evaluation(const std::string& path) {
    using Result = Expected<LoadedEvaluation, ModeError>;
    const auto text = read_text_file(path);
    if (!text) {
        return Result::failure(
            PlainError{std::string(error_kind_name(text.error())),
                       "--eval " + path + ": cannot read it: " + std::strerror(text.error())});
    }
    // Messages carry the path as given, while the result below keeps only the part after the last
    // slash.
    const auto evaluation = parse_evaluation(text.value(), path);
    if (!evaluation) {
        return Result::failure(PlainError{"InvalidInput", "--eval " + evaluation.error()});
    }
    const std::size_t slash = path.rfind('/');
    // The digest covers the raw text, so editing just a remark in the file changes it though the
    // constants stay equal.
    return LoadedEvaluation{evaluation.value(),
                            slash == std::string::npos ? path : path.substr(slash + 1),
                            evaluation_digest(text.value())};
}

std::string evaluation_digest(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast, a byte above 127 would sign-extend where char is signed and alter the
        // upper bits too. The product wraps modulo 2^32.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Eight digits, padded with leading zeros, and the terminating null.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", hash);
    return digits;
}

}  // namespace tessmarin
