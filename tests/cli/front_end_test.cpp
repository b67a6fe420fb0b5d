#include "cli/front_end.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/run_program.h"
#include "support/temp_dir.h"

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

// Memory refused at start-up, for the tables built before anything else, is
// the error line of ENOMEM and status 1 in every mode, never an abort. The
// address space the program needs to load at all depends on the machine's
// libraries, so the limit climbs from too small to load to enough to run,
// and every step must end one of those three ways.
TEST(FrontEnd, MemoryRefusedForTheTablesIsAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    const std::string out_of_memory =
        "Error: Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" }\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--serve"}, {"--benchmark", "0"}, {"--selftest"}}) {
        bool refused = false, ran = false;
        for (std::uint64_t kib = 2048; kib <= 65536 && !ran; kib += 256) {
            testing::ProgramOptions options;
            options.address_space_limit = kib << 10;
            options.input = "QUIT\n";
            options.timeout_seconds = 20;
            const auto run = run_program(args, options);
            ASSERT_EQ(run.signal, 0) << kib << " KiB: " << run.err;
            if (run.status == 1 && run.err == out_of_memory) refused = true;
            ran = run.status == 0;
            if (!ran && run.err != out_of_memory) {
                EXPECT_EQ(run.status, 127) << kib << " KiB: " << run.err;  // it did not load
            }
        }
        EXPECT_TRUE(refused && ran) << (args.empty() ? "usage" : args.front());
    }
#endif
}

// The options both modes take are refused alike: the same error line for the
// same command line, from each mode's own table.
TEST(FrontEnd, BothModesRefuseTheirSharedOptionsAlike) {
    testing::TempDir dir;
    const std::string good = dir.path() + "/good.eval";
    const std::string twice = dir.path() + "/twice.eval";
    std::ofstream(good) << "empty 300\n";
    std::ofstream(twice) << "empty 300\nempty 301\n";
    const std::string missing = dir.path() + "/missing.eval";
    const std::string not_found = "Error: Error { kind: NotFound, message: \"--eval " + missing +
                                  ": cannot read it: No such file or directory\" }\n";
    const std::string given_twice = "Error: Error { kind: InvalidInput, message: \"--eval " +
                                    twice + ":2: key 'empty' given twice (first on line 1)\" }\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--threads", "x", "--threads", "2"},
         "Error: Error { kind: InvalidInput, message: \"--threads needs a number of threads from "
         "0 (one per core) to 256\" }\n"},
        {{"--hash", "8"},
         "Error: Error { kind: InvalidInput, message: \"--hash needs --strong\" }\n"},
        {{"--strong", "--hash", "3", "--depth", "2"},
         "Error: Error { kind: InvalidInput, message: \"--hash needs a table size in MiB from 4 to "
         "65536\" }\n"},
        {{"--depth", "--nodes", "5"},
         "Error: Error { kind: InvalidInput, message: \"--depth needs a depth from 3 to 10\" }\n"},
        {{"--eval"},
         "Error: Error { kind: InvalidInput, message: \"--eval needs a file name\" }\n"},
        // Every evaluation file given must be usable, not only the last: the
        // first that is not is the error.
        {{"--eval", missing, "--eval", good}, not_found},
        {{"--eval", good, "--eval", missing, "--eval", twice}, not_found},
        {{"--eval", good, "--eval", twice}, given_twice},
    };
    for (const auto& [options, error] : cases) {
        for (const auto& mode : {std::vector<std::string>{"--serve"}, {"--benchmark", "0"}}) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), options.begin(), options.end());
            const auto run = run_program(args);
            EXPECT_EQ(run.status, 1) << mode.front() << " " << options.front();
            EXPECT_EQ(run.out, "") << mode.front();
            EXPECT_EQ(run.err, error) << mode.front();
        }
    }
}

}  // namespace
}  // namespace tessmarin
