#include "util/instruction_set.h"

#include <cstdlib>

namespace tessmarin {

bool processor_runs_avx2_path() {
#if TESSMARIN_HAS_AVX2_PATH
    // The compiler's check covers the operating system's support for the
    // vector registers as well as the processor's.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

InstructionSet chosen_instruction_set() {
    const char* portable = std::getenv(PORTABLE_ENVIRONMENT_VARIABLE);
    if (portable != nullptr && *portable != '\0') return InstructionSet::Portable;
    return processor_runs_avx2_path() ? InstructionSet::Avx2 : InstructionSet::Portable;
}

}  // namespace tessmarin
