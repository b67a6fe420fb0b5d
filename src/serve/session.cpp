#include "serve/session.h"

namespace tessmarin {

Expected<ServeSession, ModeError> ServeSession::start(const EngineTables& tables,
                                                      ServeOptions options,
                                                      const EngineTables* twos_tables) {
    std::optional<StrongOptions> strong;
    if (options.strong) strong = StrongOptions{options.hash_mib.value_or(StrongTable::DEFAULT_MIB)};
    auto workspace = SearchWorkspace::with_threads(search_threads(options.threads), strong);
    if (!workspace) return Expected<ServeSession, ModeError>::failure(workspace.error());
    return ServeSession(tables, twos_tables ? *twos_tables : tables, options,
                        std::move(workspace.value()));
}

ServeSession::Reply ServeSession::reply(std::string_view text) {
    const ServeLine line = parse_line(text, options_);
    switch (line.kind) {
        case LineKind::Quit:
            return {std::string(BYE_LINE), true};
        case LineKind::Ping:
            return {identity_line("PONG")};
        case LineKind::New:
            workspace_.new_game();
            return {std::string(NEW_GAME_LINE)};
        case LineKind::Refused:
            return {format_error_reply(line.error)};
        case LineKind::Solve:
            break;
    }
    const ServeRequest& request = line.request;
    const SearchLimits limits{request.budget_ms, {options_.nodes, options_.depth}};
    // The evaluation follows the spawn rule, and the strong search's table is
    // cleared when the rule changes, so its entries never mix two evaluations.
    const EngineTables& scored = request.spawn.twos_only() ? *twos_tables_ : *tables_;
    const SearchResult result =
        workspace_.find_best_move(scored, request.board, limits, request.spawn);
    return {format_result_reply({result.best_move, result.depth, result.nodes, result.tt_hits,
                                 result.elapsed_us, result.scores})};
}

}  // namespace tessmarin
