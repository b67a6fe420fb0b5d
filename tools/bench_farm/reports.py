"""Game reports: one game's report read and checked, and the merged report of
a run's games in the program's own format.
"""

import os
import re
import sys
from fractions import Fraction
from typing import NamedTuple

from .rundir import game_file_name
from .stats import wilson_interval

THRESHOLDS = (2048, 4096, 8192, 16384, 32768)
THRESHOLD_LABELS = ("2048+ ", "4096+ ", "8192+ ", "16384+", "32768+")
TITLE = "Tessmarin2048 Phase 1 Benchmark"
# The header line of a run whose searches use two or more threads.
THREADS_LINE = re.compile(r"Threads: ([2-9]|[1-9]\d+)")
SPAWN_TWOS_ONLY = "2 only (100%)"
# What a run with --p2 may print for its tiles: the program's own form is
# checked loosely here, the games of one run must agree on it.
SPAWN_MIXED = re.compile(r"2 only \(100%\)|2 \d+(\.\d+)?% / 4 \d+(\.\d+)?%")


def budget_label(budget_ms, fast_auto):
    if budget_ms:
        return f"{budget_ms} ms"
    return "AUTO FAST (10-60 ms)" if fast_auto else "AUTO FULL"


def threads_line(threads):
    """The header line of a run whose searches use `threads` threads: none for one."""
    return f"Threads: {threads}\n" if threads >= 2 else ""


def work_line(nodes, depth):
    """The header line of a run with a budget in work (--nodes, --depth): none
    without one."""
    if nodes is None and depth is None:
        return ""
    parts = ([f"{nodes} nodes"] if nodes is not None else []) + (
        [f"depth {depth}"] if depth is not None else [])
    return f"Work budget: {', '.join(parts)} a move, no time limit\n"


def threads_text(threads):
    return f"{threads} thread" + ("s" if threads != 1 else "")


# Reading one game's report -------------------------------------------------

GAME_LINE = re.compile(r"Ván 1/1 \| Max +(\d+) \| Moves +(\d+) \| Depth TB (\d+\.\d\d) \| "
                       r"Solve (\d+\.\d) ms/nước \| 4096\+ ([01])/1 \((0\.0|100\.0)%\)")
PROGRESS_LINE = re.compile(r"  Ván 1/1 \| move +\d+ \| max +\d+ \| depth \d+\.\d\d \| "
                           r"\d+\.\d ms/nước")


class GameRecord:
    """What the merged report needs from one game: exact tile and move count, and
    the game's depth and time averages as the program printed them."""

    def __init__(self, max_tile, moves, depth_text, solve_text, spawn=SPAWN_TWOS_ONLY):
        self.max_tile = max_tile
        self.moves = moves
        self.depth_text = depth_text
        self.solve_text = solve_text
        self.spawn = spawn


def parse_game_report(text, label, mixed_spawn=False, threads=1, work=""):
    """Checks that `text` is the complete report of a one-game run with the budget
    `label` (and new tiles of 2 only, unless `mixed_spawn`) whose searches used
    `threads` threads, with the budget in work of the header line `work` (none
    when empty), and returns its GameRecord; raises ValueError naming the first
    fault."""
    lines = text.split("\n")
    if lines[-1] != "":
        raise ValueError("the last line is not complete")
    lines.pop()
    header = (re.fullmatch(r"Games: 1 \| Spawn: (.+) \| Budget: (.+)", lines[1])
              if len(lines) > 1 else None)
    spawn_ok = header and (SPAWN_MIXED.fullmatch(header.group(1)) if mixed_spawn
                           else header.group(1) == SPAWN_TWOS_ONLY)
    if lines[0] != TITLE or not spawn_ok or header.group(2) != label:
        raise ValueError("the header is not that of this run")
    given = THREADS_LINE.fullmatch(lines[2]) if len(lines) > 2 else None
    searched_on = int(given.group(1)) if given else 1
    if searched_on != threads:
        raise ValueError(f"its searches used {threads_text(searched_on)}, "
                         f"this run's use {threads_text(threads)}")
    body = lines[3:] if given else lines[2:]
    if work:
        if not body or body[0] + "\n" != work:
            raise ValueError(f"its budget in work is not this run's ({work.strip()})")
        body = body[1:]
    if len(body) < 12:
        raise ValueError("there is no result block")
    for line in body[:-12]:
        if not PROGRESS_LINE.fullmatch(line):
            raise ValueError(f"unexpected line {line!r}")
    match = GAME_LINE.fullmatch(body[-12])
    if not match:
        raise ValueError("there is no game line")
    max_tile, moves = int(match.group(1)), int(match.group(2))
    if max_tile not in (2 ** r for r in range(16)) or (match.group(5) == "1") != (max_tile >= 4096):
        raise ValueError("the game line is inconsistent")
    record = GameRecord(max_tile, moves, match.group(3), match.group(4), header.group(1))
    # A one-game run's averages in the result block are the game line's own.
    expected = result_block([record], 0.0).split("\n")[:-4] + [
        f"Depth TB: {record.depth_text}", f"Solve TB: {record.solve_text} ms/nước"]
    if body[-11:-1] != expected or not re.fullmatch(r"Thời gian: \d+\.\ds", body[-1]):
        raise ValueError("the result block is missing or does not match the game line")
    return record


# The merged report ---------------------------------------------------------

def ratio(numerator, denominator):
    """numerator / denominator in double precision, 0 when the divisor is 0."""
    return float(numerator) / float(denominator) if denominator else 0.0


def depth_sum_estimate(record):
    """A game's depth sum rebuilt from its printed average: exact to within
    moves * 0.005."""
    return round(Fraction(record.depth_text) * record.moves)


def elapsed_us_estimate(record):
    """A game's search time in microseconds rebuilt from its printed ms per move:
    exact to within moves * 50 us."""
    return round(Fraction(record.solve_text) * 1000 * record.moves)


def game_line(game, games, record, reached_4096):
    return (f"Ván {game}/{games} | Max {record.max_tile:>5} | Moves {record.moves:>5} | "
            f"Depth TB {record.depth_text} | Solve {record.solve_text} ms/nước | "
            f"4096+ {reached_4096}/{game} ({reached_4096 * 100.0 / game:.1f}%)\n")


def result_block(records, seconds):
    """The result block computed from the games' totals as the program computes it."""
    games = len(records)
    total_moves = sum(r.moves for r in records)
    total_depth = sum(depth_sum_estimate(r) for r in records)
    total_us = sum(elapsed_us_estimate(r) for r in records)
    text = "\nKẾT QUẢ\n"
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        count = sum(r.max_tile >= tile for r in records)
        text += f"{label}: {count}/{games} = {ratio(count * 100.0, games):.1f}%\n"
    text += f"Moves TB: {ratio(total_moves, games):.1f}\n"
    text += f"Depth TB: {ratio(total_depth, total_moves):.2f}\n"
    text += f"Solve TB: {ratio(total_us / 1000.0, total_moves):.1f} ms/nước\n"
    text += f"Thời gian: {seconds:.1f}s\n"
    return text


def merged_report(config, records, seconds):
    games = len(records)
    spawn = records[0].spawn if records else SPAWN_TWOS_ONLY
    text = f"{TITLE}\nGames: {games} | Spawn: {spawn} | Budget: {config_label(config)}\n"
    text += threads_line(config.get("threads", 1))
    text += work_line(config.get("nodes"), config.get("depth"))
    reached_4096 = 0
    for game, record in enumerate(records, start=1):
        reached_4096 += record.max_tile >= 4096
        text += game_line(game, games, record, reached_4096)
    text += result_block(records, seconds)
    text += f"\nSeed: {config['seed']}\n"
    if config.get("p2") is not None:
        text += f"P2: {config['p2']}\n"
    if config.get("threads") is not None:
        text += f"Threads: {config['threads']}\n"
    return text


def rate_intervals(records):
    """What follows a report on a terminal: each rate of its result block with
    a 95 % Wilson score interval; nothing for no games."""
    games = len(records)
    if not games:
        return ""
    text = "\nRates with 95 % intervals (Wilson score):\n"
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        count = sum(r.max_tile >= tile for r in records)
        low, high = wilson_interval(count, games)
        text += (f"{label}: {count:>{len(str(games))}}/{games} = {count * 100 / games:5.1f} % "
                 f"({low * 100:.1f} % to {high * 100:.1f} %)\n")
    return text


# The games of a run ---------------------------------------------------------

def config_label(config):
    return budget_label(config["budget_ms"], config["fast_auto"])


def check_game(text, config):
    """parse_game_report against the header of this run: budget, tiles and threads."""
    return parse_game_report(text, config_label(config), config.get("p2") is not None,
                             config.get("threads", 1),
                             work_line(config.get("nodes"), config.get("depth")))


def read_games(run_dir, config):
    """Returns one GameRecord or None (missing or incomplete) per game, and moves
    every final file that fails its check aside so that the game is played again."""
    records = []
    spawn = None
    for game in range(1, config["games"] + 1):
        path = os.path.join(run_dir, "games", game_file_name(game, config["games"]))
        try:
            with open(path, encoding="utf-8") as f:
                record = check_game(f.read(), config)
            spawn = spawn or record.spawn
            if record.spawn != spawn:
                raise ValueError(f"its tiles are {record.spawn}, those of the games before {spawn}")
            records.append(record)
        except FileNotFoundError:
            records.append(None)
        except (ValueError, UnicodeDecodeError) as fault:
            print(f"bench-farm: game {game}: {path} is incomplete ({fault}); "
                  "it will be played again", file=sys.stderr)
            os.replace(path, path + ".bad")
            records.append(None)
    return records


class GameResult(NamedTuple):
    """A game's result: its largest tile and its number of moves."""
    max_tile: int
    moves: int


def game_results(run_dir, config):
    """The run's result of each game in game order, None for a game that is not
    complete. They are read from the game reports, as the merge reads them;
    what compares runs takes them from here alone, so that they may come from
    elsewhere."""
    return [None if record is None else GameResult(record.max_tile, record.moves)
            for record in read_games(run_dir, config)]
