#include "serve/serve.h"

namespace tessmarin {

ModeStatus run_serve(const EngineTables&, int, int) {
    return ModeError{MessageError{"serve mode not available yet"}};
}

}  // namespace tessmarin
