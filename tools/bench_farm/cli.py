"""Plays a benchmark as independent single-game runs spread by GNU parallel
over local cores and other machines, and merges them into one report.

  bench-farm run N [--seed S] [--budget MS] [--fast-auto] [--p2 X] [--threads T]
                   [--nodes N] [--depth D]
                   [--dir RUN_DIR] [--program PATH] [--jobs J] [--sshloginfile FILE]
                   [-- PARALLEL_OPTION...]
  bench-farm resume RUN_DIR [--jobs J] [--sshloginfile FILE] [-- ...]
  bench-farm merge RUN_DIR
  bench-farm plot RUN_DIR [--out PNG]
  bench-farm compare RUN_A RUN_B

This module is the command line; __init__.py names the others.
"""

import argparse
import os
import re
import shlex
import sys
import time

from . import FarmError
from .compare import compare_runs
from .parallel import check_program, check_tools, lock_run, play_missing
from .plot import plot_run
from .progress import game_list
from .records import merged_record, read_games
from .reports import merged_report, rate_intervals
from .rundir import MASK, load_config, save_config, write_seeds

# The program's limit for --threads.
MAX_THREADS = 256
P2_TEXT = re.compile(r"\d+(\.\d*)?|\.\d+")
DEFAULT_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                               "release", "tessmarin2048")


def play(run_dir, config, args):
    """Plays the games of the run that are not complete and merges the run: the
    command `run` after it made the run folder, and `resume`."""
    check_tools(args)
    with lock_run(run_dir):
        records = play_missing(run_dir, config, args)
        missing = [g for g, r in enumerate(records, start=1) if r is None]
        if missing:
            raise FarmError(f"{config['games'] - len(missing)} of {config['games']} games "
                            f"complete; games not complete: {game_list(missing)}; "
                            f"continue with: {sys.argv[0]} resume {shlex.quote(run_dir)}")
        return merge(run_dir, config, records)


def merge(run_dir, config, records):
    seconds = sum(s["wall_seconds"] for s in config["sessions"])
    text = merged_report(config, records, seconds)
    with open(os.path.join(run_dir, "report.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    with open(os.path.join(run_dir, "records.jsonl"), "w", encoding="utf-8") as f:
        f.write(merged_record(config, records, seconds))
    # The rates with their intervals go beside the report, never into it.
    with open(os.path.join(run_dir, "rates.txt"), "w", encoding="utf-8") as f:
        f.write(rate_intervals(records))
    sys.stdout.write(text)
    show_intervals(records)
    return 0


def show_intervals(records):
    """After a report on a terminal, its rates with their intervals. Written to a
    file or a pipe, standard output stays the report alone, as report.txt holds it;
    rates.txt holds the intervals of a complete run."""
    if sys.stdout.isatty():
        sys.stdout.write(rate_intervals(records))


# Commands ------------------------------------------------------------------

def command_run(args):
    seed = args.seed if args.seed is not None else int(time.time())
    if not 0 <= seed <= MASK or not 0 <= args.games <= MASK:
        raise FarmError("games and seed must be unsigned 64-bit numbers")
    # The program takes a budget of 0 as no budget given: the automatic one.
    if args.budget is not None and not 0 <= args.budget <= MASK:
        raise FarmError("the budget must be an unsigned 64-bit number of ms "
                        "(0: the automatic budget)")
    if args.p2 is not None and not (P2_TEXT.fullmatch(args.p2) and float(args.p2) <= 1):
        raise FarmError(f"--p2 {args.p2}: the share of new 2s must be a decimal number from 0 to 1")
    # The program's 0 (one per core) would give each machine's games its own
    # count, and the farm could not fit the games to the cores.
    if args.threads is not None and not 1 <= args.threads <= MAX_THREADS:
        raise FarmError(f"--threads {args.threads}: the threads of every search must be a whole "
                        f"number from 1 to {MAX_THREADS} (the program's 0, one per core, would "
                        "differ between machines)")
    if args.nodes is not None and args.nodes < 1:
        raise FarmError(f"--nodes {args.nodes}: a budget in work is at least one chance node")
    if args.depth is not None and not 3 <= args.depth <= 10:
        raise FarmError(f"--depth {args.depth}: the depth of a budget in work is 3 to 10")
    run_dir = os.path.abspath(args.dir or time.strftime(f"bench-farm-%Y%m%d-%H%M%S-seed{seed}"))
    if os.path.exists(os.path.join(run_dir, "farm.json")):
        raise FarmError(f"{run_dir} already holds a run; "
                        f"continue it with: {sys.argv[0]} resume {run_dir}")
    program = os.path.abspath(args.program or DEFAULT_PROGRAM)
    check_program(program)
    os.makedirs(os.path.join(run_dir, "games"), exist_ok=True)
    config = {"program": program, "games": args.games, "seed": seed,
              "budget_ms": args.budget or None, "fast_auto": args.fast_auto, "sessions": []}
    if args.p2 is not None:
        config["p2"] = args.p2
    if args.threads is not None:
        config["threads"] = args.threads
    for work in ("nodes", "depth"):
        if getattr(args, work) is not None:
            config[work] = getattr(args, work)
    write_seeds(run_dir, seed, args.games)
    save_config(run_dir, config)
    print(f"bench-farm: run folder {run_dir}, seed {seed}", file=sys.stderr)
    return play(run_dir, config, args)


def command_resume(args):
    run_dir = os.path.abspath(args.run_dir)
    return play(run_dir, load_config(run_dir), args)


def command_merge(args):
    """Writes report.txt and records.jsonl once every game is complete; before
    that, shows the report of the complete games, marked partial, and writes
    nothing."""
    run_dir = os.path.abspath(args.run_dir)
    config = load_config(run_dir)
    records = read_games(run_dir, config)
    missing = [g for g, r in enumerate(records, start=1) if r is None]
    if not missing:
        return merge(run_dir, config, records)
    complete = [g for g, r in enumerate(records, start=1) if r is not None]
    if complete:
        seconds = sum(s["wall_seconds"] for s in config["sessions"])
        sys.stdout.write(f"PARTIAL REPORT: {len(complete)} of {config['games']} games complete "
                         f"(games {game_list(complete)}), report.txt not written\n")
        played = [r for r in records if r is not None]
        sys.stdout.write(merged_report(config, played, seconds))
        show_intervals(played)
    raise FarmError(f"games not complete: {game_list(missing)}; "
                    f"play them with: {sys.argv[0]} resume {run_dir}")


def command_plot(args):
    return plot_run(os.path.abspath(args.run_dir), args.out)


def command_compare(args):
    sys.stdout.write(compare_runs(args.run_a, args.run_b))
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
    run.add_argument("--budget", type=int, help="fixed budget per move in ms (0: automatic)")
    run.add_argument("--fast-auto", action="store_true", help="10-60 ms per move")
    run.add_argument("--p2",
                     help="share of new tiles that are 2s, from 0 to 1 (given to the program)")
    run.add_argument("--threads", type=int, metavar="T",
                     help="threads of every search, 1 to 256 (given to the program)")
    run.add_argument("--nodes", type=int, metavar="N",
                     help="a budget in work: chance nodes a move, no deadline (given to the "
                     "program)")
    run.add_argument("--depth", type=int, metavar="D",
                     help="a budget in work: depth a move, 3 to 10, no deadline (given to the "
                     "program)")
    run.add_argument("--dir", help="run folder (default: bench-farm-DATE-TIME-seedS)")
    run.add_argument("--program", help=f"the solver (default: {os.path.normpath(DEFAULT_PROGRAM)})")
    farm_options(run)
    resume = commands.add_parser("resume", help="play the games of RUN_DIR that are not complete")
    resume.add_argument("run_dir")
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
