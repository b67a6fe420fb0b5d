// The expectimax recursion. This file has no include guard on purpose: it is
// compiled once for each instruction path, inside a namespace that names that
// path's SpawnMoves kernel (spawn_moves.h), after node_parts.h. Only
// compiled.h and the recursion tests include it.

// Every node reports a Context::Value: its value, a float, and under the
// strong rule what its search saw (rules.h). `Fours` says whether a 4 may
// spawn, `Net` whether a network scores the leaves: each pair is a copy of
// its own, so that none pays for what it does not do.

template <bool Fours, bool Net, typename Context>
typename Context::Value expand_chance_node(Context& ctx, Board board, std::uint64_t key_hash,
                                           float probability, bool has_entry);

// A chance node that is not a leaf, once counted: the table's value, or the
// node expanded. Over a piece table, the chance nodes at its split depth are
// the parallel iteration's pieces.
template <bool Fours, bool Net, typename Context>
inline typename Context::Value inner_chance_node(Context& ctx, Board board, std::uint64_t key_hash,
                                                 float probability) {
    using Table = typename Context::Table;
    if constexpr (std::is_same_v<Table, PieceTable> || std::is_same_v<Table, StrongPieceTable>) {
        if (ctx.depth == Table::SPLIT_DEPTH) return ctx.tt.piece(board, probability);
    }
    const auto entry = ctx.tt.lookup(key_hash);
    if (answers(ctx, entry, probability)) {
        ++ctx.tt_hits;
        return entry_value(ctx, entry, probability);
    }
    return expand_chance_node<Fours, Net>(ctx, board, key_hash, probability, found(entry));
}

// The best value over the `legal` moves of `board` (a move node whose depth
// counter has already been raised), whose chance children are not leaves.
// Without a legal move, the game-over value.
template <bool Fours, bool Net, typename Context>
inline typename Context::Value best_move_value(Context& ctx, Board board, const MoveDeltas& delta,
                                               const MoveHashes& hashes, unsigned legal,
                                               float probability) {
    auto best = worst_value<Context>();
    for (unsigned rest = legal; rest != 0; rest &= rest - 1) {
        if (stop_after_node(ctx)) return {};
        const auto dir = static_cast<unsigned>(std::countr_zero(rest));
        const auto value =
            inner_chance_node<Fours, Net>(ctx, board ^ delta[dir], hashes[dir], probability);
        if (ctx.aborted) return {};
        take_better(best, value);  // keeps the first of equal values
    }
    if (score_of(best) != NO_MOVE) return best;
    return final_value<Context>(game_over_value<Net>(ctx, board));
}

// The leaf move node on the board with a tile of `rank` at bit `shift` of a
// chance node's board: its legal moves and their best static score.
template <bool Net, typename Context>
inline LeafMoves leaf_moves_of(const Context& ctx, const SpawnMoves& moves, unsigned shift,
                               Rank rank) {
    if constexpr (Net) {
        return network_leaf_moves(ctx, moves.spawned(shift, rank), moves.deltas_after(shift, rank));
    } else {
        return moves.leaf_moves_after(shift, rank);
    }
}

// The same for a move node whose chance children are leaves, reached with
// `probability` and scored as `leaves` says: counted together, then the best
// static score.
template <bool Net, typename Context>
inline typename Context::Value best_leaf_value(Context& ctx, Board board, LeafMoves leaves,
                                               float probability) {
    if (stop_after_nodes(ctx, leaves.legal)) return {};
    if (leaves.legal != 0) return leaf_value(ctx, leaves.best, probability);
    return final_value<Context>(game_over_value<Net>(ctx, board));
}

// A chance node that is neither a leaf nor answered by the table. Each empty
// cell, in ascending order, gets each kind of tile; each such board is a move
// node. The cells' values are summed in that order and the sum divided by k,
// all in single precision, and the mean is stored for the rest of the
// iteration (replacing the board's entry if the table `has_entry` for it).
template <bool Fours, bool Net, typename Context>
typename Context::Value expand_chance_node(Context& ctx, Board board, std::uint64_t key_hash,
                                           float probability, bool has_entry) {
    using Value = typename Context::Value;
    constexpr unsigned KINDS = Fours ? 2 : 1;
    // 1. The cells and the kinds of tile that spawn there.
    const SpawnMoves moves(ctx.tables, board);
    const Board empties = empty_cell_flags(board);
    const float weight = empty_cell_weight(SpawnMoves::empty_cells(board));
    ++ctx.depth;  // the move nodes below
    const auto kinds = spawn_kinds<Fours>(ctx, probability / weight);
    bool all_leaf_children = true;
    for (const SpawnKind& kind : kinds) all_leaf_children &= kind.leaf_children || !kind.visited;

    Value sum{};
    if (all_leaf_children) {
        // 2. Leaf chance nodes only below: each spawn scored as it comes.
        for (Board rest = empties; rest != 0; rest &= rest - 1) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            Value cell{};
            for (unsigned k = 0; k < KINDS; ++k) {
                if (!kinds[k].visited) continue;
                const Rank rank = kinds[k].rank;
                const Value value = best_leaf_value<Net>(
                    ctx, moves.spawned(shift, rank), leaf_moves_of<Net>(ctx, moves, shift, rank),
                    kinds[k].probability);
                if (ctx.aborted) return {};
                cell = add_to_cell<Fours>(cell, k, kinds[k].weight, value);
            }
            sum = add_cell(sum, cell);
        }
    } else {
        // 3. Every spawn's moves first, so that the table buckets of the chance
        // nodes below start loading long before their probes. Child
        // KINDS·i + k is kind k in the i-th empty cell.
        std::array<MoveDeltas, MAX_EMPTY_CELLS * KINDS> deltas;
        std::array<MoveHashes, MAX_EMPTY_CELLS * KINDS> hashes;
        std::array<unsigned, MAX_EMPTY_CELLS * KINDS> legal;
        std::array<unsigned, MAX_EMPTY_CELLS> shifts;
        unsigned n = 0;
        for (Board rest = empties; rest != 0; rest &= rest - 1, n += KINDS) {
            const auto shift = static_cast<unsigned>(std::countr_zero(rest));
            shifts[n / KINDS] = shift;
            for (unsigned k = 0; k < KINDS; ++k) {
                if (!kinds[k].visited || kinds[k].leaf_children) continue;
                legal[n + k] =
                    moves.moves_after(shift, kinds[k].rank, deltas[n + k], hashes[n + k]);
                prefetch_moves(ctx.tt, legal[n + k], hashes[n + k]);
            }
        }
        // 4. Then each spawn's move node, in the same order.
        for (unsigned i = 0; i < n; i += KINDS) {
            const unsigned shift = shifts[i / KINDS];
            Value cell{};
            for (unsigned k = 0; k < KINDS; ++k) {
                if (!kinds[k].visited) continue;
                const Rank rank = kinds[k].rank;
                const Value value =
                    kinds[k].leaf_children
                        ? best_leaf_value<Net>(ctx, moves.spawned(shift, rank),
                                               leaf_moves_of<Net>(ctx, moves, shift, rank),
                                               kinds[k].probability)
                        : best_move_value<Fours, Net>(ctx, moves.spawned(shift, rank),
                                                      deltas[i + k], hashes[i + k], legal[i + k],
                                                      kinds[k].probability);
                if (ctx.aborted) return {};
                cell = add_to_cell<Fours>(cell, k, kinds[k].weight, value);
            }
            sum = add_cell(sum, cell);
        }
    }
    // 5. Back to the node's depth counter; the mean over the k cells, stored.
    --ctx.depth;
    const Value value = mean(sum, weight);
    store(ctx, key_hash, has_entry, value, probability);
    return value;
}

// The expected value of `board` before the next tile spawns on it, once
// counted.
template <bool Fours, bool Net, typename Context>
typename Context::Value counted_chance_node(Context& ctx, Board board, float probability) {
    if (is_leaf(ctx, probability)) {
        return leaf_value(ctx, static_score<Net>(ctx, board), probability);
    }
    return inner_chance_node<Fours, Net>(ctx, board, board_hash(board), probability);
}

// The expected value of `board` before the next tile spawns on it.
template <bool Fours, bool Net, typename Context>
typename Context::Value chance_node(Context& ctx, Board board, float probability) {
    if (stop_after_node(ctx)) return {};
    return counted_chance_node<Fours, Net>(ctx, board, probability);
}
