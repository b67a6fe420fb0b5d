#pragma once

// The one grammar of the command line's options: a mode's options are a
// table, one row per option, and one engine reads every mode's command line
// against its table. A row holds all the rules of its option: its name,
// whether it takes a value, how the value is read and what it must be as the
// error says it, what a missing or unusable value does, and which other option
// it needs. A mode accepts the rows of its table and no others; an option of
// two modes is a row in each table, built from the same reader and rule.
//
// The grammar, for every mode:
//  1. Element 0 (the program path) is no option. An element that names no row
//     is skipped.
//  2. An option that takes a value takes the next element, whatever it is: a
//     value is never read as an option. A later option overrides an earlier
//     one, except a file's, which adds its file (every file given is kept).
//  3. A missing or unusable value fails with "NAME needs WHAT" at once, so the
//     first unusable value is the error, whatever comes later; an option of
//     the Ignore rule leaves its field as it was instead.
//  4. Once every element is read, each option given that needs another not
//     given fails, in the table's order: "NAME needs OTHER".

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// What an option does with a value that is missing or that its reader cannot
// use.
enum class BadValue {
    Refuse,  // the command line fails with "NAME needs WHAT"
    Ignore,  // the field keeps what it had: the benchmark's original options
};

// What a file option needs, as its error says it.
inline constexpr std::string_view FILE_NAME_RULE = "a file name";

// One option of a mode's command line, which fills a `Config`.
template <typename Config>
struct OptionRow {
    std::string_view name;
    // What its value must be, as its error says it; empty for a flag, which
    // takes no value.
    std::string_view needs;
    BadValue bad_value;
    // Sets the option's field from its value (empty for a flag); false when
    // the value is unusable, and the field is then left as it was.
    bool (*apply)(Config& config, std::string_view value);
    // Another option that must be given with it, and how its error shows
    // that one ("--record FILE"); empty for none.
    std::string_view needs_option = {};
    std::string_view needs_option_shown = {};

    constexpr bool takes_value() const { return !needs.empty(); }
};

// Row makers for the kinds of option, each a single line of a table:
//   OptionRows<Config>::flag<&Config::strong>("--strong")
//   OptionRows<Config>::value<&Config::threads, parse_thread_count>("--threads", RULE)
//   OptionRows<Config>::file<&Config::eval_files>("--eval")
// A reader takes the value's text and returns an optional (or anything that
// tests as one and dereferences to the field's value).
template <typename Config>
struct OptionRows {
    using Row = OptionRow<Config>;

    // A flag: its field becomes true.
    template <auto Field>
    static constexpr Row flag(std::string_view name) {
        return {name, {}, BadValue::Refuse, &set_true<Field>};
    }

    // An option with a value that `Read` reads, needing what `needs` says.
    template <auto Field, auto Read>
    static constexpr Row value(std::string_view name, std::string_view needs,
                               BadValue bad_value = BadValue::Refuse) {
        return {name, needs, bad_value, &read_into<Field, Read>};
    }

    // A file: any text names one, and each one given is added to the field, a
    // std::vector<std::string>, so that the mode can check that every file
    // given is usable (the last one given is the one used).
    template <auto Field>
    static constexpr Row file(std::string_view name) {
        return {name, FILE_NAME_RULE, BadValue::Refuse, &add_file<Field>};
    }

    // The same row, needing option `other` (shown as `shown` in its error).
    static constexpr Row needing(Row row, std::string_view other, std::string_view shown) {
        row.needs_option = other;
        row.needs_option_shown = shown;
        return row;
    }

  private:
    template <auto Field>
    static bool set_true(Config& config, std::string_view) {
        config.*Field = true;
        return true;
    }
    template <auto Field, auto Read>
    static bool read_into(Config& config, std::string_view text) {
        const auto parsed = Read(text);
        if (!parsed) return false;
        config.*Field = *parsed;
        return true;
    }
    template <auto Field>
    static bool add_file(Config& config, std::string_view text) {
        (config.*Field).emplace_back(text);
        return true;
    }
};

// Reads `args` (element 0 the program path) against `table` into `config`,
// by the grammar above. The error is the first one the grammar finds.
template <typename Config>
Status<ModeError> read_options(std::span<const std::string> args,
                               std::span<const OptionRow<Config>> table, Config& config) {
    std::vector<bool> given(table.size(), false);
    const auto row_named = [&](std::string_view name) -> std::size_t {
        for (std::size_t r = 0; r < table.size(); ++r) {
            if (table[r].name == name) return r;
        }
        return table.size();
    };

    // 1. Every element, in order.
    for (std::size_t i = 1; i < args.size();) {
        const std::size_t r = row_named(args[i]);
        if (r == table.size()) {
            ++i;
            continue;
        }
        const OptionRow<Config>& row = table[r];
        given[r] = true;
        if (!row.takes_value()) {
            row.apply(config, {});
            ++i;
            continue;
        }
        const bool usable = i + 1 < args.size() && row.apply(config, args[i + 1]);
        if (!usable && row.bad_value == BadValue::Refuse) return option_error(row.name, row.needs);
        i += 2;
    }

    // 2. The options that need another.
    for (std::size_t r = 0; r < table.size(); ++r) {
        const OptionRow<Config>& row = table[r];
        if (!given[r] || row.needs_option.empty()) continue;
        const std::size_t other = row_named(row.needs_option);
        if (other == table.size() || !given[other]) {
            return option_error(row.name, row.needs_option_shown);
        }
    }
    return {};
}

}  // namespace tessmarin
