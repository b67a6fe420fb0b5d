#include "benchmark/runner.h"

namespace tessmarin {

ModeStatus run_benchmark(std::span<const std::string>, const EngineTables&) {
    return ModeError{MessageError{"benchmark mode not available yet"}};
}

}  // namespace tessmarin
