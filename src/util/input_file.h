#pragma once

#include <string>

#include "util/expected.h"

namespace tessmarin {

// The whole content of the file at `path`, or the errno value of the failure.
Expected<std::string, int> read_text_file(const std::string& path);

}  // namespace tessmarin
