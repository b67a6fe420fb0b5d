"""The run folder and the seeds of its games.

Game g of a benchmark with seed s draws its tiles from the generator state
s + g * SEED_GAMMA. The program's own run with "--benchmark 1 --seed s'" and
s' = s + (g - 1) * SEED_GAMMA (mod 2^64) starts the very same generator, so
each farmed game is the game g of one long run.

The run folder holds:
  farm.json        the run's options, its fixed seed and the wall time of
                   every session that worked on it;
  seeds.tsv        one line per game: number, seed of its single-game run,
                   file name (the input of parallel);
  joblog           parallel's job log (--joblog), read by --resume-failed;
  games/game-NNNN.jsonl
                   the program's record (--record) of game NNNN; it gets
                   this name only once the run ended with status 0, until
                   then it is game-NNNN.jsonl.part.PID;
  report.txt       the merged report, written when every game is complete;
  records.jsonl    the merged record, written with it;
  rates.txt        its tile rates with 95 % intervals, written with it.
"""

import json
import os

from . import FarmError

MASK = (1 << 64) - 1
SEED_GAMMA = 0x9E3779B97F4A7C15


def game_seed(seed, game):
    """Seed of the single-game run that plays game `game` (1-based) of a run with `seed`."""
    return (seed + (game - 1) * SEED_GAMMA) & MASK


def generator_state(seed, game):
    """Start state of game `game`'s generator in a run with `seed`, as the program forms it."""
    return (seed + game * SEED_GAMMA) & MASK or SEED_GAMMA


def game_file_name(game, games):
    return f"game-{game:0{max(4, len(str(games)))}d}.jsonl"


def write_seeds(run_dir, seed, games):
    """seeds.tsv: number, seed of its single-game run and file name of every game."""
    with open(os.path.join(run_dir, "seeds.tsv"), "w", encoding="utf-8") as f:
        for game in range(1, games + 1):
            f.write(f"{game}\t{game_seed(seed, game)}\t{game_file_name(game, games)}\n")


def load_config(run_dir):
    try:
        with open(os.path.join(run_dir, "farm.json"), encoding="utf-8") as f:
            config = json.load(f)
    except FileNotFoundError:
        raise FarmError(f"{run_dir} is not a bench-farm run folder (no farm.json)") from None
    games = os.path.join(run_dir, "games")
    if os.path.isdir(games) and any(n.endswith(".txt") for n in os.listdir(games)):
        raise FarmError(f"{run_dir} holds the text reports of an earlier bench-farm, which "
                        "merged the games' text; this one merges their records: "
                        "play the run again in a new folder")
    return config


def save_config(run_dir, config):
    path = os.path.join(run_dir, "farm.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2)
        f.write("\n")
    os.replace(path + ".tmp", path)
