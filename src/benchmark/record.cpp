/*
 * Builds the lines of the run's record as JSON text and writes each one when its event arrives.
 * The free functions only build strings; the event methods of RecordWriter pick the values out of
 * the event and the writer's own configuration and pass the finished line to the file. They use
 * the file without checking that it is there, so finish, which closes and drops it, has to come
 * after all of them. The status of a write or of the close goes straight back to the caller.
 */
#include "benchmark/record.h"

#include <cstdio>
#include <cstdlib>

#include "board/codec.h"
#include "util/json.h"
#include "util/numbers.h"

namespace tessmarin {
namespace {

// A single function in place of the overloaded std::to_string, so that it can be passed to
// optional_field by name. It also widens the 8-bit depth.
std::string number(std::uint64_t value) { return std::to_string(value); }

// An absent value becomes a bare null, so the field itself stays in the line. `show` is called
// only when there is a value.
template <typename T, typename Show>
std::string optional_field(const std::optional<T>& value, Show show) {
    return value ? show(*value) : std::string("null");
}

// The sixteen tile values, top row first: [2,0,...].
std::string board_array(Board board) {
    std::string text = "[";
    for (unsigned cell = 0; cell < 16; ++cell) {
        // The comma goes before every cell but the first, since JSON allows none after the last.
        if (cell != 0) text += ',';
        text += std::to_string(tile_value(cell_rank(board, cell)));
    }
    return text + "]";
}

// The p2 of a game with 4s; none for one of 2s only, which `--p2 1` plays too.
std::optional<float> recorded_p2(const BenchmarkConfig& config) {
    if (config.spawn().twos_only()) return std::nullopt;
    return config.p2;
}

// The fields of the options beyond the original ones, only when given (a
// run without them keeps the run line it always had): the strong search and
// the evaluation file, the network.
std::string later_fields(const BenchmarkConfig& config) {
    // Each field brings its own leading comma, so the text can follow the threads value directly,
    // and an empty text leaves the line valid.
    std::string text;
    if (config.strong) {
        // The default size is written out when --hash was not given, so the line states the table
        // size either way.
        text += ",\"strong\":true,\"hash_mib\":" +
                std::to_string(config.hash_mib.value_or(StrongTable::DEFAULT_MIB));
    }
    if (config.evaluation) {
        // A file name may hold quotes or backslashes, which would end or garble the JSON string if
        // not escaped.
        text += ",\"eval\":\"" + json_escaped(config.evaluation->name) + "\",\"eval_digest\":\"" +
                config.evaluation->digest + "\"";
    }
    if (config.network) {
        text += ",\"net\":\"" + json_escaped(config.network->name) + "\",\"net_digest\":\"" +
                config.network->digest + "\"";
    }
    if (config.positions) {
        text += ",\"positions\":\"" + json_escaped(config.positions->name) +
                "\",\"positions_digest\":\"" + config.positions->digest +
                "\",\"position_count\":" + std::to_string(config.positions->positions.size());
        // position_count above is the number of positions in the file even when --position picks a
        // single one; only this field tells the two kinds of run apart.
        if (config.position) text += ",\"position\":" + number(*config.position);
    }
    return text;
}

}  // namespace

// The fields up to threads are present in every run line, as null where an optional one is unset.
// An absent --threads is written as 1, while 0 stays 0 and is not replaced by a core count.
// TESSMARIN_VERSION is joined to its neighbours as adjacent literals, so it has to be a string
// literal.
std::string run_record(const BenchmarkConfig& config) {
    return "{\"type\":\"run\",\"schema\":" + std::to_string(RECORD_SCHEMA) +
           ",\"program\":\"Tessmarin2048 Vask Solver\",\"version\":\"" TESSMARIN_VERSION
           "\",\"games\":" +
           number(config.games) + ",\"seed\":" + number(config.seed) +
           ",\"p2\":" + optional_field(recorded_p2(config), shortest_float) +
           ",\"budget_ms\":" + optional_field(config.budget_ms, number) +
           ",\"fast_auto\":" + (config.fast_auto ? "true" : "false") +
           ",\"nodes\":" + optional_field(config.nodes, number) +
           ",\"depth\":" + optional_field(config.depth, number) +
           ",\"threads\":" + std::to_string(config.threads.value_or(1)) + later_fields(config) +
           "}\n";
}

// The elapsed time is a 128-bit integer, for which std::to_string has no overload, hence its own
// conversion.
std::string move_record(std::uint64_t game, std::uint64_t move, Board before,
                        const SearchResult& result) {
    return "{\"type\":\"move\",\"game\":" + number(game) + ",\"move\":" + number(move) +
           ",\"board\":" + board_array(before) + ",\"direction\":\"" +
           std::string(direction_name_or_none(result.best_move)) +
           "\",\"depth\":" + std::to_string(result.depth) + ",\"nodes\":" + number(result.nodes) +
           ",\"tt_hits\":" + number(result.tt_hits) +
           ",\"elapsed_us\":" + u128_to_string(result.elapsed_us) + "}\n";
}

// Lost leaves the switch for the shared return, which also answers for a value outside the enum.
// The views point at literals and stay valid for the whole program.
std::string_view game_end_name(GameEnd end) {
    switch (end) {
        case GameEnd::Target:
            return "target";
        case GameEnd::MoveCap:
            return "move_cap";
        case GameEnd::Lost:
            break;
    }
    return "lost";
}

std::string game_record(std::uint64_t game, std::uint64_t seed, const GameStats& stats,
                        const StartPosition* position) {
    // Sums are written, and a reader divides them: a depth_sum of 4500 over 1000 moves is a mean
    // depth of 4.5.
    std::string text = "{\"type\":\"game\",\"game\":" + number(game) + ",\"seed\":" + number(seed) +
                       ",\"moves\":" + number(stats.moves) +
                       ",\"max_tile\":" + std::to_string(tile_value(stats.final_max_rank)) +
                       ",\"board\":" + board_array(stats.final_board) +
                       ",\"depth_sum\":" + number(stats.depth_sum) +
                       ",\"elapsed_us\":" + u128_to_string(stats.elapsed_us_sum);
    // Both are needed: the pointer gives the name and target, the stats give the number. Without
    // them the line ends after elapsed_us.
    if (position && stats.position) {
        text += ",\"position\":" + number(*stats.position) + ",\"position_name\":\"" +
                json_escaped(position->name) +
                "\",\"target\":" + std::to_string(tile_value(position->target)) + ",\"end\":\"" +
                std::string(game_end_name(stats.end)) + "\"";
    }
    return text + "}\n";
}

std::string end_record(std::uint64_t games, u128 elapsed_us) {
    return "{\"type\":\"end\",\"games\":" + number(games) +
           ",\"elapsed_us\":" + u128_to_string(elapsed_us) + "}\n";
}

ModeStatus RecordWriter::run_started() { return file_->write_and_flush(run_record(config_)); }

// Without --record-moves this is a success that writes nothing. The move's number is the move
// count in the game's running stats.
ModeStatus RecordWriter::move_played(const MovePlayed& move) {
    if (!config_.record_moves) return {};
    return file_->write_and_flush(
        move_record(move.game, move.stats.moves, move.before, move.result));
}

// position_of gives null for a run without positions, which leaves the position fields out.
// Otherwise it points into config_, which outlives the call.
ModeStatus RecordWriter::game_ended(const GameEnded& game) {
    return file_->write_and_flush(
        game_record(game.game, game.replay_seed, game.stats, position_of(config_, game.stats)));
}

// The event carries a length of time and not two instants, so it is measured from a zero start.
ModeStatus RecordWriter::run_ended(const RunEnded& run) {
    return file_->write_and_flush(end_record(config_.games, elapsed_microseconds({}, run.elapsed)));
}

// The file is dropped even when closing fails, so the failure is reported once and a second call
// succeeds without doing anything.
ModeStatus RecordWriter::finish() {
    if (!file_) return {};
    ModeStatus status = file_->close();
    file_.reset();
    return status;
}

}  // namespace tessmarin
