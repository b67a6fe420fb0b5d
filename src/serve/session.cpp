#include "serve/session.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "board/evaluation.h"

namespace tessmarin {

Expected<ServeSession, ModeError> ServeSession::start(const EngineTables& tables,
                                                      ServeOptions options) {
    using Started = Expected<ServeSession, ModeError>;
    // 1. The evaluation: an evaluation file scores every line; without one
    // (and without a network, which scores every leaf) the strong search
    // scores the 2s-only requests with its own.
    EngineTablesPointer evaluated;
    if (options.eval_path || (options.strong && !options.net_path)) {
        const auto loaded =
            options.eval_path ? load_evaluation(*options.eval_path) : strong_twos_evaluation();
        if (!loaded) return Started::failure(loaded.error());
        evaluated = tables_with(tables, loaded.value().evaluation);
        if (!evaluated) return Started::failure(os_error(ENOMEM));
    }
    const EngineTables& scored = options.eval_path ? *evaluated : tables;
    const EngineTables& twos_scored = evaluated ? *evaluated : tables;

    // 2. A network scores every leaf instead.
    std::unique_ptr<LoadedNetwork> network;
    if (options.net_path) {
        auto loaded = load_network(*options.net_path);
        if (!loaded) return Started::failure(loaded.error());
        network = std::make_unique<LoadedNetwork>(std::move(loaded.value()));
    }

    // 3. The search's threads and table.
    std::optional<StrongOptions> strong;
    if (options.strong) strong = StrongOptions{options.hash_mib.value_or(StrongTable::DEFAULT_MIB)};
    auto workspace = SearchWorkspace::with_threads(search_threads(options.threads), strong);
    if (!workspace) return Started::failure(workspace.error());
    return ServeSession(std::move(evaluated), std::move(network), scored, twos_scored,
                        std::move(options), std::move(workspace.value()));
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
    const SearchResult result = workspace_.find_best_move(
        scored, request.board, limits, request.spawn, network_ ? &network_->network : nullptr);
    return {format_result_reply({result.best_move, result.depth, result.nodes, result.tt_hits,
                                 result.elapsed_us, result.scores})};
}

}  // namespace tessmarin
