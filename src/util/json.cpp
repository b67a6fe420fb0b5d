/*
 * Turns a JSON text into a tree of JsonValue by recursive descent, and escapes text for writing
 * into JSON. The parsing methods share one cursor, pos_, and report failure by returning false
 * with error_ set; document() then joins that message with the cursor's position. Strings and
 * numbers are copied into the tree, so the result does not depend on the input's lifetime. Numbers
 * are checked for grammar but kept as text until unsigned_integer() converts them.
 */
#include "util/json.h"

#include <cstdio>
#include <utility>

#include "util/numbers.h"

namespace tessmarin {
namespace {

// How deep arrays and objects may nest: far more than any record needs, and
// bounded so that a hostile line cannot exhaust the stack.
constexpr unsigned MAX_NESTING = 32;

// A parser serves one text. parse_object, parse_array and parse_string are entered with the cursor
// on the opening character, which the caller has already checked, and on success leave it just
// past the closing one.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Expected<JsonValue, std::string> document() {
        JsonValue value;
        if (!parse_value(value, 0)) return fail();
        skip_space();
        // One value must fill the text: "1 2" parses the 1, skips the space and fails at byte 2.
        if (pos_ != text_.size()) {
            error_ = "text after the value";
            return fail();
        }
        return value;
    }

  private:
    Expected<JsonValue, std::string> fail() {
        return Expected<JsonValue, std::string>::failure(error_ + " at byte " +
                                                         std::to_string(pos_));
    }

    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool expect(char c) {
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        error_ = std::string("expected '") + c + "'";
        return false;
    }

    bool literal(std::string_view word) {
        // Near the end substr gives a shorter piece, so a cut-off "tru" compares unequal without
        // reading past the text. What follows the word is left to the caller: "truex" fails there,
        // on the x.
        if (text_.substr(pos_, word.size()) != word) {
            error_ = "unknown word";
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // The value must arrive freshly constructed: the false and null cases rely on its defaults,
    // and arrays and objects append to its lists.
    bool parse_value(JsonValue& value, unsigned depth) {
        skip_space();
        if (pos_ >= text_.size()) {
            error_ = "missing value";
            return false;
        }
        // The outermost value has depth 0, so 33 arrays may nest if the innermost is empty;
        // anything inside that one has depth 33 and fails.
        if (depth > MAX_NESTING) {
            error_ = "nested too deep";
            return false;
        }
        switch (text_[pos_]) {
            case '{':
                return parse_object(value, depth);
            case '[':
                return parse_array(value, depth);
            case '"':
                value.kind = JsonValue::Kind::String;
                return parse_string(value.text);
            case 't':
                value.kind = JsonValue::Kind::Bool;
                value.boolean = true;
                return literal("true");
            case 'f':
                value.kind = JsonValue::Kind::Bool;
                return literal("false");
            case 'n':
                return literal("null");
            default:
                // Any other character lands here, so the stray bracket in "[1,]" is reported as a
                // bad value.
                return parse_number(value);
        }
    }

    bool parse_object(JsonValue& value, unsigned depth) {
        value.kind = JsonValue::Kind::Object;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            std::string key;
            // This is also reached after a comma, so an object with a trailing comma fails here
            // instead of closing.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                error_ = "expected a member name";
                return false;
            }
            if (!parse_string(key) || !expect(':')) return false;
            JsonValue member;
            if (!parse_value(member, depth + 1)) return false;
            // Repeated names are all kept, in order; member() finds the first.
            value.members.push_back(JsonMember{std::move(key), std::move(member)});
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            return expect('}');
        }
    }

    bool parse_array(JsonValue& value, unsigned depth) {
        value.kind = JsonValue::Kind::Array;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!parse_value(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            return expect(']');
        }
    }

    // A string with the escapes of one character; \u escapes are kept as
    // written (the records this reads have none).
    bool parse_string(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            // The cast keeps bytes from 0x80 up out of this test where char is signed, so UTF-8
            // text passes through unchanged. A raw control character gets the same error as a
            // missing closing quote.
            if (static_cast<unsigned char>(c) < 0x20) break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    out += "\\u";
                    break;
                default:
                    error_ = "bad escape in a string";
                    return false;
            }
        }
        error_ = "unterminated string";
        return false;
    }

    bool parse_number(JsonValue& value) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && is_number_char(text_[pos_])) ++pos_;
        // is_float_literal also accepts inf and nan, but their letters are not number characters,
        // so the run is empty and the first test rejects them, with or without a minus. The second
        // rejects runs such as "1-2" or "1e".
        if (pos_ == digits || !is_float_literal(text_.substr(start, pos_ - start))) {
            error_ = "bad value";
            // The cursor goes back so that the error names the byte where the number began.
            pos_ = start;
            return false;
        }
        value.kind = JsonValue::Kind::Number;
        value.text = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    static bool is_number_char(char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// The pointer leads into this value's own list, so it holds only while that list is unchanged. A
// value that is not an object has no members and gives null.
const JsonValue* JsonValue::member(std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::optional<std::uint64_t> JsonValue::unsigned_integer(std::uint64_t max) const {
    // parse_unsigned allows a leading plus, and so does parse_number, so the sign has to be
    // refused here.
    if (kind != Kind::Number || text.empty() || text[0] == '+') return std::nullopt;
    return parse_unsigned(text, max);
}

std::string json_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

Expected<JsonValue, std::string> parse_json(std::string_view text) {
    return Parser(text).document();
}

}  // namespace tessmarin
