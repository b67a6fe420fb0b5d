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

}  // namespace
}  // namespace tessmarin
