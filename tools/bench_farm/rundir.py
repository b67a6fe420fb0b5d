"""The run folder, and which of its games are complete.

Game g of a run is played as a one-game run of the program whose --seed the
program's records tool gives (`tessmarin2048-records seeds`): that run starts
the very generator of game g of one long run, so each farmed game is game g of
the long run. A game counts as complete when the tool finds its file to be the
complete record of that very game, played by the program with the run's options
(`tessmarin2048-records check`).

The run folder holds:
  farm.json        the run's options, its fixed seed and the wall time of
                   every session that worked on it;
  seeds.tsv        one line per game: number, seed of its one-game run,
                   file name, and with --positions the position it plays
                   (the input of parallel);
  joblog           parallel's job log (--joblog), read by --resume-failed;
  games/game-NNNN.jsonl
                   the program's record (--record) of game NNNN; it gets
                   this name only once the run ended with status 0, until
                   then it is game-NNNN.jsonl.part.PID; a file that is not
                   the game's complete record is moved aside as .bad;
  report.txt       the merged report, written when every game is complete;
  records.jsonl    the merged record, written with it;
  rates.txt        its tile rates with 95 % intervals, written with it.
"""

import json
import os
import sys

from . import FarmError
from .program import check_records, game_seeds


def game_file_name(game, games):
    return f"game-{game:0{max(4, len(str(games)))}d}.jsonl"


def games_folder(run_dir):
    return os.path.join(run_dir, "games")


def write_seeds(run_dir, config):
    """seeds.tsv: number, seed of its one-game run and file name of every game, and with
    --positions the game's position."""
    with open(os.path.join(run_dir, "seeds.tsv"), "w", encoding="utf-8") as f:
        for game, seed, *position in game_seeds(config):
            f.write("\t".join(map(str, [game, seed, game_file_name(game, config["games"]),
                                        *position])) + "\n")


def check_games(run_dir, config, games):
    """{game: None when its file is its complete record, else the reason it is not} for
    the games of `games` that have a file."""
    present = [g for g in games
               if os.path.exists(os.path.join(games_folder(run_dir),
                                              game_file_name(g, config["games"])))]
    names = [game_file_name(g, config["games"]) for g in present]
    verdicts = check_records(config, names, games_folder(run_dir))
    found = {}
    for game, verdict in zip(present, verdicts):
        if verdict == game:
            found[game] = None
        elif isinstance(verdict, int):
            found[game] = f"it is the record of game {verdict}"
        else:
            found[game] = verdict
    return found


def complete_games(run_dir, config, set_aside):
    """The set of the run's complete games. Every other game file is named on standard
    error and, with `set_aside`, moved aside as .bad, so that the game is played again."""
    complete = set()
    for game, fault in check_games(run_dir, config, range(1, config["games"] + 1)).items():
        if fault is None:
            complete.add(game)
            continue
        path = os.path.join(games_folder(run_dir), game_file_name(game, config["games"]))
        if set_aside:
            os.replace(path, path + ".bad")
            print(f"bench-farm: game {game}: {path} is set aside as .bad ({fault}); "
                  "it will be played again", file=sys.stderr)
        else:
            print(f"bench-farm: game {game}: {path} does not count ({fault})", file=sys.stderr)
    return complete


def load_config(run_dir):
    try:
        with open(os.path.join(run_dir, "farm.json"), encoding="utf-8") as f:
            config = json.load(f)
    except FileNotFoundError:
        raise FarmError(f"{run_dir} is not a bench-farm run folder (no farm.json)") from None
    games = games_folder(run_dir)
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
