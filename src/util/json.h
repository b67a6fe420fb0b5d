#pragma once

// Reading one line of JSON Lines: an object whose values are numbers,
// strings, true, false, null, or arrays and objects of them. Numbers keep
// their text, so that a reader can take an integer of any size exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace tessmarin {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a number as written, or a string's characters
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order written

    // The member named `key` of an object; none when absent.
    const JsonValue* member(std::string_view key) const;
    // An unsigned integer of at most `max`, written without sign, fraction or
    // exponent; none otherwise.
    std::optional<std::uint64_t> unsigned_integer(std::uint64_t max = UINT64_MAX) const;
};

// A member of an object. A struct of its own rather than a pair: a pair of an
// incomplete type cannot be named inside JsonValue under every library.
struct JsonMember {
    std::string key;
    JsonValue value;
};

// `text` as the characters of a JSON string: quote, backslash and control
// characters escaped.
std::string json_escaped(std::string_view text);

// The value of `text`, which must hold one JSON value and nothing else but
// white space. The error says what is wrong and where (a byte offset).
Expected<JsonValue, std::string> parse_json(std::string_view text);

}  // namespace tessmarin
