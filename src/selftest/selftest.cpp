#include "selftest/selftest.h"

namespace tessmarin {

ModeStatus run_selftest(const EngineTables&) {
    return ModeError{MessageError{"self-test not available yet"}};
}

}  // namespace tessmarin
