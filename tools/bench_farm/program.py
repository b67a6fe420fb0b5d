"""The program as the farm uses it: the options it hands to every game, its
judgement of them, and its records tool.

The farm holds no copy of the program's formats, seeding or option limits.
The program judges the options (bench-farm runs it with --benchmark 0 before a
run starts and shows its error), and its records tool, tessmarin2048-records
beside it, gives the seed of each game's one-game run, checks each game's
record and merges the records into the run's report and record. The tool is
given the run's benchmark command line, RUN: --benchmark N --seed S and the
options of GAME_OPTIONS that the run was given.
"""

import os
import shlex
import subprocess
from typing import NamedTuple

from . import FarmError

TOOL_NAME = "tessmarin2048-records"
# Threads of a search without --threads: the program's one. The farm fits games
# to cores by it, and runs with and without --threads 1 play the same games.
DEFAULT_THREADS = 1


class GameOption(NamedTuple):
    """An option of the program that the farm hands to every game of a run."""
    flag: str
    key: str  # its field in farm.json
    metavar: str | None  # None: a flag without a value; FILE: a file that travels with the game
    help: str
    type: type = str  # the farm's own reading (int where it needs the number); else as given
    # Whether two runs compare only when they agree on it (compare.py): the rules of the
    # games, as against the player, which is what a comparison measures.
    rule: bool = True


# The options handed to every game, in the order they are given. The program judges
# each value; a FILE travels to other machines with the program and is named there by
# its base name in the game's working folder (the program records only the base name
# and a digest of the contents, so a game's run line is the same wherever it runs).
GAME_OPTIONS = (
    GameOption("--budget", "budget_ms", "MS", "fixed budget per move in ms (0: automatic)",
               type=int),
    GameOption("--fast-auto", "fast_auto", None, "10-60 ms per move"),
    GameOption("--p2", "p2", "X", "share of new tiles that are 2s, from 0 to 1"),
    GameOption("--threads", "threads", "T", "threads of every search (not 0: machines differ)",
               type=int),
    GameOption("--nodes", "nodes", "N", "a budget in work: chance nodes a move, no deadline"),
    GameOption("--depth", "depth", "D", "a budget in work: depth a move, no deadline"),
    GameOption("--strong", "strong", None, "the program's strong search", rule=False),
    GameOption("--hash", "hash_mb", "MB", "megabytes of the search's table", rule=False),
    GameOption("--eval", "eval", "FILE", "the evaluation file (sent with the program)",
               rule=False),
    GameOption("--net", "net", "FILE", "the network file that scores the leaves (sent with the "
               "program)", rule=False),
    GameOption("--positions", "positions", "FILE", "the positions games start from, each to its "
               "target (sent with the program)"),
)


def game_options(config, here=True, rule=None):
    """The options of GAME_OPTIONS that the run with farm.json `config` was given, as the
    program takes them (with `rule` True or False, only those whose `rule` is that); with
    here=False a file is named by its base name, as in the working folder of a game on
    another machine."""
    options = []
    for option in GAME_OPTIONS:
        if rule is not None and option.rule != rule:
            continue
        value = config.get(option.key)
        if option.metavar is None:
            options += [option.flag] if value else []
        elif value is not None:
            if option.metavar == "FILE" and not here:
                value = os.path.basename(value)
            options += [option.flag, str(value)]
    return options


def game_files(config):
    """The files of the run's options, which travel with the program."""
    return [config[o.key] for o in GAME_OPTIONS
            if o.metavar == "FILE" and config.get(o.key) is not None]


def run_args(config, here=True, rule=None):
    """RUN: the benchmark command line of the whole run (of game_options' `here` and `rule`)."""
    return ["--benchmark", str(config["games"]), "--seed", str(config["seed"]),
            *game_options(config, here, rule)]


def search_threads(config):
    return config.get("threads") or DEFAULT_THREADS


def check_program(program):
    if not os.access(program, os.X_OK):
        raise FarmError(f"{program} is not an executable program (build it, or give --program)")
    tool_path(program)


def tool_path(program):
    """The records tool beside `program`."""
    tool = os.path.join(os.path.dirname(program), TOOL_NAME)
    if not os.access(tool, os.X_OK):
        raise FarmError(f"{tool} is missing: the farm checks and merges the games with the "
                        f"program's records tool, which the build makes beside the program")
    return tool


def judge_options(config):
    """Has the program judge the run's options before any game: it ends with status 1 and
    an error line on an unusable value, and plays nothing with --benchmark 0."""
    command = [config["program"], *run_args(dict(config, games=0))]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, errors="replace")
    if done.returncode != 0:
        said = done.stderr.strip().split("\n")[-1] or f"status {done.returncode}"
        raise FarmError(f"the program refuses the options {shlex.join(game_options(config))}: "
                        f"{said}")


def run_tool(config, args, cwd=None):
    """The records tool's standard output for `args` and the run; its error line, if it fails."""
    command = [tool_path(config["program"]), *args, "--", *run_args(config)]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd,
                          encoding="utf-8", errors="replace")
    if done.returncode != 0:
        raise FarmError(done.stderr.strip() or f"{TOOL_NAME} ended with status {done.returncode}")
    return done.stdout


def game_seeds(config):
    """[(game, seed of its one-game run)] for every game of the run, and for a run with
    --positions [(game, seed, its --position)]."""
    return [tuple(int(field) for field in line.split("\t"))
            for line in run_tool(config, ["seeds"]).splitlines()]


def check_records(config, names, folder):
    """The tool's verdict on each file of `names` in `folder`: the game it is the complete
    record of, or the reason it is none."""
    if not names:
        return []
    verdicts = []
    for line in run_tool(config, ["check", *names], cwd=folder).splitlines():
        word, _, rest = line.partition(" ")
        verdicts.append(int(rest) if word == "ok" else rest)
    return verdicts


def merge_records(config, names, folder, elapsed_us, record=None, partial=False):
    """The report of the games in the files `names` of `folder`, as the program writes it,
    with `elapsed_us` as its wall time; with `record`, the tool writes the run's merged
    record there. Without `partial` the files must hold every game of the run."""
    # The tool takes no files as a whole run only with --partial; a run of no games is whole.
    args = ["merge", "--elapsed-us", str(elapsed_us)] + (["--partial"] if partial or not names
                                                         else [])
    return run_tool(config, args + (["--record", record] if record else []) + names, cwd=folder)
