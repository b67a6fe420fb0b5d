#include "board/evaluation.h"

namespace tessmarin {
namespace {

// The bytes of evals/twos.eval, written into a string by the build.
constexpr std::string_view TWOS_EVAL_TEXT =
#include "board/twos_eval.inc"
    ;

constexpr std::string_view TWOS_EVAL_NAME = "twos.eval";

}  // namespace

Expected<LoadedEvaluation, ModeError> strong_twos_evaluation() {
    using Result = Expected<LoadedEvaluation, ModeError>;
    const auto parsed = parse_evaluation(TWOS_EVAL_TEXT, TWOS_EVAL_NAME);
    if (!parsed) return Result::failure(PlainError{"InvalidInput", "--strong " + parsed.error()});
    return LoadedEvaluation{parsed.value(), std::string(TWOS_EVAL_NAME),
                            evaluation_digest(TWOS_EVAL_TEXT)};
}

}  // namespace tessmarin
