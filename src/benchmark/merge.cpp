/*
 * Turns the records of games played one by one back into games of a larger run, and replays them
 * to the sinks. Reading goes through the text once, line by line, works out the game's number from
 * the seed it was played with, and only then can rebuild the run line that the record must begin
 * with. Telling takes the resulting figures in game order and sends the same sequence of events to
 * the sinks. Both directions rest on the seeds of a run being spaced by SEED_GAMMA modulo 2^64,
 * which can be undone exactly.
 */
#include "benchmark/merge.h"

#include "benchmark/record.h"
#include "board/codec.h"
#include "board/tile_generator.h"
#include "util/json.h"

namespace tessmarin {
namespace {

using Read = Expected<RecordedGame, std::string>;

// SEED_GAMMA's inverse modulo 2^64, by Newton's iteration (each step doubles
// the bits that are right; an odd number is its own inverse modulo 8).
constexpr std::uint64_t inverse_of(std::uint64_t odd) {
    std::uint64_t x = odd;
    // Three bits are right at the start, then 6, 12, 24, 48 and 96 after the five steps, so all 64
    // are covered; four steps would stop at 48. The unsigned arithmetic wraps, which is the
    // reduction modulo 2^64.
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr std::uint64_t SEED_GAMMA_INVERSE = inverse_of(SEED_GAMMA);
static_assert(SEED_GAMMA * SEED_GAMMA_INVERSE == 1);

// The game line's figures as GameStats; the error names the field. A game of
// a run with positions names its position and its end.
Expected<GameStats, std::string> game_stats(const JsonValue& line, bool from_position) {
    using Result = Expected<GameStats, std::string>;
    GameStats stats;
    // A missing member and one that is not an unsigned integer both come back empty, so the
    // callers need a single test.
    const auto field = [&](std::string_view name) -> std::optional<std::uint64_t> {
        const JsonValue* value = line.member(name);
        return value ? value->unsigned_integer() : std::nullopt;
    };
    const auto moves = field("moves");
    const auto depth_sum = field("depth_sum");
    const auto elapsed_us = field("elapsed_us");
    const auto max_tile = field("max_tile");
    // The bound on max_tile must hold before the narrowing cast below: 4294967298 would otherwise
    // become 2 and pass as a tile.
    if (!moves || !depth_sum || !elapsed_us || !max_tile || *max_tile > UINT32_MAX) {
        return Result::failure("its game line lacks a figure");
    }
    const auto rank = tile_rank(static_cast<std::uint32_t>(*max_tile));
    const JsonValue* board = line.member("board");
    // The loop below indexes 16 items, so the count has to be exact before it runs.
    if (!rank || !board || board->items.size() != 16) {
        return Result::failure("its game line has no board");
    }
    TileList tiles{};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto value = board->items[i].unsigned_integer(UINT32_MAX);
        if (!value) return Result::failure("its game line has no board");
        tiles[i] = static_cast<std::uint32_t>(*value);
    }
    const auto final_board = board_from_tiles(tiles);
    // Ties two fields of the line together: a max_tile of 2048 beside a board whose largest tile
    // is 1024 is refused.
    if (!final_board || max_rank(final_board.value()) != rank.value()) {
        return Result::failure("its game line's board does not hold its largest tile");
    }
    stats.moves = *moves;
    stats.depth_sum = *depth_sum;
    stats.elapsed_us_sum = *elapsed_us;
    stats.final_max_rank = rank.value();
    stats.final_board = final_board.value();
    // Without positions these two fields are not looked at, and stats keeps its initial position
    // and end.
    if (from_position) {
        const auto position = field("position");
        const JsonValue* end = line.member("end");
        const std::string end_name = end ? end->text : "";
        if (!position) return Result::failure("its game line names no position");
        stats.position = *position;
        if (end_name == game_end_name(GameEnd::Target)) {
            stats.end = GameEnd::Target;
        } else if (end_name == game_end_name(GameEnd::MoveCap)) {
            stats.end = GameEnd::MoveCap;
        } else if (end_name != game_end_name(GameEnd::Lost)) {
            return Result::failure("its game line says no end");
        }
    }
    return stats;
}

}  // namespace

BenchmarkConfig one_game_config(const BenchmarkConfig& run, std::uint64_t game) {
    BenchmarkConfig config = run;
    config.games = 1;
    // The new run plays this as its game 1, so the seed is moved on by game - 1 steps of
    // SEED_GAMMA; game 1 keeps the run's seed.
    config.seed = replay_seed(run.seed, game);
    // Its one game plays the position of the run's game.
    config.position = run.position_of_game(game);
    return config;
}

std::uint64_t game_of_seed(std::uint64_t seed, std::uint64_t game_seed) {
    // For game 3 the difference is 2 * SEED_GAMMA, the product is 2 and the result 3. A seed from
    // elsewhere also yields some number, 0 included, so the caller must check the range.
    return (game_seed - seed) * SEED_GAMMA_INVERSE + 1;
}

Read read_game_record(std::string_view text, const BenchmarkConfig& run) {
    // With a line feed guaranteed at the end, each find in the loop succeeds and start = end + 1
    // never leaves the text.
    if (text.empty() || text.back() != '\n') return Read::failure("its last line is not complete");
    std::optional<RecordedGame> game;
    bool ended = false;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string where = "line " + std::to_string(number);
        auto parsed = parse_json(line);
        if (!parsed) return Read::failure(where + " is not JSON (" + parsed.error() + ")");
        const JsonValue* type = parsed.value().member("type");
        const std::string kind = type ? type->text : "";
        // Only the type is checked here; the full comparison waits until the game line has told
        // which game this is.
        if (number == 1) {
            if (kind != "run") return Read::failure("its first line is not the run line");
            continue;
        }
        if (ended) return Read::failure(where + " follows the end line");
        // Moves are skipped only ahead of the game line; one after it falls through to the
        // unexpected line error, as does a second game line.
        if (kind == "move" && !game) continue;
        if (kind == "game" && !game) {
            const JsonValue* seed_field = parsed.value().member("seed");
            const auto seed = seed_field ? seed_field->unsigned_integer() : std::nullopt;
            const JsonValue* game_field = parsed.value().member("game");
            // The record numbers its own game, which is 1 in a one-game run; an unreadable number
            // is empty and so compares unequal to 1.
            if (!seed || !game_field || game_field->unsigned_integer() != 1u) {
                return Read::failure("its game line is not that of a one-game run");
            }
            auto stats = game_stats(parsed.value(), run.positions.has_value());
            if (!stats) return Read::failure(stats.error());
            game = RecordedGame{game_of_seed(run.seed, *seed), stats.value()};
            continue;
        }
        if (kind == "end" && game) {
            ended = true;
            continue;
        }
        return Read::failure(where + " is an unexpected " + (kind.empty() ? "line" : kind) +
                             " line");
    }
    if (!game || !ended) return Read::failure("its game line or its end line is missing");
    // Comes before the checks below, which derive a position and a run line from this number.
    if (game->game == 0 || game->game > run.games) {
        return Read::failure("its seed is that of no game of this run");
    }
    if (game->stats.position != run.position_of_game(game->game)) {
        return Read::failure("its position is not that of its game");
    }
    // The run line says which program played, with which options: it must be
    // the very line this program writes for that game.
    const std::string expected = run_record(one_game_config(run, game->game));
    // substr stops at the end of the text, so a record shorter than the expected line simply
    // compares unequal.
    if (text.substr(0, expected.size()) != expected) {
        return Read::failure("its run line is not this run's (program version or options differ)");
    }
    return *game;
}

// Each event reaches the sinks in their order before the next event begins. The first failing
// status is returned at once, and the sinks after it hear nothing more.
ModeStatus tell_merged_run(const BenchmarkConfig& run, std::span<const GameStats> games,
                           MonoTime elapsed, std::span<BenchmarkSink* const> sinks) {
    for (BenchmarkSink* sink : sinks) {
        if (auto status = sink->run_started(); !status) return status;
    }
    BenchmarkTotals totals;
    for (std::size_t i = 0; i < games.size(); ++i) {
        // The totals take the game in before it is told, so the event of game 3 carries the sums
        // of games 1 to 3.
        add_game(totals, games[i]);
        const std::uint64_t game = i + 1;
        const GameEnded ended{game, replay_seed(run.seed, game), games[i], totals};
        for (BenchmarkSink* sink : sinks) {
            if (auto status = sink->game_ended(ended); !status) return status;
        }
    }
    const RunEnded ended{totals, elapsed};
    for (BenchmarkSink* sink : sinks) {
        if (auto status = sink->run_ended(ended); !status) return status;
    }
    // A separate pass, so that no sink finishes until all of them have accepted the end of the
    // run.
    for (BenchmarkSink* sink : sinks) {
        if (auto status = sink->finish(); !status) return status;
    }
    return {};
}

}  // namespace tessmarin
