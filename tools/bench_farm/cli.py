"""Plays a benchmark as independent single-game runs spread by GNU parallel
over local cores and other machines, and merges them into one report.

  bench-farm run N [--seed S] [GAME_OPTION...]
                   [--dir RUN_DIR] [--program PATH] [--jobs J] [--sshloginfile FILE]
                   [-- PARALLEL_OPTION...]
  bench-farm resume RUN_DIR [--program PATH] [--jobs J] [--sshloginfile FILE] [-- ...]
  bench-farm merge RUN_DIR
  bench-farm plot RUN_DIR [--out PNG]
  bench-farm compare RUN_A RUN_B [--equal-time]

GAME_OPTION: the program's options handed to every game (GAME_OPTIONS of
program.py). This module is the command line; __init__.py names the others.
"""

import argparse
import os
import shlex
import sys
import time

from . import FarmError
from .compare import compare_runs
from .merge import show_partial, write_merged
from .parallel import check_tools, lock_run, play_missing
from .plot import plot_run
from .program import GAME_OPTIONS, check_program, game_files, judge_options
from .progress import game_list
from .rundir import complete_games, load_config, save_config, write_seeds

# The program reads games, --seed and --budget as unsigned 64-bit numbers and ignores
# any other value without a word, so the farm refuses it before the program sees it.
MASK = (1 << 64) - 1
DEFAULT_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                               "release", "tessmarin2048")


def play(run_dir, config, args):
    """Plays the games of the run that are not complete and merges the run: the
    command `run` after it made the run folder, and `resume`."""
    check_tools(args)
    with lock_run(run_dir):
        complete = play_missing(run_dir, config, args)
        missing = [g for g in range(1, config["games"] + 1) if g not in complete]
        if missing:
            raise FarmError(f"{len(complete)} of {config['games']} games "
                            f"complete; games not complete: {game_list(missing)}; "
                            f"continue with: {sys.argv[0]} resume {shlex.quote(run_dir)}")
        write_merged(run_dir, config)
        return 0


# Commands ------------------------------------------------------------------

def command_run(args):
    seed = args.seed if args.seed is not None else int(time.time())
    if not 0 <= seed <= MASK or not 0 <= args.games <= MASK:
        raise FarmError("games and seed must be unsigned 64-bit numbers")
    # The program takes a budget of 0 as no budget given: the automatic one.
    if args.budget_ms is not None and not 0 <= args.budget_ms <= MASK:
        raise FarmError("the budget must be an unsigned 64-bit number of ms "
                        "(0: the automatic budget)")
    # The program's 0 (one per core) would give each machine's games its own
    # count, and the farm could not fit the games to the cores.
    if args.threads == 0:
        raise FarmError("--threads 0: the program's one thread per core would differ between "
                        "machines; give the threads of every search")
    run_dir = os.path.abspath(args.dir or time.strftime(f"bench-farm-%Y%m%d-%H%M%S-seed{seed}"))
    if os.path.exists(os.path.join(run_dir, "farm.json")):
        raise FarmError(f"{run_dir} already holds a run; "
                        f"continue it with: {sys.argv[0]} resume {run_dir}")
    program = os.path.abspath(args.program or DEFAULT_PROGRAM)
    check_program(program)
    config = {"program": program, "games": args.games, "seed": seed}
    for option in GAME_OPTIONS:
        config[option.key] = getattr(args, option.key)
        if option.metavar == "FILE" and config[option.key] is not None:
            # It travels to other machines with the program, so it must be here.
            config[option.key] = os.path.abspath(config[option.key])
            if not os.path.isfile(config[option.key]):
                raise FarmError(f"{option.flag} {config[option.key]}: no such file")
    sent = [os.path.basename(path) for path in [program, *game_files(config)]]
    if len(set(sent)) < len(sent):
        raise FarmError("the program and the files of its options need names of their own: "
                        "they are sent into one working folder on other machines")
    config["budget_ms"] = config["budget_ms"] or None
    config["sessions"] = []
    judge_options(config)
    os.makedirs(os.path.join(run_dir, "games"), exist_ok=True)
    write_seeds(run_dir, config)
    save_config(run_dir, config)
    print(f"bench-farm: run folder {run_dir}, seed {seed}", file=sys.stderr)
    return play(run_dir, config, args)


def command_resume(args):
    run_dir = os.path.abspath(args.run_dir)
    config = load_config(run_dir)
    if args.program:
        # The run goes on with the program in its new place (another machine, another build
        # folder); it must be the same program, or its games are not the run's games.
        config["program"] = os.path.abspath(args.program)
    check_program(config["program"])
    if args.program:
        save_config(run_dir, config)
    return play(run_dir, config, args)


def command_merge(args):
    """Writes report.txt and records.jsonl once every game is complete; before
    that, shows the report of the complete games, marked partial, and writes
    nothing."""
    run_dir = os.path.abspath(args.run_dir)
    config = load_config(run_dir)
    complete = complete_games(run_dir, config, set_aside=True)
    missing = [g for g in range(1, config["games"] + 1) if g not in complete]
    if not missing:
        write_merged(run_dir, config)
        return 0
    if complete:
        show_partial(run_dir, config, complete)
    raise FarmError(f"games not complete: {game_list(missing)}; "
                    f"play them with: {sys.argv[0]} resume {run_dir}")


def command_plot(args):
    return plot_run(os.path.abspath(args.run_dir), args.out)


def command_compare(args):
    sys.stdout.write(compare_runs(args.run_a, args.run_b, args.equal_time))
    return 0


def parse_args(argv):
    own, extra = ((argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv
                  else (argv, []))
    parser = argparse.ArgumentParser(prog="bench-farm", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)

    def farm_options(p):
        p.add_argument("--jobs", help="games at once per machine (parallel --jobs; default: one "
                       "per core, one per T cores with --threads T)")
        p.add_argument("--sshloginfile",
                       help="machines to use (parallel --sshloginfile; ':' is this one)")

    run = commands.add_parser("run", help="play N games as single-game runs and merge them")
    run.add_argument("games", type=int)
    run.add_argument("--seed", type=int, help="base seed (default: the clock, once)")
    for option in GAME_OPTIONS:
        if option.metavar is None:
            run.add_argument(option.flag, dest=option.key, action="store_true",
                             help=f"{option.help} (given to the program)")
        else:
            run.add_argument(option.flag, dest=option.key, metavar=option.metavar,
                             type=option.type, help=f"{option.help} (given to the program)")
    run.add_argument("--dir", help="run folder (default: bench-farm-DATE-TIME-seedS)")
    run.add_argument("--program", help=f"the solver (default: {os.path.normpath(DEFAULT_PROGRAM)})")
    farm_options(run)
    resume = commands.add_parser("resume", help="play the games of RUN_DIR that are not complete")
    resume.add_argument("run_dir")
    resume.add_argument("--program", help="the solver, when it is no longer where the run "
                        "began (the same program, built on another machine or in another folder)")
    farm_options(resume)
    merge_cmd = commands.add_parser("merge", help="merge the games of RUN_DIR into report.txt "
                                    "and records.jsonl (incomplete: show the complete games, "
                                    "marked partial)")
    merge_cmd.add_argument("run_dir")
    plot = commands.add_parser("plot", help="draw RUN_DIR's largest tiles and moves as a PNG")
    plot.add_argument("run_dir")
    plot.add_argument("--out", help="PNG path (default: RUN_DIR/bench-farm.png)")
    compare = commands.add_parser("compare", help="compare two complete runs of the same games "
                                  "and rules game by game: B - A with 95 %% intervals")
    compare.add_argument("run_a")
    compare.add_argument("run_b")
    compare.add_argument("--equal-time", action="store_true",
                         help="the runs' budgets may differ: a comparison at equal time, each "
                         "player's budget scaled by the measured cost of its nodes")
    args = parser.parse_args(own)
    args.parallel_options = extra
    return args


def main(argv):
    args = parse_args(argv)
    try:
        return {"run": command_run, "resume": command_resume, "merge": command_merge,
                "plot": command_plot, "compare": command_compare}[args.command](args)
    except (FarmError, OSError) as error:
        print(f"bench-farm: {error}", file=sys.stderr)
        return 1
