#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/expected.h"
#include "util/output.h"

namespace tessmarin {

// A file opened for writing with an 8 KiB buffer in front of it. Closing it,
// on any path, tries once more to write what is still buffered.
class OutputFile {
  public:
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    ModeStatus write_and_flush(std::string_view text) { return buffer_->write_and_flush(text); }
    // Writes out what is buffered and closes the file, reporting failures.
    ModeStatus close();

  private:
    friend Expected<OutputFile, ModeError> open_output_file(const std::string& path);
    explicit OutputFile(int fd);

    int fd_;
    std::unique_ptr<OutputBuffer> buffer_;
};

// Creates the missing parent directories and creates or truncates the file.
Expected<OutputFile, ModeError> open_output_file(const std::string& path);

// Writes `pieces` one after the other into PATH.tmp, syncs it and renames it
// to `path`: a reader (or a run killed midway) sees the old file or the whole
// new one, never a part.
ModeStatus replace_file(const std::string& path, std::span<const std::string_view> pieces);

// Creates `dir` and every missing directory above it; existing ones are fine.
ModeStatus create_directories(const std::string& dir);

}  // namespace tessmarin
