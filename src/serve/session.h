#pragma once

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
class ServeSession {
  public:
    // A session with the search threads the options ask for. Fails, with no
    // thread left running, when the system refuses one.
    static Expected<ServeSession, ModeError> start(const EngineTables& tables,
                                                   ServeOptions options);

    struct Reply {
        std::string text;   // one whole line, line feed included
        bool quit = false;  // the session ends once it is written
    };

    // The reply to one input line, which must be valid UTF-8 (the line feed
    // may or may not be included).
    Reply reply(std::string_view line);

  private:
    ServeSession(const EngineTables& tables, ServeOptions options, SearchWorkspace workspace)
        : tables_(&tables), options_(options), workspace_(std::move(workspace)) {}

    const EngineTables* tables_;
    ServeOptions options_;
    SearchWorkspace workspace_;
};

}  // namespace tessmarin
