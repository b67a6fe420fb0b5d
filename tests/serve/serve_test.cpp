// The serve mode as a controlling process sees it: request lines on standard
// input, reply lines, error line and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessmarin {
namespace {

using testing::ProgramOptions;
using testing::ProgramRun;
using testing::ProgramSession;
using testing::run_program;

const std::string READY = "READY|Tessmarin-P1\n";
const std::string PONG = "PONG|Tessmarin-P1\n";
const std::string INVALID_UTF8 =
    "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n";
const std::string ZEROS_15 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
// Only DOWN is legal: the top row is full, holds no pair, and sits at the top.
const std::string ONE_MOVE_BOARD = "2,4,8,16,0,0,0,0,0,0,0,0,0,0,0,0";
const std::string ONE_MOVE_REPLY = "R|DOWN|1|0|0|*|UP:X,DOWN:0.000000,LEFT:X,RIGHT:X\n";
// Two twos in the top row: the search reaches its depth cap of 3 at once.
const std::string TWO_TWOS = "2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
const std::string TWO_TWOS_REPLY =
    "R|DOWN|3|*|*|*|UP:X,DOWN:1607948.375000,LEFT:1607944.500000,RIGHT:1607944.750000\n";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// A line with the elapsed time of an R reply made "*", so that two replies of
// the same search compare equal.
std::string without_time(const std::string& line) {
    auto fields = split_fields(line);
    if (fields.size() == 7 && fields[0] == "R") fields[5] = "*";
    std::string joined;
    for (const auto& f : fields) joined += f + "|";
    return joined;
}

// A reply matches its pattern when every field is equal, a "*" field in the
// pattern matching any unsigned decimal (the timing field and the counts that
// belong to the search, not to the protocol).
bool reply_matches(const std::string& reply, const std::string& pattern) {
    if (reply == pattern) return true;
    const auto got = split_fields(reply);
    const auto want = split_fields(pattern);
    if (got.size() != want.size() || want.empty() || want[0] != "R") return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (want[i] == "*") {
            if (got[i].empty() || got[i].find_first_not_of("0123456789") != std::string::npos)
                return false;
        } else if (got[i] != want[i]) {
            return false;
        }
    }
    return true;
}

void expect_replies(const ProgramRun& run, const std::vector<std::string>& expected) {
    const auto lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(reply_matches(lines[i], expected[i]))
            << "reply " << i << ": " << lines[i] << "expected: " << expected[i];
    }
}

ProgramRun serve(const std::string& input, ProgramOptions options = {}) {
    options.input = input;
    return run_program({"--serve"}, options);
}

TEST(Serve, AnswersEveryLineInOrder) {
    struct Exchange {
        std::string line;  // without its line feed
        std::string reply;
    };
    const std::vector<Exchange> table = {
        {"PING", PONG},
        {"  PING\t ", PONG},
        {"PING\r", PONG},
        {"\u3000\u00A0PING\u2028\u0085\u205F", PONG},
        {"PINGS", "E|protocol\n"},
        {"PING|x", "E|protocol\n"},
        {"quit", "E|protocol\n"},
        {"", "E|protocol\n"},
        {"   ", "E|protocol\n"},
        {"S |0.9|100|" + ONE_MOVE_BOARD, "E|protocol\n"},
        {"S", "E|missing p2\n"},
        {"S|", "E|bad p2\n"},
        {"S| 0.9|100|" + ONE_MOVE_BOARD, "E|bad p2\n"},
        {"S|0.9", "E|missing budget\n"},
        {"S|0.9|", "E|bad budget\n"},
        {"S|0.9|18446744073709551616|" + ONE_MOVE_BOARD, "E|bad budget\n"},
        {"S|0.9|100", "E|missing board\n"},
        {"S|0.9|100|" + ZEROS_15 + ",", "E|bad board value\n"},
        {"S|0.9|100|" + ZEROS_15, "E|board phải có đúng 16 ô\n"},
        {"S|0.9|100|" + ZEROS_15 + ",3", "E|tile không hợp lệ: 3\n"},
        {"S|0.9|100|" + ZEROS_15 + ",65536", "E|tile 65536 vượt giới hạn native 32768\n"},
        {"S|0.9|100|" + ZEROS_15 + ",0", "R|NONE|0|0|0|*|UP:X,DOWN:X,LEFT:X,RIGHT:X\n"},
        {"S|0.9|100|" + ONE_MOVE_BOARD, ONE_MOVE_REPLY},
        // p2 is checked but changes nothing; a budget is ignored for one legal move.
        {"S|inf|0|" + ONE_MOVE_BOARD, ONE_MOVE_REPLY},
        {"S|NaN|18446744073709551615|" + ONE_MOVE_BOARD, ONE_MOVE_REPLY},
        {"S|1e-3|1|" + ONE_MOVE_BOARD, ONE_MOVE_REPLY},
        // Surrounding White_Space, CRLF, spaced and signed values, 1 as empty,
        // fields after the fourth.
        {"\t S|7|100| +2 , 004,8\u00A0,\u300016,1,0,0,0,0,0,0,0,0,0,0,0|x|y|\r", ONE_MOVE_REPLY},
        // Any budget is answered: this search stops at its depth cap.
        {"S|0.9|18446744073709551615|" + TWO_TWOS, TWO_TWOS_REPLY},
        {"S|0.9|0|" + TWO_TWOS, TWO_TWOS_REPLY},
    };
    std::string input;
    std::vector<std::string> expected = {READY};
    for (const Exchange& e : table) {
        input += e.line + "\n";
        expected.push_back(e.reply);
    }
    // QUIT ends the mode: the lines after it, invalid text included, are never read.
    input += " QUIT \r\nPING\n\xff\n";
    expected.push_back("BYE\n");

    const auto run = serve(input);
    expect_replies(run, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The search vectors' requests, one line each, and their replies.
struct Exchange {
    std::string input;
    std::vector<std::string> replies;
};

Exchange search_vectors() {
    std::ifstream file(testing::test_data_path("search-vectors.txt"));
    EXPECT_TRUE(file);
    Exchange vectors;
    for (std::string request, reply; std::getline(file, request);) {
        // Comments and the positions' name lines.
        if (request.empty() || request[0] == '#' || request[0] == '=') continue;
        EXPECT_TRUE(std::getline(file, reply));
        EXPECT_EQ(request.rfind("S|1|", 0), 0u) << request;
        vectors.input += request + "\n";
        vectors.replies.push_back(reply + "\n");
    }
    return vectors;
}

// The program started with `args` answers the search vectors' requests with
// their replies bit for bit, node and hit counts included.
void expect_vectors_unchanged(const std::vector<std::string>& args, ProgramOptions options = {}) {
    const Exchange vectors = search_vectors();
    std::vector<std::string> expected = {READY};
    expected.insert(expected.end(), vectors.replies.begin(), vectors.replies.end());
    expected.push_back("BYE\n");
    options.input = vectors.input + "QUIT\n";
    expect_replies(run_program(args, options), expected);
}

// With --use-p2, p2 is the search's chance of a 2: 1 is the 2-only search
// exactly, other values change the search, and a value outside [0, 1] is
// refused. The search vectors' replies, node counts included, stay the same.
TEST(Serve, UseP2OfOneAnswersTheSearchVectorsUnchanged) {
    const Exchange vectors = search_vectors();
    std::string input = vectors.input;
    std::vector<std::string> expected = {READY};
    expected.insert(expected.end(), vectors.replies.begin(), vectors.replies.end());
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"S|nan|0|" + TWO_TWOS, "E|p2 out of range\n"},
        {"S|-inf|0|" + TWO_TWOS, "E|p2 out of range\n"},
        {"S|-0.1|0|" + TWO_TWOS, "E|p2 out of range\n"},
        {"S|7", "E|p2 out of range\n"},
        {"S|1.0000001|0|" + TWO_TWOS, "E|p2 out of range\n"},
        {"S|x|0|" + TWO_TWOS, "E|bad p2\n"},
    };
    for (const auto& [line, reply] : refused) {
        input += line + "\n";
        expected.push_back(reply);
    }
    input += "S|0.9|0|" + TWO_TWOS + "\n";
    ProgramOptions options;
    options.input = input;
    const auto run = run_program({"--serve", "--use-p2"}, options);
    const auto lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), expected.size() + 1) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(reply_matches(lines[i], expected[i]))
            << "reply " << i << ": " << lines[i] << "expected: " << expected[i];
    }
    // Expecting 4s changes the value of the same position.
    EXPECT_FALSE(reply_matches(lines.back(), TWO_TWOS_REPLY)) << lines.back();
    EXPECT_EQ(split_fields(lines.back())[0], "R");
    EXPECT_EQ(run.status, 0);
}

// The portable path, which TESSMARIN_PORTABLE forces on any processor, gives
// the search vectors' replies bit for bit, node and hit counts included.
TEST(Serve, PortablePathAnswersTheSearchVectorsUnchanged) {
    ProgramOptions options;
    options.environment = {{"TESSMARIN_PORTABLE", "1"}};
    expect_vectors_unchanged({"--serve"}, options);
}

// --threads 1 is the single-threaded search: the vectors' replies bit for bit.
TEST(Serve, OneThreadAnswersTheSearchVectorsUnchanged) {
    expect_vectors_unchanged({"--serve", "--threads", "1"});
}

// A usable thread count starts the mode; anything else ends the program with
// an error line before READY, since a controlling process that asked for
// threads would otherwise get a slower engine without knowing.
TEST(Serve, ThreadsOptionTakesACountFrom0To256) {
    for (const char* count : {"0", "2", "+3", "256"}) {
        ProgramOptions options;
        options.input = "PING\n";
        const auto run = run_program({"--serve", "--threads", count}, options);
        EXPECT_EQ(run.out, READY + PONG) << count;
        EXPECT_EQ(run.status, 0) << count;
    }
    const std::string refused =
        "Error: Error { kind: InvalidInput, message: \"--threads needs a number of threads from 0 "
        "(one per core) to 256\" }\n";
    const std::vector<std::vector<std::string>> bad = {
        {"--serve", "--threads"},
        {"--serve", "--threads", "257"},
        {"--serve", "--threads", "-1"},
        {"--serve", "--threads", "two"},
        {"--serve", "--threads", ""},
        {"--serve", "--threads", "2", "--threads", "x"},
        {"--threads", "--use-p2", "--serve"},
    };
    for (const auto& args : bad) {
        ProgramOptions options;
        options.input = "PING\n";
        const auto run = run_program(args, options);
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_EQ(run.err, refused) << args.back();
        EXPECT_EQ(run.status, 1) << args.back();
    }
}

// An evaluation file that holds the default constants plays the default
// search: the vectors' replies bit for bit. A file that cannot be used ends
// the program before READY with a line that names it.
TEST(Serve, EvaluationFileOfTheDefaultConstantsAnswersTheVectorsUnchanged) {
    testing::TempDir dir;
    std::ofstream(dir.path() + "/default.txt")
        << "# the default constants\nbase 200000\nempty 270\nmerges 700\nmonotonicity -47\n"
           "monotonicity_power 4\nsize -11\nsize_exponent 3.5\n";
    expect_vectors_unchanged({"--serve", "--eval", dir.path() + "/default.txt"});
}

// The options beyond the original ones refuse an unusable value the way
// --threads does: the line names the option and what it needs.
TEST(Serve, StrongAndWorkBudgetOptionsRefuseUnusableValues) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--serve", "--hash", "64"}, "--hash needs --strong"},
        {{"--serve", "--strong", "--hash", "3"},
         "--hash needs a table size in MiB from 4 to 65536"},
        {{"--serve", "--strong", "--hash"}, "--hash needs a table size in MiB from 4 to 65536"},
        {{"--serve", "--nodes", "0"},
         "--nodes needs a number of chance nodes from 1 to 18446744073709551615"},
        {{"--serve", "--depth", "11"}, "--depth needs a depth from 3 to 10"},
    };
    for (const auto& [args, message] : cases) {
        ProgramOptions options;
        options.input = "PING\n";
        const auto run = run_program(args, options);
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, "Error: Error { kind: InvalidInput, message: \"" + message + "\" }\n");
        EXPECT_EQ(run.status, 1) << message;
    }
}

// Every budget and size an option accepts works at both ends of its range,
// alone and with the strong search: each request of a session is answered at
// the depth its budget allows (a budget in work of the largest count banks and
// spends without wrapping around).
TEST(Serve, OptionsAnswerAtBothEndsOfTheirRanges) {
    const std::string LARGEST = "18446744073709551615";
    const std::string late = "S|1|0|2048,1024,32,8,256,128,16,4,2,64,8,8,0,2,0,4\n";
    struct Case {
        std::vector<std::string> options;
        std::string depth;  // of every reply
    };
    const std::vector<Case> cases = {
        {{"--nodes", "1"}, "1"},
        {{"--nodes", LARGEST, "--depth", "6"}, "6"},
        {{"--depth", "3"}, "3"},
        {{"--depth", "10"}, "10"},
        {{"--strong", "--hash", "4", "--nodes", "1"}, "1"},
        {{"--strong", "--hash", "4", "--nodes", LARGEST, "--depth", "5"}, "5"},
        {{"--strong", "--hash", "4", "--depth", "3"}, "3"},
        {{"--strong", "--hash", "4", "--depth", "10"}, "10"},
        {{"--threads", "256", "--depth", "6"}, "6"},
        {{"--threads", "0", "--strong", "--hash", "4", "--nodes", LARGEST, "--depth", "6"}, "6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--serve"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProgramOptions options;
        options.input = late + late + "QUIT\n";
        const auto run = run_program(args, options);
        const auto lines = split_lines(run.out);
        ASSERT_EQ(lines.size(), 4u) << c.options[1] << " " << run.err;
        for (std::size_t i : {1u, 2u}) {
            const auto fields = split_fields(lines[i]);
            ASSERT_EQ(fields.size(), 7u) << lines[i];
            EXPECT_NE(fields[1], "NONE") << lines[i];
            EXPECT_EQ(fields[2], c.depth) << c.options[1] << " " << c.options.back();
        }
    }
}

// The largest table the strong search accepts, where the system cannot give
// it (here a 4 GiB address space), is an error line before READY. (Sanitizers
// reserve more address space than any such limit allows.)
TEST(Serve, LargestTableTheSystemRefusesIsAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    ProgramOptions small_memory;
    small_memory.input = "PING\n";
    small_memory.address_space_limit = std::uint64_t{4} << 30;
    const auto refused = run_program({"--serve", "--strong", "--hash", "65536"}, small_memory);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("Error: Os { code: 12, kind: OutOfMemory"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.status, 1);
#endif
}

// The strong search answers every vector with a move and scores for exactly
// the legal directions. NEW starts a new game, which forgets the table and the
// banked work: the requests of a game get the very replies they get in a
// fresh session, whatever came before. Without --strong, NEW is a bad request,
// as it always was.
TEST(Serve, StrongSearchAnswersEveryVectorAndANewGameStartsClean) {
    const Exchange vectors = search_vectors();
    ProgramOptions options;
    options.input = vectors.input + "QUIT\n";
    const auto run =
        run_program({"--serve", "--strong", "--hash", "16", "--nodes", "200000"}, options);
    const auto lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), vectors.replies.size() + 2) << run.err;
    std::uint64_t spent = 0;
    for (std::size_t i = 0; i < vectors.replies.size(); ++i) {
        const auto got = split_fields(lines[i + 1]);
        const auto want = split_fields(vectors.replies[i]);
        ASSERT_EQ(got.size(), 7u) << lines[i + 1];
        EXPECT_EQ(got[0], "R");
        EXPECT_NE(got[1], "NONE");
        std::string marks, want_marks;  // which directions have a score
        for (char c : got[6]) marks += c == 'X' ? "X" : "";
        for (char c : want[6]) want_marks += c == 'X' ? "X" : "";
        EXPECT_EQ(marks, want_marks) << lines[i + 1];
        // A request may spend what earlier ones left, never more.
        spent += std::stoull(got[3]);
        EXPECT_LE(spent, 200000u * (i + 1)) << lines[i + 1];
    }

    const std::string small = "S|1|0|2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    const std::string mid = "S|1|0|128,64,32,4,16,8,2,0,4,2,0,0,0,0,0,0\n";
    const std::vector<std::string> strong = {"--serve", "--strong", "--hash",
                                             "16",      "--nodes",  "50000"};
    ProgramOptions fresh;
    fresh.input = small + mid + "QUIT\n";
    const auto first = split_lines(run_program(strong, fresh).out);
    ASSERT_EQ(first.size(), 4u);
    ProgramOptions again;
    again.input = mid + small + "NEW\n" + small + mid + "QUIT\n";
    const auto replay = split_lines(run_program(strong, again).out);
    ASSERT_EQ(replay.size(), 7u);
    EXPECT_EQ(replay[3], "NEW|OK\n");
    EXPECT_EQ(without_time(replay[4]), without_time(first[1]));
    EXPECT_EQ(without_time(replay[5]), without_time(first[2]));

    ProgramOptions contract;
    contract.input = "NEW\nQUIT\n";
    EXPECT_EQ(run_program({"--serve"}, contract).out, "READY|Tessmarin-P1\nE|protocol\nBYE\n");
}

// The strong search scores the 2s-only requests with evals/twos.eval and the
// others (--use-p2) with the default constants: the replies of those files.
TEST(Serve, StrongSearchScoresTwosOnlyRequestsWithItsOwnEvaluation) {
    const Exchange vectors = search_vectors();
    const auto replies = [](const std::string& input, std::vector<std::string> args) {
        ProgramOptions options;
        options.input = input + "QUIT\n";
        args.insert(args.begin(), {"--serve", "--strong", "--hash", "8", "--nodes", "20000"});
        auto lines = split_lines(run_program(args, options).out);
        for (auto& line : lines) line = without_time(line);
        return lines;
    };
    const std::string standard =
        std::regex_replace(vectors.input, std::regex("S\\|1\\|"), "S|0.9|");
    const auto strong = replies(vectors.input, {});
    ASSERT_EQ(strong.size(), vectors.replies.size() + 2);
    EXPECT_EQ(strong, replies(vectors.input, {"--eval", testing::evals_path("twos.eval")}));
    EXPECT_NE(strong, replies(vectors.input, {"--eval", testing::evals_path("default.eval")}));
    EXPECT_EQ(replies(vectors.input, {"--use-p2"}), strong);
    EXPECT_EQ(replies(standard, {"--use-p2"}),
              replies(standard, {"--use-p2", "--eval", testing::evals_path("default.eval")}));
}

// tests/data/tiny.ntn: a 4x5 network of 2,000 training games of the standard
// game (tessmarin2048-train new DIR --tuples 4x5 --p2 0.9 --seed 1 --games 2000
// --threads 1, then export DIR tiny.ntn), made again when the format changes.

// A network file scores every leaf instead of the line scores: each vector
// gets a move with scores for exactly its legal directions, the same on every
// run, by the default search and the strong one alike, and with node counts
// that the scoring does not change. A file that is not a network, one missing,
// and a network beside an evaluation file end the mode before READY.
TEST(Serve, NetworkScoresTheLeavesOfEitherSearch) {
    const Exchange vectors = search_vectors();
    const std::string net = testing::test_data_path("tiny.ntn");
    const auto replies = [&](std::vector<std::string> args) {
        ProgramOptions options;
        options.input = vectors.input + "QUIT\n";
        args.insert(args.begin(), {"--serve", "--nodes", "20000"});
        const auto run = run_program(args, options);
        auto lines = split_lines(run.out);
        for (auto& line : lines) line = without_time(line);
        EXPECT_EQ(lines.size(), vectors.replies.size() + 2) << run.err;
        return lines;
    };
    for (const std::vector<std::string>& strong :
         {std::vector<std::string>{}, std::vector<std::string>{"--strong"}}) {
        auto with_net = strong;
        with_net.insert(with_net.end(), {"--net", net});
        const auto lined = replies(strong);
        const auto netted = replies(with_net);
        EXPECT_EQ(netted, replies(with_net));
        ASSERT_EQ(netted.size(), lined.size());
        for (std::size_t i = 1; i + 1 < netted.size(); ++i) {
            const auto got = split_fields(netted[i]), want = split_fields(lined[i]);
            ASSERT_EQ(got[0], "R") << netted[i];
            EXPECT_NE(got[6], want[6]) << netted[i];  // other scores
            std::string marks, want_marks;
            for (char c : got[6]) marks += c == 'X' ? "X" : "";
            for (char c : want[6]) want_marks += c == 'X' ? "X" : "";
            EXPECT_EQ(marks, want_marks) << netted[i];
            if (strong.empty()) {
                EXPECT_EQ(got[3], want[3]) << netted[i];
            }
        }
    }

    const std::string not_a_network = testing::evals_path("default.eval");
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--net", "no-such.ntn"},
         "Error { kind: NotFound, message: \"--net no-such.ntn: cannot read it: No such file or "
         "directory\" }"},
        {{"--net", not_a_network},
         "Error { kind: InvalidInput, message: \"--net " + not_a_network +
             ": not a network file (no TMNTUPLE at its start)\" }"},
        {{"--net", "no-such.ntn", "--net", net},
         "Error { kind: NotFound, message: \"--net no-such.ntn: cannot read it: No such file or "
         "directory\" }"},
        {{"--net", net, "--eval", not_a_network},
         "Error { kind: InvalidInput, message: \"--net and --eval both say how to score "
         "positions: give one of them\" }"},
    };
    for (const auto& [args, error] : refused) {
        std::vector<std::string> command = {"--serve"};
        command.insert(command.end(), args.begin(), args.end());
        ProgramOptions options;
        options.input = "PING\n";
        const auto run = run_program(command, options);
        EXPECT_EQ(run.out, "") << error;
        EXPECT_EQ(run.err, "Error: " + error + "\n");
        EXPECT_EQ(run.status, 1);
    }
}

// With threads, a long pipe of requests of every kind gets every reply, in
// order: each search finishes on all threads before the next line is read.
TEST(Serve, ThreadsKeepEveryReplyInOrderOnALongPipe) {
    std::string input;
    std::vector<std::string> expected = {READY};
    for (int i = 0; i < 60; ++i) {
        input += "S|1|600000|" + TWO_TWOS + "\nPING\nS|1|5|" + ONE_MOVE_BOARD + "\nS|1|x\n" +
                 "S|1|1|2048,1024,32,8,256,128,16,4,2,64,8,8,0,2,0,4\n";
        expected.insert(expected.end(), {TWO_TWOS_REPLY, PONG, ONE_MOVE_REPLY, "E|bad budget\n",
                                         "R|*|*|*|*|*|*\n"});
    }
    ProgramOptions options;
    options.input = input + "QUIT\n";
    const auto run = run_program({"--serve", "--threads", "3"}, options);
    expected.push_back("BYE\n");
    const auto lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (expected[i] == "R|*|*|*|*|*|*\n") {
            EXPECT_EQ(split_fields(lines[i]).size(), 7u) << i << ": " << lines[i];
            EXPECT_EQ(lines[i].rfind("R|", 0), 0u) << i << ": " << lines[i];
        } else {
            EXPECT_TRUE(reply_matches(lines[i], expected[i])) << i << ": " << lines[i];
        }
    }
    EXPECT_EQ(run.status, 0);
}

// A thread the system refuses is an error line at start-up, not a crash: here
// the address space has no room for the stacks of 64 threads. (Sanitizers
// reserve more address space than any such limit allows.)
TEST(Serve, RefusedThreadIsAnErrorLineAtStartUp) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    ProgramOptions options;
    options.input = "PING\n";
    options.address_space_limit = std::uint64_t{200} << 20;
    const auto run = run_program({"--serve", "--threads", "64"}, options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err.rfind("Error: Error { kind: WouldBlock, message: \"cannot start search thread ", 0),
        0u)
        << run.err;
    EXPECT_NE(run.err.find(" of 64: Resource temporarily unavailable\" }\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
#endif
}

// Memory the system refuses to a growing table ends that iteration the way a
// deadline does: the depth-10 vector, whose table needs 32 MiB, answers from a
// shallower iteration in an address space too small for that, and the mode
// goes on serving. (Sanitizers reserve more address space than the limit.)
TEST(Serve, RefusedTableMemoryShortensTheSearchAndServingGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    ProgramOptions options;
    options.input =
        "S|1|600000|2048,1024,32,8,256,128,16,4,2,64,8,8,0,2,0,4\nPING\nS|1|100|" + TWO_TWOS + "\n";
    options.address_space_limit = std::uint64_t{28} << 20;
    const auto run = run_program({"--serve"}, options);
    const auto lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out << run.err;
    EXPECT_EQ(lines[0], READY);
    const auto fields = split_fields(lines[1]);
    ASSERT_EQ(fields.size(), 7u) << lines[1];
    EXPECT_EQ(fields[0], "R");
    EXPECT_NE(fields[1], "NONE");
    const int depth = std::stoi(fields[2]);
    EXPECT_GE(depth, 3) << lines[1];
    EXPECT_LT(depth, 10) << lines[1];
    EXPECT_EQ(lines[2], PONG);
    EXPECT_TRUE(reply_matches(lines[3], TWO_TWOS_REPLY)) << lines[3];
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
#endif
}

TEST(Serve, EndOfInputEndsQuietly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", READY},
        {"PING\nPING", READY + PONG + PONG},  // a last line without a line feed counts
        {"PING\n\n", READY + PONG + "E|protocol\n"},
    };
    for (const auto& [input, output] : cases) {
        const auto run = serve(input);
        EXPECT_EQ(run.out, output) << input;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Serve, InvalidUtf8EndsTheModeWithoutAReply) {
    const char* bad_lines[] = {
        "\xC0\xAF",            // overlong '/'
        "PING\xE0\x80\xAF",    // overlong, three bytes
        "S|1|1|\xED\xA0\x80",  // surrogate U+D800
        "\xF4\x90\x80\x80",    // above U+10FFFF
        "\xF5\x80\x80\x80",    // lead byte beyond the range
        "PING \xE2\x82",       // truncated at the end of the line
        "\x80PING",            // stray continuation byte
        "\xFF",                // never valid
        "\xE2\x82\nPING",      // a sequence cut by the line feed
    };
    for (const char* bad : bad_lines) {
        const auto run = serve(std::string("PING\n") + bad + "\nPING\n");
        EXPECT_EQ(run.out, READY + PONG) << bad;
        EXPECT_EQ(run.err, INVALID_UTF8) << bad;
        EXPECT_EQ(run.status, 1) << bad;
    }
    // Also when the bad line is the last one and has no line feed.
    const auto run = serve("PING\n\xC3");
    EXPECT_EQ(run.out, READY + PONG);
    EXPECT_EQ(run.err, INVALID_UTF8);
    EXPECT_EQ(run.status, 1);
}

TEST(Serve, FailuresOfTheStreamsAreSystemFailures) {
    ProgramOptions closed;
    closed.close_stdout_early = true;
    const auto broken = serve("PING\nPING\nPING\n", closed);
    EXPECT_EQ(broken.signal, 0);
    EXPECT_EQ(broken.err, "Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n");
    EXPECT_EQ(broken.status, 1);

    ProgramOptions full;
    full.stdout_path = "/dev/full";
    const auto no_space = serve("PING\n", full);
    EXPECT_EQ(no_space.err,
              "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n");
    EXPECT_EQ(no_space.status, 1);

    ProgramOptions directory;
    directory.stdin_path = "/";
    const auto unreadable = run_program({"--serve"}, directory);
    EXPECT_EQ(unreadable.out, READY);
    EXPECT_EQ(unreadable.err,
              "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n");
    EXPECT_EQ(unreadable.status, 1);
}

TEST(Serve, VeryLongLinesTakeLinearTime) {
    // 64 MiB of White_Space around one PING, then a board whose pieces are
    // padded with another 16 MiB each side. A quadratic scan would not finish.
    std::string padding(32u << 20, ' ');
    for (std::size_t i = 0; i < padding.size(); i += 4096) padding[i] = '\t';
    std::string input = padding + "PING" + padding + "\n";
    const std::string pad(16u << 20, ' ');
    input += "S|1|1|" + pad + "2" + pad + ",4,8,16," + ZEROS_15.substr(6) + "\n";
    ProgramOptions options;
    options.timeout_seconds = 60;
    const auto run = serve(input, options);
    expect_replies(run, {READY, PONG, ONE_MOVE_REPLY});
    EXPECT_EQ(run.status, 0);
}

TEST(Serve, EachReplyIsFlushedBeforeTheNextLineIsRead) {
    ProgramSession session({"--serve"});
    const double timeout = 30.0;
    ASSERT_EQ(session.read_line(timeout), READY);
    const std::pair<std::string, std::string> exchanges[] = {
        {"PING\n", PONG},
        {"S|0.9|10|" + ONE_MOVE_BOARD + "\n", ONE_MOVE_REPLY},
        {"S|0.9|18446744073709551615|" + TWO_TWOS + "\n", TWO_TWOS_REPLY},
        {"bogus\n", "E|protocol\n"},
        {"PING\n", PONG},
    };
    for (const auto& [request, reply] : exchanges) {
        session.send(request);
        const auto line = session.read_line(timeout);
        ASSERT_TRUE(line.has_value()) << "no reply to " << request;
        EXPECT_TRUE(reply_matches(*line, reply)) << *line;
    }
    session.send("QUIT\n");
    EXPECT_EQ(session.read_line(timeout), "BYE\n");
    const auto run = session.finish();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace tessmarin
