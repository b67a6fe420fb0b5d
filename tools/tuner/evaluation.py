"""Evaluation files as the tuner reads and writes them, and the program's
judgement of them.

An evaluation file (--eval FILE) holds one "KEY VALUE" a line; lines starting
with '#' are comments, and a key not given keeps the program's default. The
program owns the keys' ranges: the tuner has it judge every file before any
game (--benchmark 0 --eval FILE, as bench-farm does), and keeps a value that
the program refuses inside its range by bisection toward the last value it
accepted. The files the tuner plays hold the constants alone, so that their
digest, which each game's record names, depends on the constants only.
"""

import json
import os
import subprocess
import tempfile

from bench_farm import FarmError
from bench_farm.program import judge_options

from . import TuneError


# The line score's constants worth tuning, in the order the tuner writes them, with their
# step scale: the first step's perturbation, and the unit of every update. About a tenth of
# the term's weight in the line score, a change a few hundred games can see. `base` is not
# among them: every leaf of the search adds eight line scores, so it cancels out of every
# comparison the search makes, the game-over penalty's included.
TUNABLE = {
    "empty": 40.0,
    "merges": 100.0,
    "monotonicity": 7.0,
    "monotonicity_power": 0.1,
    "size": 2.0,
    "size_exponent": 0.1,
    # Its default 0 leaves the term out; the scale is a guess of the order of the merges term.
    "trapped": 300.0,
}

# The program's default constants as a file, which the tuner reads them from (and the
# program confirms, check_defaults): the tuner keeps no copy of them.
DEFAULT_FILE = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..",
                                             "..", "evals", "default.eval"))


def default_constants(keys):
    """{key: the program's default} of `keys`, read from DEFAULT_FILE."""
    values = read_file(DEFAULT_FILE)[1]
    missing = [key for key in keys if key not in values]
    if missing:
        raise TuneError(f"{DEFAULT_FILE} gives no {', '.join(missing)}")
    return {key: values[key] for key in keys}


# Bisection toward a refused value stops within this share of the key's step scale.
LIMIT_PRECISION = 1e-6


def value_text(value):
    """A constant as the tuner writes it: nine significant digits, which tell apart any two
    values of single precision, in which the program keeps it."""
    return f"{value:.9g}"


def rounded(value):
    """The value that value_text writes."""
    return float(value_text(value))


def constants_text(values):
    """The constant lines of `values` ({key: value}), in their order."""
    return "".join(f"{key} {value_text(value)}\n" for key, value in values.items())


def read_file(path):
    """(lines, values) of the evaluation file at `path`: its lines without their line feeds,
    and {key: value} of its constant lines in their order. The program has judged it, or
    will: a line the tuner cannot read is an error here too."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as error:
        raise TuneError(f"cannot read the evaluation file {path}: {error}") from None
    if lines and lines[-1] == "":
        lines.pop()
    values = {}
    for number, line in enumerate(lines, start=1):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        try:
            if len(fields) != 2:
                raise ValueError
            values[fields[0]] = float(fields[1])
        except ValueError:
            raise TuneError(f"{path}:{number}: expected KEY VALUE, found '{line}'") from None
    return lines, values


def write_atomically(path, text):
    """Writes `text` to `path` under a temporary name and renames it: a reader finds the
    old file or the new one, whole."""
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def write_constants(path, values):
    """The file of `values` that games play with. An existing file must hold the same
    constants (a step resumed plans the same candidates): its games are named by its
    digest."""
    text = constants_text(values)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() != text:
                raise TuneError(f"{path} holds other constants than the ones it should "
                                "(was it edited?); its games would not count")
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_atomically(path, text)


class Judge:
    """The program's judgement of evaluation files with the games' other options."""

    def __init__(self, program, folder, nodes, p2):
        self.config = {"program": program, "games": 0, "seed": 0, "nodes": nodes, "p2": p2,
                       "eval": os.path.join(folder, "judged.eval")}

    def check(self, values):
        """Raises TuneError with the program's error line when it refuses `values`."""
        write_atomically(self.config["eval"], constants_text(values))
        self.check_file(self.config["eval"])

    def check_file(self, path):
        """Raises TuneError with the program's error line when it refuses the file `path`."""
        try:
            judge_options(dict(self.config, eval=path))
        except FarmError as error:
            raise TuneError(str(error)) from None

    def accepts(self, values):
        try:
            self.check(values)
            return True
        except TuneError:
            return False


def limited_value(judge, accepted, key, target, scale):
    """The value nearest `target` on the way from accepted[key] to it that the program
    accepts, the other keys as in `accepted` (a file the program accepts)."""
    target = rounded(target)
    if judge.accepts(dict(accepted, **{key: target})):
        return target
    good, bad = accepted[key], target
    while abs(bad - good) > LIMIT_PRECISION * scale:
        middle = rounded((good + bad) / 2)
        if middle in (good, bad):
            break
        if judge.accepts(dict(accepted, **{key: middle})):
            good = middle
        else:
            bad = middle
    return good


def limited(judge, accepted, targets, scales):
    """`accepted` (a file the program accepts) with each key of `targets` moved toward its
    target as far as the program's range allows. The ranges are the program's, one for
    each key, so each key is limited on its own."""
    values = dict(accepted, **{key: rounded(target) for key, target in targets.items()})
    if judge.accepts(values):
        return values
    values = dict(accepted, **{key: limited_value(judge, accepted, key, target, scales[key])
                               for key, target in targets.items()})
    judge.check(values)
    return values


def game_results(program, options):
    """[(moves, max_tile)] of the games of `program` with `options`, read from its record."""
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, "record.jsonl")
        done = subprocess.run([program, *options, "--record", record], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              errors="replace")
        if done.returncode != 0:
            raise TuneError(f"{program} ended with status {done.returncode}: "
                            f"{done.stderr.strip()}")
        with open(record, encoding="utf-8") as f:
            games = [json.loads(line) for line in f]
    return [(game["moves"], game["max_tile"]) for game in games if game.get("type") == "game"]


# Games and budget of the defaults' check: four games of thousands of moves, under a second,
# deep enough that a constant off by a fraction of a percent changes a game.
CHECK_OPTIONS = ("--benchmark", "4", "--seed", "1", "--nodes", "2000")


def check_defaults(program, folder, defaults):
    """Raises TuneError unless the file of `defaults` plays the program's default games: the
    constants read from DEFAULT_FILE must be the program's, or a tuning "from the default
    constants" would start elsewhere."""
    path = os.path.join(folder, "defaults.eval")
    write_atomically(path, constants_text(defaults))
    if (game_results(program, [*CHECK_OPTIONS, "--eval", path])
            != game_results(program, list(CHECK_OPTIONS))):
        raise TuneError(f"the tuner's default constants ({path}) do not play as the default "
                        f"ones of {program}: give the start with --start FILE")
