// The engine of the web page: the one call the WebAssembly build exports. A
// page (web/engine-line.js wraps it) hands it a serve request line and gets
// the reply line that `tessmarin2048 --serve --use-p2` would write, because
// both go through the same ServeSession.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/tables.h"
#include "serve/protocol.h"
#include "serve/session.h"
#include "util/utf8.h"

namespace tessmarin {
namespace {

// The page plays both rules, so a request's p2 always counts: p2 = 1 is the
// 2s-only game (the same replies as without --use-p2), p2 = 0.9 the standard
// game. One thread: a build without threads has no other.
const ServeOptions PAGE_OPTIONS{.use_p2 = true, .threads = 1};

// The tables, the session and the last reply, made at the first call and
// kept for the life of the module. A module runs on one thread (a worker of
// the page), so nothing here is shared.
struct Engine {
    EngineTablesPointer tables = build_engine_tables(InstructionSet::Portable);
    std::optional<ServeSession> session;
    std::string reply;
};

Engine& engine() {
    static Engine the_engine;
    if (!the_engine.session) {
        // One thread is never refused, so the session always starts.
        the_engine.session.emplace(
            std::move(ServeSession::start(*the_engine.tables, PAGE_OPTIONS).value()));
    }
    return the_engine;
}

}  // namespace
}  // namespace tessmarin

extern "C" {

// The reply to one input line of `length` bytes at `line` (the line feed may
// or may not be included): "R|…", "E|…", "PONG|…" or "BYE", with its line
// feed, as the serve mode writes it. QUIT answers BYE and ends nothing: the
// next call is answered as before. A line that is not UTF-8 gets the empty
// text, where the serve mode would answer nothing and end. The text is valid
// until the next call.
EMSCRIPTEN_KEEPALIVE const char* tessmarin_reply(const char* line, std::size_t length) {
    tessmarin::Engine& engine = tessmarin::engine();
    const std::string_view text(line, length);
    if (!tessmarin::is_valid_utf8(text)) {
        engine.reply.clear();
    } else {
        engine.reply = engine.session->reply(text).text;
    }
    return engine.reply.c_str();
}

}  // extern "C"
