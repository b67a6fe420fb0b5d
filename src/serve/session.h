#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "board/tables.h"
#include "search/search.h"
#include "serve/protocol.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// One controlling process's session: the mode's options and the search's
// memory (and threads) kept from one request to the next. It answers one line
// at a time; run_serve feeds it the lines of standard input, and any other
// front end its own lines, so that every front end speaks the same protocol.
// With --strong the search keeps its work from one request to the next, and a
// request whose board holds a smaller sum of tiles than the last one's starts
// a new game, which forgets it.
class ServeSession {
  public:
    // A session with the search threads the options ask for, which searches
    // with `tables`, or the 2s-only requests with `twos_tables` when given
    // (the strong search's own evaluation). Fails, with no thread left
    // running, when the system refuses one.
    static Expected<ServeSession, ModeError> start(const EngineTables& tables, ServeOptions options,
                                                   const EngineTables* twos_tables = nullptr);

    struct Reply {
        std::string text;   // one whole line, line feed included
        bool quit = false;  // the session ends once it is written
    };

    // The reply to one input line, which must be valid UTF-8 (the line feed
    // may or may not be included).
    Reply reply(std::string_view line);

  private:
    ServeSession(const EngineTables& tables, const EngineTables& twos_tables, ServeOptions options,
                 SearchWorkspace workspace)
        : tables_(&tables),
          twos_tables_(&twos_tables),
          options_(options),
          workspace_(std::move(workspace)) {}

    const EngineTables* tables_;
    const EngineTables* twos_tables_;
    ServeOptions options_;
    SearchWorkspace workspace_;
    // The tiles' sum of the last board searched: a board whose sum is smaller
    // starts a new game (a move keeps the sum and a new tile adds to it).
    std::uint64_t last_sum_ = 0;
};

}  // namespace tessmarin
