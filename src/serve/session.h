#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "board/tables.h"
#include "network/network_file.h"
#include "search/search.h"
#include "serve/protocol.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// One controlling process's session: the mode's options and the search's
// memory (and threads) kept from one request to the next. It answers one line
// at a time; run_serve feeds it the lines of standard input, and any other
// front end its own lines, so that every front end speaks the same protocol.
// With --strong the search keeps its work (its table and the work its moves
// banked) from one request to the next, until the controlling process says
// NEW: the requests of a game are those since the session started or since
// the last NEW, and under a budget in work a reply depends on them alone.
class ServeSession {
  public:
    // A session with the search threads the options ask for, which searches
    // with `tables` (kept by the caller for the session's life) scored as the
    // options say: every line by an evaluation file (--eval), which it reads
    // first; under --strong without one, the 2s-only requests by the strong
    // search's own evaluation; with a network file (--net), every leaf by its
    // network. Fails, with no thread left running, when a file cannot be read
    // or the system refuses a thread or memory.
    static Expected<ServeSession, ModeError> start(const EngineTables& tables,
                                                   ServeOptions options);

    struct Reply {
        std::string text;   // one whole line, line feed included
        bool quit = false;  // the session ends once it is written
    };

    // The reply to one input line, which must be valid UTF-8 (the line feed
    // may or may not be included).
    Reply reply(std::string_view line);

    // The threads its searches run on.
    unsigned threads() const { return workspace_.threads(); }

  private:
    ServeSession(EngineTablesPointer evaluated, std::unique_ptr<LoadedNetwork> network,
                 const EngineTables& tables, const EngineTables& twos_tables, ServeOptions options,
                 SearchWorkspace workspace)
        : evaluated_(std::move(evaluated)),
          network_(std::move(network)),
          tables_(&tables),
          twos_tables_(&twos_tables),
          options_(std::move(options)),
          workspace_(std::move(workspace)) {}

    EngineTablesPointer evaluated_;           // the tables of the options' evaluation, if any
    std::unique_ptr<LoadedNetwork> network_;  // and the network, if any
    const EngineTables* tables_;
    const EngineTables* twos_tables_;
    ServeOptions options_;
    SearchWorkspace workspace_;
};

}  // namespace tessmarin
