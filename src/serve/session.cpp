#include "serve/session.h"

namespace tessmarin {

Expected<ServeSession, ModeError> ServeSession::start(const EngineTables& tables,
                                                      ServeOptions options) {
    auto workspace = SearchWorkspace::with_threads(search_threads(options.threads));
    if (!workspace) return Expected<ServeSession, ModeError>::failure(workspace.error());
    return ServeSession(tables, options, std::move(workspace.value()));
}

ServeSession::Reply ServeSession::reply(std::string_view text) {
    const ServeLine line = parse_line(text, options_);
    switch (line.kind) {
        case LineKind::Quit:
            return {std::string(BYE_LINE), true};
        case LineKind::Ping:
            return {identity_line("PONG")};
        case LineKind::Refused:
            return {format_error_reply(line.error)};
        case LineKind::Solve:
            break;
    }
    const ServeRequest& request = line.request;
    const SearchResult result =
        workspace_.find_best_move(*tables_, request.board, request.budget_ms, request.spawn);
    return {format_result_reply({result.best_move, result.depth, result.nodes, result.tt_hits,
                                 result.elapsed_us, result.scores})};
}

}  // namespace tessmarin
