"""Tunes the evaluation's constants by playing paired seeded games on the farm, and
validates a candidate against the default constants.

  tune run [--dir DIR] [--keys KEY,...] [--scale KEY=S]... [--start FILE] [--steps K]
           [--games N] [--nodes N] [--p2 X] [--seed S] [--rate R] [--write-every M]
           [--program PATH] [--jobs J] [--sshloginfile FILE]
  tune resume DIR [--jobs J] [--sshloginfile FILE]
  tune validate FILE [--games N] [--seed S] [--nodes N] [--p2 X] [--dir DIR]
           [--program PATH] [--jobs J] [--sshloginfile FILE]

This module is the command line; __init__.py names the others.
"""

import argparse
import math
import os
import shlex
import subprocess
import sys
import tempfile
import time

from bench_farm import FarmError
from bench_farm.compare import check_same_experiment
from bench_farm.program import check_program
from bench_farm.records import game_results
from bench_farm.rundir import load_config

from . import TuneError
from .evaluation import (TUNABLE, Judge, check_defaults, default_constants, read_file, rounded,
                         write_atomically)
from .evaluation import write_constants
from .evidence import game_options, validation_lines, with_validation
from .play import FARM, FarmRun, Progress, Stopped, complete_files, play
from .tuning import STATE, load_state, lock_folder, save_state, show_done, tune

MASK = (1 << 64) - 1
DEFAULT_PROGRAM = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                "..", "..", "build", "release", "tessmarin2048"))
PROG = "tools/tune"


def session_options(args):
    """The farm options of this session, handed to every farm it starts."""
    options = ["--jobs", args.jobs] if args.jobs else []
    return options + (["--sshloginfile", os.path.abspath(args.sshloginfile)]
                      if args.sshloginfile else [])


def resume_hint(what, folder):
    return f"continue with: {PROG} {what} {shlex.quote(folder)}"


def checked_seed(seed):
    seed = int(time.time()) if seed is None else seed
    if not 0 <= seed <= MASK:
        raise TuneError("the seed must be an unsigned 64-bit number")
    return seed


def checked_program(path):
    program = os.path.abspath(path or DEFAULT_PROGRAM)
    try:
        check_program(program)
    except FarmError as error:
        raise TuneError(str(error)) from None
    return program


def tuned_keys(args):
    """The keys to tune and their step scales, from --keys and --scale."""
    keys = args.keys.split(",") if args.keys else list(TUNABLE)
    for key in keys:
        if key not in TUNABLE:
            reason = (": it cancels out of every comparison the search makes" if key == "base"
                      else f"; the keys: {', '.join(TUNABLE)}")
            raise TuneError(f"--keys: {key!r} is not a constant to tune{reason}")
    if len(set(keys)) < len(keys):
        raise TuneError("--keys: a key is named twice")
    scales = {key: TUNABLE[key] for key in keys}
    for given in args.scale:
        key, _, text = given.partition("=")
        try:
            scale = float(text)
        except ValueError:
            scale = math.nan
        if key not in scales or not math.isfinite(scale) or scale <= 0:
            raise TuneError(f"--scale {given}: give KEY=S, KEY a tuned key and S a step "
                            "scale above 0")
        scales[key] = scale
    return keys, scales


def start_values(args, keys, program, folder):
    """The constants the tuning starts from: the file of --start, and the default constants
    for the tuned keys it does not give."""
    given = {}
    if args.start:
        Judge(program, folder, args.nodes, args.p2).check_file(os.path.abspath(args.start))
        given = {k: rounded(v) for k, v in read_file(os.path.abspath(args.start))[1].items()}
    defaults = default_constants([key for key in keys if key not in given])
    if defaults:
        check_defaults(program, folder, defaults)
    return dict(given, **defaults)


def command_run(args):
    seed = checked_seed(args.seed)
    keys, scales = tuned_keys(args)
    for name, value, least in (("--steps", args.steps, 1), ("--games", args.games, 1),
                               ("--write-every", args.write_every, 1)):
        if not least <= value <= MASK:
            raise TuneError(f"{name} must be a whole number from {least}")
    if not (math.isfinite(args.rate) and args.rate > 0):
        raise TuneError("--rate must be a number above 0")
    folder = os.path.abspath(args.dir or time.strftime(f"tune-%Y%m%d-%H%M%S-seed{seed}"))
    if os.path.exists(os.path.join(folder, STATE)):
        raise TuneError(f"{folder} already holds a tuning; {resume_hint('resume', folder)}")
    program = checked_program(args.program)
    with tempfile.TemporaryDirectory() as scratch:
        start = start_values(args, keys, program, scratch)
        Judge(program, scratch, args.nodes, args.p2).check(start)
    state = {"program": program, "keys": keys, "scales": scales,
             "start_file": os.path.abspath(args.start) if args.start else None, "start": start,
             "steps": args.steps, "games": args.games, "nodes": args.nodes, "p2": args.p2,
             "seed": seed, "rate": args.rate, "write_every": args.write_every, "theta": start,
             "done": [], "pending": None, "sessions": []}
    os.makedirs(folder, exist_ok=True)
    save_state(folder, state)
    print(f"tune: tuning folder {folder}, seed {seed}", file=sys.stderr)
    return play_tuning(folder, state, args)


def command_resume(args):
    folder = os.path.abspath(args.dir)
    return play_tuning(folder, load_state(folder), args)


def play_tuning(folder, state, args):
    if len(state["done"]) < state["steps"]:
        try:
            tune(folder, state, session_options(args))
        except Stopped:
            raise TuneError(f"stopped; every complete game is kept; "
                            f"{resume_hint('resume', folder)}") from None
        except TuneError as error:
            raise TuneError(f"{error}; {resume_hint('resume', folder)}") from None
    show_done(folder, state)
    return 0


def validation_runs(folder, games, options, candidate):
    return [FarmRun(os.path.join(folder, "default"), games, options),
            FarmRun(os.path.join(folder, "candidate"), games, options + ["--eval", candidate])]


def command_validate(args):
    path = os.path.abspath(args.file)
    if args.games < 1 or args.games > MASK:
        raise TuneError("--games must be a whole number from 1")
    program = checked_program(args.program)
    if not os.path.isfile(path):
        raise TuneError(f"{path}: no such file")
    Judge(program, os.path.dirname(path), args.nodes, args.p2).check_file(path)
    values = read_file(path)[1]
    seed = args.seed
    if seed is None and args.dir and os.path.exists(os.path.join(args.dir, "default",
                                                                 "farm.json")):
        seed = load_config(os.path.join(args.dir, "default"))["seed"]
    seed = checked_seed(seed)
    stem = os.path.splitext(path)[0]
    folder = os.path.abspath(args.dir or f"{stem}-validate-seed{seed}")
    os.makedirs(folder, exist_ok=True)
    with lock_folder(folder):
        candidate = os.path.join(folder, "candidate.eval")
        write_constants(candidate, values)
        options = ["--seed", str(seed), *game_options(args.nodes, args.p2), "--program", program]
        runs = validation_runs(folder, args.games, options, candidate)
        # The games of a run already there must be the games asked for.
        asked = {"seed": seed, "games": args.games, "nodes": args.nodes, "p2": args.p2,
                 "fast_auto": False}
        for run in runs:
            if os.path.exists(os.path.join(run.folder, "farm.json")):
                try:
                    check_same_experiment("the command line", asked, run.folder,
                                          load_config(run.folder))
                except FarmError as error:
                    raise TuneError(f"{error}; give another --dir") from None
        progress = Progress(2 * args.games, sum(complete_files(run) for run in runs))
        try:
            play(runs, session_options(args), lambda done: progress.update("validation", done))
        except Stopped:
            raise TuneError("stopped; every complete game is kept; continue with the same "
                            "command") from None
        finally:
            progress.close()
        default, tried = (game_results(run.folder, load_config(run.folder)) for run in runs)
        block = validation_lines(["--benchmark", str(args.games), *options[:-2]], default, tried)
        lines, now = read_file(path)
        if now != values:
            raise TuneError(f"{path} changed while it was validated: its constants are not "
                            "those the games played")
        write_atomically(path, "\n".join(with_validation(lines, block)) + "\n")
    compared = subprocess.run([FARM, "compare", runs[0].folder, runs[1].folder],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if compared.returncode != 0:
        raise TuneError(f"the evidence is in {path}, but the farm's comparison failed: "
                        f"{compared.stderr.strip()}")
    sys.stdout.write(compared.stdout + "\n" + "\n".join(block) + "\n")
    print(f"tune: {path} holds this evidence", file=sys.stderr)
    return 0


def parse_args(argv):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)

    def farm_options(p):
        p.add_argument("--jobs", metavar="J",
                       help="games at once per machine for each farm run (bench-farm --jobs; a "
                       "step's two runs play side by side; default: one per core)")
        p.add_argument("--sshloginfile", metavar="FILE",
                       help="machines to use (bench-farm --sshloginfile)")

    def game_options_of(p, games):
        p.add_argument("--games", type=int, default=games, metavar="N",
                       help=f"games of each candidate (default {games})")
        p.add_argument("--nodes", default="20000", metavar="N",
                       help="budget in work: chance nodes a move (default 20000)")
        p.add_argument("--p2", metavar="X", help="share of new tiles that are 2s (default: 2s "
                       "only; 0.9: the standard game)")
        p.add_argument("--seed", type=int, metavar="S", help="seed (default: the clock, once)")
        p.add_argument("--program", metavar="PATH",
                       help=f"the solver (default: {DEFAULT_PROGRAM})")

    run = commands.add_parser("run", help="tune the constants in a new tuning folder")
    run.add_argument("--dir", help="tuning folder (default: tune-DATE-TIME-seedS)")
    run.add_argument("--keys", metavar="KEY,...", help="constants to tune, comma-separated "
                     f"(default: all of {','.join(TUNABLE)})")
    run.add_argument("--scale", action="append", default=[], metavar="KEY=S",
                     help="the step scale of a key (default: "
                     + ", ".join(f"{k} {scale:g}" for k, scale in TUNABLE.items()) + ")")
    run.add_argument("--start", metavar="FILE", help="start from this evaluation file "
                     "(default: the default constants)")
    run.add_argument("--steps", type=int, default=100, metavar="K", help="steps (default 100)")
    game_options_of(run, 16)
    run.add_argument("--rate", type=float, default=4.0, metavar="R",
                     help="the first step's gain: a relative difference r of mean moves moves "
                     "each constant by R * r / 2 step scales (default 4)")
    run.add_argument("--write-every", type=int, default=10, metavar="M",
                     help="write a candidate file every M steps, and after the last (default 10)")
    farm_options(run)
    resume = commands.add_parser("resume", help="go on with the tuning in DIR")
    resume.add_argument("dir")
    farm_options(resume)
    validate = commands.add_parser("validate", help="play FILE against the default constants "
                                   "on the same games and write the evidence into FILE")
    validate.add_argument("file")
    game_options_of(validate, 200)
    validate.add_argument("--dir", help="the validation's folder (default: FILE without .eval "
                          "and -validate-seedS)")
    farm_options(validate)
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    try:
        return {"run": command_run, "resume": command_resume,
                "validate": command_validate}[args.command](args)
    except (TuneError, OSError) as error:
        print(f"tune: {error}", file=sys.stderr)
        return 1
