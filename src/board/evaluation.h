#pragma once

// The constants of the line score (row_heuristic), as data: the default ones,
// and those of an evaluation file (--eval FILE), so that an evaluation can be
// tuned by playing games without building the program again. A board's score
// stays a sum of eight line scores read from one table, so whatever the
// constants, the search pays nothing more for them.

#include <cstdint>
#include <string>
#include <string_view>

#include "board/board.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// The line score of a line with ranks c0..c3 is, each step rounded to single
// precision in this order:
//   base + empty·E, + merges·M, + min(D, I)·monotonicity, + size·S,
//   and, when `trapped` is not 0, + trapped cells·trapped,
// with D and I the sums of the rank differences raised to `monotonicity_power`
// along the line (4: formed as (r·r)·(r·r)), S the sum of r^size_exponent
// over the cells, and the trapped cells the rank gaps of the middle tiles
// smaller than both their neighbours (a small tile that breaks a chain).
struct Evaluation {
    float base = 200000.0f;
    float empty = 270.0f;
    float merges = 700.0f;
    float monotonicity = -47.0f;
    float monotonicity_power = 4.0f;
    float size = -11.0f;
    float size_exponent = 3.5f;
    float trapped = 0.0f;

    friend bool operator==(const Evaluation&, const Evaluation&) = default;
};

// The score of one line under `evaluation`.
float row_heuristic(Row row, const Evaluation& evaluation);

// An evaluation file: one "KEY VALUE" a line (the keys are Evaluation's
// fields, a value a decimal number within its key's range); blank lines and
// lines starting with '#' are skipped, a key not given keeps its default, and
// a key given twice is an error. The error names the file, the line and what
// is wrong with it.
Expected<Evaluation, std::string> parse_evaluation(std::string_view text,
                                                   std::string_view file_name);

// Writes `evaluation` as an evaluation file.
std::string format_evaluation(const Evaluation& evaluation);

// An evaluation file read and parsed, with the names a run gives it.
struct LoadedEvaluation {
    Evaluation evaluation;
    std::string name;    // the file's base name
    std::string digest;  // evaluation_digest of its bytes
};

// Reads the evaluation file at `path` (--eval). The error, of the InvalidInput
// kind or of the system's failure to read, names the option and the file, and
// the line and the key of a fault in it.
Expected<LoadedEvaluation, ModeError> load_evaluation(const std::string& path);

// The evaluation that the strong search plays the 2s-only game with unless
// --eval names another: the file evals/twos.eval, built into the program, with
// the name and digest it has as a file (so a run with it is the same run as
// one given --eval evals/twos.eval). Fails only if the build wrote a file that
// does not parse, which the tests rule out.
Expected<LoadedEvaluation, ModeError> strong_twos_evaluation();

// A short digest of a file's bytes, to name the evaluation a run played with:
// eight hexadecimal digits of its FNV-1a hash.
std::string evaluation_digest(std::string_view text);

}  // namespace tessmarin
