#include "util/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/numbers.h"

namespace tessmarin {
namespace {

// A mode of every kind of row: a flag, a refusing and an ignoring value, a
// file, and two options that need another.
struct Toy {
    bool fast = false;
    std::optional<std::uint64_t> count;
    std::uint64_t seed = 7;
    std::vector<std::string> files;
    bool verbose = false;
    std::optional<std::uint64_t> size;
};

std::optional<std::uint64_t> read_number(std::string_view text) { return parse_unsigned(text); }

using Rows = OptionRows<Toy>;
constexpr OptionRow<Toy> TOY_OPTIONS[] = {
    Rows::flag<&Toy::fast>("--fast"),
    Rows::value<&Toy::count, read_number>("--count", "a count"),
    Rows::value<&Toy::seed, read_number>("--seed", "a seed", BadValue::Ignore),
    Rows::file<&Toy::files>("--file"),
    Rows::needing(Rows::flag<&Toy::verbose>("--verbose"), "--file", "--file FILE"),
    Rows::needing(Rows::value<&Toy::size, read_number>("--size", "a size"), "--fast", "--fast"),
};

Expected<Toy, ModeError> read(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    Toy toy;
    if (auto status = read_options<Toy>(args, TOY_OPTIONS, toy); !status) {
        return Expected<Toy, ModeError>::failure(status.error());
    }
    return toy;
}

TEST(Options, ReadTheTableByOneGrammar) {
    // Elements that name no option are skipped.
    const Toy plain = read({"x", "--FAST", "--count=3"}).value();
    EXPECT_FALSE(plain.fast);
    EXPECT_EQ(plain.count, std::nullopt);
    // The later value wins; a refused one is an error even after a usable one.
    EXPECT_EQ(read({"--count", "1", "--count", "2"}).value().count, 2u);
    // An ignoring option keeps what it had for an unusable or missing value,
    // and still takes the next element.
    EXPECT_EQ(read({"--seed", "5", "--seed", "x"}).value().seed, 5u);
    EXPECT_EQ(read({"--seed"}).value().seed, 7u);
    EXPECT_FALSE(read({"--seed", "--fast"}).value().fast);  // a value is never an option
    // A file option keeps every file given, in order.
    EXPECT_EQ(read({"--file", "a", "--file", "--fast"}).value().files,
              (std::vector<std::string>{"a", "--fast"}));
    const Toy needing = read({"--verbose", "--size", "4", "--file", "f", "--fast"}).value();
    EXPECT_TRUE(needing.verbose);
    EXPECT_EQ(needing.size, 4u);
}

TEST(Options, TheFirstFaultIsTheError) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--count", "--fast"}, "--count needs a count"},
        {{"--count", "1", "--count", "x", "--count", "2"}, "--count needs a count"},
        {{"--count"}, "--count needs a count"},
        {{"--file"}, "--file needs a file name"},
        // A value fault comes before an option that needs another, wherever
        // each stands.
        {{"--verbose", "--count", "x"}, "--count needs a count"},
        // Options that need another are checked in the table's order.
        {{"--size", "1", "--verbose"}, "--verbose needs --file FILE"},
        {{"--size", "1"}, "--size needs --fast"},
        // An option's name taken as another's value is not given.
        {{"--file", "--fast", "--size", "1"}, "--size needs --fast"},
    };
    for (const auto& [args, message] : cases) {
        const auto toy = read(args);
        ASSERT_FALSE(toy) << args.front();
        EXPECT_EQ(toy.error(), ModeError{(PlainError{"InvalidInput", message})}) << message;
    }
}

}  // namespace
}  // namespace tessmarin
