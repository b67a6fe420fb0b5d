"""The figures of a run's games as data, for the rates, the picture and the
comparison: each complete game's largest tile and moves, read from the game
line of its record. The program's records tool has checked the record; the
farm reads these two fields of it and nothing else.
"""

import json
import os
from typing import NamedTuple

from .rundir import complete_games, game_file_name, games_folder

# The tiles of the report's result block, whose rates the farm shows with intervals.
THRESHOLDS = (2048, 4096, 8192, 16384, 32768)
THRESHOLD_LABELS = ("2048+ ", "4096+ ", "8192+ ", "16384+", "32768+")


class GameResult(NamedTuple):
    """A game's result: its largest tile and its number of moves."""
    max_tile: int
    moves: int


def game_result(path):
    """The result of the game line of the checked record at `path`."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            value = json.loads(line)
            if value.get("type") == "game":
                return GameResult(value["max_tile"], value["moves"])
    raise ValueError(f"{path} has no game line")


def game_results(run_dir, config, complete=None):
    """The run's result of each game in game order, None for a game that is not complete
    (`complete`: the set of complete games, found here when not given)."""
    if complete is None:
        complete = complete_games(run_dir, config, set_aside=False)
    return [game_result(os.path.join(games_folder(run_dir), game_file_name(g, config["games"])))
            if g in complete else None for g in range(1, config["games"] + 1)]
