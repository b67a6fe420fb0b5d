// The engines of the web page: the calls the WebAssembly build exports. A
// page (web/engine-line.js wraps them) hands one a serve request line and gets
// the reply line that the serve mode would write, because both go through the
// same ServeSession. Two sessions live side by side: the contract's engine,
// `tessmarin2048 --serve --use-p2`, and the strong engine, the same with
// --strong and the page's table size.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/tables.h"
#include "search/control/budget.h"
#include "serve/protocol.h"
#include "serve/session.h"
#include "util/utf8.h"

namespace tessmarin {
namespace {

// The page plays both rules, so a request's p2 always counts: p2 = 1 is the
// 2s-only game (the same replies as without --use-p2), p2 = 0.9 the standard
// game. The contract's engine runs one thread whatever the build, so that its
// replies are those of the serve mode's defaults.
const ServeOptions CONTRACT_OPTIONS{.use_p2 = true, .threads = 1};

// The strong engine's table (--hash), allocated whole when its session
// starts: half the program's default, because a phone's browser may end a
// page that holds a few hundred MiB and WebAssembly memory never gives any
// back. It searches as deep as a 256 MiB table up to five million chance
// nodes a move, a browser's search at the page's budgets on one thread
// (docs/web.md, "The strong engine's table").
constexpr std::size_t PAGE_HASH_MIB = 32;

// The tables, the two sessions and the last reply, kept for the life of the
// module. Each session starts at its first use. The module's calls come from
// one thread (a worker of the page, or Node's), so nothing here is shared;
// the strong session's helper threads share only its search.
struct Engine {
    EngineTablesPointer tables = build_engine_tables(InstructionSet::Portable);
    std::optional<ServeSession> contract;
    std::optional<ServeSession> strong;
    std::string reply;
};

Engine& engine() {
    static Engine the_engine;
    return the_engine;
}

// The strong engine's options: --use-p2 --strong --hash PAGE_HASH_MIB, on
// `threads` threads, with a budget in work when `nodes` or `depth` is not 0.
ServeOptions strong_options(unsigned threads, std::uint32_t nodes, unsigned depth) {
    ServeOptions options{.use_p2 = true, .threads = threads, .strong = true};
    options.hash_mib = PAGE_HASH_MIB;
    if (nodes != 0) options.nodes = nodes;
    if (depth != 0) options.depth = static_cast<std::uint8_t>(depth);
    return options;
}

// The reply of `session`, started with `options` if it has not started, to
// one line; the empty text for a line that is not UTF-8, or when the session
// cannot start.
const char* reply_with(std::optional<ServeSession>& session, const ServeOptions& options,
                       const char* line, std::size_t length) {
    Engine& the_engine = engine();
    the_engine.reply.clear();
    if (!session) {
        auto started = ServeSession::start(*the_engine.tables, options);
        if (!started) return the_engine.reply.c_str();
        session.emplace(std::move(started.value()));
    }
    const std::string_view text(line, length);
    if (is_valid_utf8(text)) the_engine.reply = session->reply(text).text;
    return the_engine.reply.c_str();
}

}  // namespace
}  // namespace tessmarin

extern "C" {

// The contract's engine: the reply to one input line of `length` bytes at
// `line` (the line feed may or may not be included): "R|…", "E|…", "PONG|…"
// or "BYE", with its line feed, as `--serve --use-p2` writes it. QUIT answers
// BYE and ends nothing: the next call is answered as before. A line that is
// not UTF-8 gets the empty text, where the serve mode would answer nothing
// and end. The text is valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tessmarin_reply(const char* line, std::size_t length) {
    return tessmarin::reply_with(tessmarin::engine().contract, tessmarin::CONTRACT_OPTIONS, line,
                                 length);
}

// Starts the strong engine anew, as `--serve --use-p2 --strong --hash 32`
// with `--threads threads` (1 in a build without threads), and with a budget
// in work of `nodes` chance nodes and of depth `depth` a request in place of
// its time budget where either is not 0 (`--nodes`, `--depth`: 3 to 10).
// Returns the threads its searches run on, or 0 when it could not start
// (a thread or its table's memory refused, or a depth out of range): the
// strong engine then starts again, on one thread, at its next line. In the
// threaded build the module's pool of workers must hold threads - 1.
EMSCRIPTEN_KEEPALIVE unsigned tessmarin_strong_start(unsigned threads, std::uint32_t nodes,
                                                     unsigned depth) {
    tessmarin::Engine& the_engine = tessmarin::engine();
    the_engine.strong.reset();
    if (threads == 0 || threads > tessmarin::MAX_SEARCH_THREADS) return 0;
#ifndef __EMSCRIPTEN_PTHREADS__
    // A build without threads cannot start one; trying would abort the module,
    // which cannot catch the exception that says so.
    if (threads > 1) return 0;
#endif
    if (depth != 0 && (depth < tessmarin::FIRST_DEPTH || depth > tessmarin::MAX_DEPTH)) return 0;
    auto started = tessmarin::ServeSession::start(*the_engine.tables,
                                                  tessmarin::strong_options(threads, nodes, depth));
    if (!started) return 0;
    the_engine.strong.emplace(std::move(started.value()));
    return the_engine.strong->threads();
}

// The strong engine's reply to one line, as tessmarin_reply answers for the
// contract's engine, and NEW, which starts a new game (NEW|OK): its table
// and the work its moves banked are kept from one request to the next until
// then. Without tessmarin_strong_start it runs one thread with no budget in
// work.
EMSCRIPTEN_KEEPALIVE const char* tessmarin_strong_reply(const char* line, std::size_t length) {
    return tessmarin::reply_with(tessmarin::engine().strong, tessmarin::strong_options(1, 0, 0),
                                 line, length);
}

}  // extern "C"
