#include "cli/front_end.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace tessmarin {
namespace {

using testing::run_program;

const std::string USAGE(USAGE_TEXT);

TEST(FrontEnd, UsageWhenNoModeWordMatchesExactly) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--help"}, {"--SERVE"}, {"--serve=1"}, {"--serve "}, {"serve", "-x", ""},
    };
    for (const auto& args : cases) {
        const auto run = run_program(args);
        EXPECT_EQ(run.out, USAGE);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    EXPECT_EQ(USAGE.substr(0, USAGE.find('\n')), "Tessmarin2048 Vask Solver - Phase 1");
}

TEST(FrontEnd, ModePrecedenceIgnoresPosition) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    };
    const Case cases[] = {
        {{"prog", "--selftest", "--serve"}, Mode::Selftest},
        {{"prog", "--benchmark", "5", "--selftest"}, Mode::Selftest},
        {{"prog", "--serve", "--benchmark", "5"}, Mode::Serve},
        {{"prog", "x", "--serve"}, Mode::Serve},
        {{"prog", "--serve", "--bogus"}, Mode::Serve},
        {{"prog", "--benchmark"}, Mode::Benchmark},
        {{"--serve"}, Mode::Serve},  // element 0 counts too
        {{"prog", "--Selftest"}, Mode::Usage},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_mode(c.args), c.mode) << c.args.back();
}

TEST(FrontEnd, ArgumentThatIsNotUtf8IsRefused) {
    const auto run = run_program({"--serve", "\xff"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error: Error { kind: InvalidData, message: \"command-line argument 2 is not valid "
              "UTF-8\" }\n");
    EXPECT_EQ(run.status, 1);
}

TEST(FrontEnd, ClosedStdoutIsAnErrorNotASignal) {
    testing::ProgramOptions options;
    options.close_stdout_early = true;
    const auto run = run_program({}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n");
}

TEST(ErrorLine, ThreeFormsAndQuoting) {
    EXPECT_EQ(error_line(MessageError{"merge 222 sai: [2, 4, 0, 0]"}),
              "Error: Custom { kind: Other, error: \"merge 222 sai: [2, 4, 0, 0]\" }\n");
    EXPECT_EQ(
        error_line(invalid_text_input()),
        "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n");
    EXPECT_EQ(error_line(os_error(2)),
              "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
    EXPECT_EQ(quote_text(std::string("a\\b\"c\td\re\nf\0g", 13)),
              "\"a\\\\b\\\"c\\td\\re\\nf\\0g\"");
    EXPECT_EQ(quote_text("\x01\x1b\x7f x\xc2\x85y"), "\"\\u{1}\\u{1b}\\u{7f} x\\u{85}y\"");
    EXPECT_EQ(quote_text("ô vượt\u2028"), "\"ô vượt\\u{2028}\"");
}

}  // namespace
}  // namespace tessmarin
