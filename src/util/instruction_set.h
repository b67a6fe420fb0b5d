#pragma once

#include <cstdint>

namespace tessmarin {

// The instructions the search's hot path runs with. Every x86-64 processor
// runs the portable path. Processors with AVX2 and BMI2 (most made since 2015)
// run a second copy of the same code compiled for them, with vector kernels
// where they pay. Both paths give the same bits, so the choice changes speed
// only, and a program built once runs on every machine of a farm.
enum class InstructionSet : std::uint8_t { Portable, Avx2 };

// Set to anything but the empty text, this environment variable keeps the
// program on the portable path, for tests and comparisons.
inline constexpr const char* PORTABLE_ENVIRONMENT_VARIABLE = "TESSMARIN_PORTABLE";

// Whether this processor and its operating system run the AVX2 path. Always
// false in a build without that path.
bool processor_runs_avx2_path();

// The path this run takes: AVX2 where the processor runs it, unless
// TESSMARIN_PORTABLE is set. Read once, at start-up.
InstructionSet chosen_instruction_set();

}  // namespace tessmarin

// Functions defined between TESSMARIN_AVX2_BEGIN and TESSMARIN_AVX2_END are
// compiled for the AVX2 path (AVX2, BMI1, BMI2, POPCNT) and may only run where
// processor_runs_avx2_path() holds. Inline functions defined elsewhere are
// compiled for that path too where such a function inlines them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSMARIN_HAS_AVX2_PATH 1
#if defined(__clang__)
// clang-format off
#define TESSMARIN_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,popcnt\"))), \
             apply_to = function)")
// clang-format on
#define TESSMARIN_AVX2_END _Pragma("clang attribute pop")
#else
#define TESSMARIN_AVX2_BEGIN \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,popcnt\")")
#define TESSMARIN_AVX2_END _Pragma("GCC pop_options")
#endif
#else
#define TESSMARIN_HAS_AVX2_PATH 0
#endif
