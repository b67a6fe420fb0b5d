#pragma once

// The positions a benchmark run plays from (--positions FILE), in place of the
// two random tiles of a new game. The file's grammar:
//
//   # a comment
//   = NAME
//   P|p2|target|16 tiles
//
// every position line after the line that names it; p2 is the chance of a
// new 2 in the game it is from (1: 2s only), the target the tile its games
// play for, and the tiles the board, top row first, as a solve request gives
// them. Blank lines and lines starting with '#' are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/spawn_model.h"
#include "util/error.h"
#include "util/expected.h"

namespace tessmarin {

// One position of a file.
struct StartPosition {
    std::string name;
    SpawnModel spawn;  // the rule of the game it is from, as its p2 gives it
    std::string p2;    // its p2 as written
    Rank target = 0;   // the rank of the tile its games play for
    Board board = 0;
    std::size_t line = 0;  // the line of its position line
};

// A positions file read and parsed, with the names a run gives it.
struct LoadedPositions {
    std::vector<StartPosition> positions;  // at least one
    std::string name;                      // the file's base name
    std::string digest;                    // evaluation_digest of its bytes
};

// The positions of `text`, a file called `file_name`. The error names the
// file, the line and what is wrong with it.
Expected<std::vector<StartPosition>, std::string> parse_positions(std::string_view text,
                                                                  std::string_view file_name);

// Reads the positions file at `path` (--positions). The error, of the
// InvalidInput kind or of the system's failure to read, names the option and
// the file, and the line of a fault in it.
Expected<LoadedPositions, ModeError> load_positions(const std::string& path);

// The position line of `board` in a game of `p2` played for the tile of
// `target`: "P|p2|target|tiles", as parse_positions reads it.
std::string position_line(std::string_view p2, Rank target, Board board);

// Whether a game of the run's rule `run` may be played from `position`: its
// p2 gives the same chances of a 2 and a 4.
bool same_rule(const StartPosition& position, SpawnModel run);

}  // namespace tessmarin
