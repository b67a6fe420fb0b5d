"""The games of a run as data: each game's record (the program's --record of
its one-game run) read and checked against the run, and the merged record of
the run's games.

A game's record is three JSON lines: the run line (schema, program, version
and the options played), the game line (exact sums: moves, largest tile,
last board, depth_sum, elapsed_us) and the end line. The farm reads numbers
from nothing else.

The merged record is the record of one long run of the same games: the run
line of the games with the run's number of games and seed, the game lines
renumbered, and an end line whose elapsed_us is the wall time of the farm's
sessions. Apart from the elapsed_us fields it is byte for byte the record
that "--benchmark N --seed S --record FILE" writes with the same options.
"""

import json
import os
import struct
import sys
from typing import NamedTuple

from .rundir import game_file_name, game_seed

# The record layout this farm reads (the program's RECORD_SCHEMA).
SCHEMA = 1
# What the merged record rewrites: the run line's games and seed, and the
# start of a game line with its number, as the program writes them.
RUN_FIELDS = ',"games":{},"seed":{},'
GAME_START = '{{"type":"game","game":{},'


class GameRecord(NamedTuple):
    """One game of a record: its exact figures and the record's lines as written."""
    max_tile: int
    moves: int
    depth_sum: int
    elapsed_us: int
    run_line: str
    game_line: str


def single(value):
    """`value` rounded to single precision, as the program holds a probability."""
    return struct.unpack("f", struct.pack("f", float(value)))[0]


def run_options(config):
    """The options of the run line that a game of the run with farm.json `config` writes
    (p2 as given: the program writes it in single precision)."""
    p2 = config.get("p2")
    return {"p2": None if p2 is None else float(p2), "budget_ms": config["budget_ms"],
            "fast_auto": config["fast_auto"], "nodes": config.get("nodes"),
            "depth": config.get("depth"), "threads": config.get("threads", 1)}


def same_option(option, recorded, wanted):
    if option == "p2" and recorded is not None and wanted is not None:
        return single(recorded) == single(wanted)
    return recorded == wanted


def shown(value):
    return "none" if value is None else json.dumps(value)


def parse_lines(text):
    """The record `text` as (line, object) pairs; raises ValueError on a line
    that is cut short or is not a JSON object with a type."""
    if not text.endswith("\n"):
        raise ValueError("the last line is not complete")
    lines = []
    for number, line in enumerate(text[:-1].split("\n"), start=1):
        try:
            value = json.loads(line)
        except ValueError:
            raise ValueError(f"line {number} is not JSON") from None
        if not isinstance(value, dict) or not isinstance(value.get("type"), str):
            raise ValueError(f"line {number} is not a record line")
        lines.append((line, value))
    return lines


def record_games(text):
    """Reads a record of any number of games: returns its run line's object and
    the GameRecord of every game line, and whether its end line is there.
    Raises ValueError on a record out of order or of another schema."""
    lines = [(line, value) for line, value in parse_lines(text) if value["type"] != "move"]
    if not lines or lines[0][1]["type"] != "run":
        raise ValueError("the first line is not the run line")
    run_line, run = lines[0]
    if run.get("schema") != SCHEMA:
        raise ValueError(f"its schema is {shown(run.get('schema'))}, this farm reads {SCHEMA}")
    games, ended = [], False
    for line, value in lines[1:]:
        if ended or value["type"] not in ("game", "end"):
            raise ValueError(f"unexpected {value['type']} line")
        if value["type"] == "end":
            ended = True
            continue
        figures = [value.get(k) for k in ("game", "max_tile", "moves", "depth_sum", "elapsed_us")]
        tile = value.get("max_tile")
        if (not all(type(f) is int and f >= 0 for f in figures) or value["game"] != len(games) + 1
                or tile < 2 or tile & (tile - 1)):
            raise ValueError(f"game line {len(games) + 1} is not well formed")
        games.append(GameRecord(value["max_tile"], value["moves"], value["depth_sum"],
                                value["elapsed_us"], run_line, line))
    return run, games, ended


def check_game(text, config, seed):
    """Checks that `text` is the complete record of a one-game run with `seed` and
    the options of farm.json `config`, and returns its GameRecord; raises
    ValueError naming the first fault."""
    run, games, ended = record_games(text)
    if run.get("games") != 1 or run.get("seed") != seed:
        raise ValueError("it is not the record of this game")
    for option, value in run_options(config).items():
        if not same_option(option, run.get(option), value):
            raise ValueError(f"its {option} is {shown(run.get(option))}, "
                             f"this run's {shown(value)}")
    if len(games) != 1 or not ended or json.loads(games[0].game_line).get("seed") != seed:
        raise ValueError("the game or the end line is missing")
    # The merged record rewrites these fields in the program's layout.
    if (RUN_FIELDS.format(1, seed) not in games[0].run_line
            or not games[0].game_line.startswith(GAME_START.format(1))):
        raise ValueError("its lines are not in the program's layout")
    return games[0]


def read_games(run_dir, config):
    """Returns one GameRecord or None (missing or incomplete) per game, and moves
    every final file that fails its check aside so that the game is played again.
    The games of one run must come from the same program (version and options)."""
    records = []
    first = None
    for game in range(1, config["games"] + 1):
        path = os.path.join(run_dir, "games", game_file_name(game, config["games"]))
        seed = game_seed(config["seed"], game)
        try:
            with open(path, encoding="utf-8") as f:
                record = check_game(f.read(), config, seed)
            own = json.loads(record.run_line)
            first = first or own
            if {**own, "seed": None} != {**first, "seed": None}:
                raise ValueError(f"its program is {own.get('version')}, "
                                 f"that of the games before {first.get('version')}")
            records.append(record)
        except FileNotFoundError:
            records.append(None)
        except (ValueError, UnicodeDecodeError) as fault:
            print(f"bench-farm: game {game}: {path} is incomplete ({fault}); "
                  "it will be played again", file=sys.stderr)
            os.replace(path, path + ".bad")
            records.append(None)
    return records


def merged_record(config, records, seconds):
    """The run's merged record from the GameRecord of every game, in game order;
    empty for a run of no games (there is no game to take the run line from)."""
    if not records:
        return ""
    first = records[0]
    text = first.run_line.replace(RUN_FIELDS.format(1, game_seed(config["seed"], 1)),
                                  RUN_FIELDS.format(len(records), config["seed"]), 1) + "\n"
    for game, record in enumerate(records, start=1):
        text += record.game_line.replace(GAME_START.format(1), GAME_START.format(game), 1) + "\n"
    return text + f'{{"type":"end","games":{len(records)},"elapsed_us":{round(seconds * 1e6)}}}\n'


class GameResult(NamedTuple):
    """A game's result: its largest tile and its number of moves."""
    max_tile: int
    moves: int


def game_results(run_dir, config):
    """The run's result of each game in game order, None for a game that is not
    complete. What compares runs takes them from here alone."""
    return [None if record is None else GameResult(record.max_tile, record.moves)
            for record in read_games(run_dir, config)]
