"""Two runs of the same games, compared game by game: B against A.

Two runs compare when they played the same games under the same rules: the
same seed and number of games and the same options that are rules of the games
(GAME_OPTIONS of program.py): the new tiles (--p2), the budget (--budget,
--fast-auto, --nodes, --depth) and the threads of a search (--threads; none
given is the program's one). What else sets them apart, usually the program,
or the player's options (--strong, --hash, --eval, --net), is what the
comparison measures. Both runs must be complete. A comparison at equal time
(equal_time) lets the budgets differ: a player whose search costs more a node
is given fewer nodes, by the measured ratio of the costs, so that both spend
the same time and the games stay reproducible; the budgets are then shown
with the players.

Game g of both runs starts from the same generator state (and, with
--positions, from the same position), so the figures pair up game by game:
- the games whose result (largest tile or moves) differs;
- for each tile of the result block, the rate of B minus the rate of A in
  percentage points, with a 95 % interval by Newcombe's hybrid score method
  for paired proportions (method 10 of Newcombe 1998): the Wilson score
  intervals of the two rates, combined through the phi correlation of the
  pairs, which weighs the discordant games (the tile reached in one run
  alone) against the concordant ones;
- the mean over the games of B's moves minus A's, with a 95 % interval from
  Student's t with n - 1 degrees of freedom.

A run's figures are the game lines of its merged record, records.jsonl, which
the program's records tool writes once every game is complete: the comparison
needs neither the program nor the machine the runs were played on, so the run
folders of one checkout compare in any other.
"""

import json
import os
import shlex
import sys

from . import FarmError
from .program import GAME_OPTIONS, game_options, run_args, search_threads
from .progress import game_list
from .records import THRESHOLD_LABELS, THRESHOLDS, GameResult
from .rundir import game_file_name, games_folder, load_config
from .stats import mean_interval, paired_difference_interval

# The fields of farm.json that make two runs the same experiment.
SAME_FIELDS = ("seed", "games") + tuple(o.key for o in GAME_OPTIONS if o.rule)
# Of them, the budget, which a comparison at equal time lets differ.
BUDGET_FIELDS = ("budget_ms", "fast_auto", "nodes", "depth")
# Of them, the files: the same file by name (the program names it by its base name and digest).
FILE_FIELDS = tuple(o.key for o in GAME_OPTIONS if o.rule and o.metavar == "FILE")


def setting(config, field):
    """The value of `field` that decides what the games are: a number given as text is
    that number (0.9 and 0.90 are one --p2)."""
    if field == "threads":
        return search_threads(config)
    value = config.get(field)
    if field in FILE_FIELDS and value is not None:
        return os.path.basename(value)
    try:
        return float(value) if isinstance(value, str) else value
    except ValueError:
        return value


def shown(value):
    if value is None:
        return "not set"
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def check_same_experiment(path_a, config_a, path_b, config_b, equal_time=False):
    for field in SAME_FIELDS:
        if equal_time and field in BUDGET_FIELDS:
            continue
        if setting(config_a, field) != setting(config_b, field):
            raise FarmError(f"the runs are different experiments: {field} is "
                            f"{shown(config_a.get(field))} in {path_a} and "
                            f"{shown(config_b.get(field))} in {path_b}")


def complete_results(run_dir, config):
    """The result of each game of the complete run in `run_dir`, from its merged record."""
    path = os.path.join(run_dir, "records.jsonl")
    if not os.path.exists(path):
        missing = [g for g in range(1, config["games"] + 1)
                   if not os.path.exists(os.path.join(games_folder(run_dir),
                                                      game_file_name(g, config["games"])))]
        said = f"games not complete: {game_list(missing)}" if missing else "not merged"
        raise FarmError(f"{run_dir} is not complete ({said}); "
                        f"finish it with: {sys.argv[0]} resume {run_dir}")
    results = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            value = json.loads(line)
            if value.get("type") == "game":
                results.append(GameResult(value["max_tile"], value["moves"]))
    if len(results) != config["games"]:
        raise FarmError(f"{path} holds {len(results)} games, the run {config['games']}")
    return results


def compare_runs(run_a, run_b, equal_time=False):
    """The comparison of the run folders `run_a` (A) and `run_b` (B) as text; with
    `equal_time`, of runs whose budgets may differ."""
    path_a, path_b = os.path.abspath(run_a), os.path.abspath(run_b)
    config_a, config_b = load_config(path_a), load_config(path_b)
    check_same_experiment(path_a, config_a, path_b, config_b, equal_time)
    if not config_a["games"]:
        raise FarmError("the runs hold no games")
    a, b = complete_results(path_a, config_a), complete_results(path_b, config_b)
    return comparison_text(run_a, config_a, a, run_b, config_b, b, equal_time)


def comparison_text(run_a, config_a, a, run_b, config_b, b, equal_time=False):
    """The comparison of run A (folder `run_a`, farm.json `config_a`, GameResults `a`)
    with run B."""
    return (runs_text(run_a, config_a, run_b, config_b, equal_time) + differing_games_text(a, b)
            + rates_text(a, b) + moves_text(a, b))


def budget_options(config):
    """The budget options of a run, as the program takes them."""
    budget = {key: config.get(key) for key in BUDGET_FIELDS}
    return game_options({key: value for key, value in budget.items() if value is not None},
                        here=False)


def runs_text(run_a, config_a, run_b, config_b, equal_time=False):
    """Both runs, each with the player's options it was given (and at equal time its
    budget), and the run's rules."""
    def run_line(name, path, config):
        player = game_options(config, here=False, rule=False)
        if equal_time:
            player = budget_options(config) + player
        return f"{name}: {path}" + (f" ({shlex.join(player)})" if player else "") + "\n"
    shared = config_a
    if equal_time:
        shared = {key: value for key, value in config_a.items() if key not in BUDGET_FIELDS}
    rules = run_args(shared, rule=True)
    return (run_line("A", run_a, config_a) + run_line("B", run_b, config_b)
            + f"run: {shlex.join(rules)}\n")


def differing_games_text(a, b):
    differ = [(g, x, y) for g, (x, y) in enumerate(zip(a, b), start=1) if x != y]
    if not differ:
        return f"\nGames whose result differs: none of {len(a)}\n"
    text = f"\nGames whose result differs: {len(differ)} of {len(a)}\n"
    text += "game  A max  A moves  B max  B moves\n"
    for game, x, y in differ:
        text += f"{game:>4}  {x.max_tile:>5}  {x.moves:>7}  {y.max_tile:>5}  {y.moves:>7}\n"
    return text


def rates_text(a, b):
    n = len(a)
    width = 2 * len(str(n)) + 1
    text = ("\nRates, B - A in percentage points with 95 % intervals (Newcombe, paired):\n"
            f"tile    {'A':>{width}}  {'B':>{width}}  A only  B only   B - A\n")
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        in_a = [r.max_tile >= tile for r in a]
        in_b = [r.max_tile >= tile for r in b]
        both = sum(x and y for x, y in zip(in_a, in_b))
        a_only, b_only = sum(in_a) - both, sum(in_b) - both
        low, high = paired_difference_interval(both, a_only, b_only, n - both - a_only - b_only)
        text += (f"{label}  {f'{sum(in_a)}/{n}':>{width}}  {f'{sum(in_b)}/{n}':>{width}}  "
                 f"{a_only:>6}  {b_only:>6}  {100 * (b_only - a_only) / n:>+6.1f} "
                 f"({100 * low:+.1f} to {100 * high:+.1f})\n")
    return text


def moves_text(a, b):
    mean, low, high = mean_interval([y.moves - x.moves for x, y in zip(a, b)])
    if low is None:
        return f"\nMoves, B - A: {mean:+.1f} (one game: no interval)\n"
    return (f"\nMoves, B - A per game: mean {mean:+.1f} (95 % interval {low:+.1f} to {high:+.1f}, "
            f"t with {len(a) - 1} df)\n")
