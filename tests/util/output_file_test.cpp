/*
 * Exercises open_output_file on a real file system: creating parent directories, truncating an
 * existing file, taking a bare file name, and reporting failures as an OsError with its errno
 * code. Each test works in its own TempDir, which removes the files at the end.
 */
#include "util/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/temp_dir.h"

namespace tessmarin {
namespace {

TEST(OutputFile, CreatesMissingParentsAndTruncates) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/one/two/report.txt";
    {
        auto file = open_output_file(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file.value().write_and_flush("a long first text\n"));
        // Flushed per piece: the file already holds it.
        EXPECT_EQ(testing::read_file(path), "a long first text\n");
        ASSERT_TRUE(file.value().close());
    }
    // The second text is shorter on purpose: without truncation, the tail of the first would
    // remain after its 6 bytes.
    auto again = open_output_file(path);  // existing directories are fine
    ASSERT_TRUE(again);
    ASSERT_TRUE(again.value().write_and_flush("short\n"));
    EXPECT_EQ(testing::read_file(path), "short\n");

    struct stat st {};
    ASSERT_EQ(stat((dir.path() + "/one/two").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(OutputFile, PlainFileNameCreatesNoDirectory) {
    testing::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto file = open_output_file("plain.txt");
    EXPECT_TRUE(file);
    EXPECT_TRUE(testing::TempDir::entries(dir.path()) == std::vector<std::string>{"plain.txt"});
    // The working directory belongs to the whole process, so leave this one before TempDir removes
    // it.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(OutputFile, FailuresAreSystemErrors) {
    testing::TempDir dir;
    const std::string file = dir.path() + "/file";
    // The temporary stream closes at the end of this statement, leaving a regular file where the
    // next paths need a directory.
    std::ofstream(file) << "x";
    const auto below_file = open_output_file(file + "/sub/report.txt");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error(), ModeError(OsError{ENOTDIR, "NotADirectory", "Not a directory"}));
    const auto directly_below = open_output_file(file + "/report.txt");
    ASSERT_FALSE(directly_below);
    EXPECT_EQ(std::get<OsError>(directly_below.error()).code, ENOTDIR);
    const auto empty = open_output_file("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(std::get<OsError>(empty.error()).code, ENOENT);
    // The parent exists here, so the failure comes from opening a directory for writing.
    const auto is_dir = open_output_file(dir.path());
    ASSERT_FALSE(is_dir);
    EXPECT_EQ(std::get<OsError>(is_dir.error()).code, EISDIR);
}

}  // namespace
}  // namespace tessmarin
