#pragma once

#include "board/tables.h"

namespace tessmarin::testing {

// The engine tables, built on first use and shared by every test of the program.
inline const EngineTables& tables() {
    static const auto built = build_engine_tables();
    return *built;
}

}  // namespace tessmarin::testing
