#include <csignal>
#include <string>
#include <vector>

#include "board/tables.h"
#include "cli/train_tool.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output must come back as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    const tessmarin::EngineTablesPointer tables = tessmarin::build_engine_tables();
    if (!tables) return 1;
    const std::vector<std::string> args(argv, argv + argc);
    return tessmarin::run_train_tool(args, *tables);
}
