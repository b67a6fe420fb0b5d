#pragma once

#include <unistd.h>
#include <string>

#include "board/tables.h"
#include "search/search.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// The search budget of the late-game check, in milliseconds.
inline constexpr std::uint64_t SELFTEST_BUDGET_MS = 25;

// The three checks, in order: four twos and three twos moved LEFT, then a
// search on a late-game position. The first failure gives its message; a pass
// gives the search's result for the pass line.
Expected<SearchResult, std::string> run_selftest_checks(const EngineTables& tables);

// "SELFTEST PASS | move=... | depth=... | nodes=... | 12.3 ms\n".
std::string format_pass_line(const SearchResult& result);

// Runs the checks and writes the pass line to `out_fd`. A failed check is a
// message error; a failed write of the pass line is a system failure.
ModeStatus run_selftest(const EngineTables& tables, int out_fd = STDOUT_FILENO);

}  // namespace tessmarin
