"""The comment lines at the top of a candidate file: how the tuning made it, and each
paired comparison that validated it against the default constants.

A validation's first line is "# Validated: " and the options of the games it played; its
other lines start with "#   ". Validating again on the same games replaces them; other
games add lines of their own.
"""

import shlex
import textwrap

from bench_farm.records import THRESHOLD_LABELS, THRESHOLDS
from bench_farm.stats import mean_interval, paired_difference_interval

from .evaluation import TUNABLE, value_text

VALIDATED = "# Validated"
MORE = "#   "
WIDTH = 100


def game_options(nodes, p2):
    """The options of the games, as the program takes them."""
    return ["--nodes", str(nodes)] + (["--p2", str(p2)] if p2 is not None else [])


def new_tiles(p2):
    return "2s only" if p2 is None else f"the standard game's new tiles (--p2 {p2})"


def comment(text, first="# "):
    """`text` as comment lines within WIDTH columns, the first starting with `first`, the
    others with MORE."""
    return textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=MORE,
                         break_long_words=False, break_on_hyphens=False)


def made_lines(state, step):
    """How the constants after step `step` of the tuning `state` (tune.json) were made."""
    games = state["games"]
    command = ["tools/tune", "run", "--keys", ",".join(state["keys"])]
    command += [f"--scale={key}={value_text(scale)}" for key, scale in state["scales"].items()
                if scale != TUNABLE[key]]
    command += ["--start", state["start_file"]] if state["start_file"] else []
    command += ["--steps", str(state["steps"]), "--games", str(games),
                *game_options(state["nodes"], state["p2"]), "--seed", str(state["seed"]),
                "--rate", value_text(state["rate"])]
    scales = ", ".join(f"{key} {value_text(state['scales'][key])}" for key in state["keys"])
    start = (f"the file {state['start_file']}" if state["start_file"]
             else "the default constants")
    return (comment(f"Tuned by tools/tune (SPSA on the mean moves per game): the constants "
                    f"after step {step} of {state['steps']}, from {start}; step scales: "
                    f"{scales}.")
            + comment(f"Games: {2 * step * games} in {step} step{'s' if step != 1 else ''}, "
                      f"each step's two candidates on the same {games} games; --nodes "
                      f"{state['nodes']}, {new_tiles(state['p2'])}; the steps' seeds are drawn "
                      f"from the tuning's seed {state['seed']} (tune.json).")
            + comment(f"Made by: {shlex.join(command)}"))


def validation_lines(games_args, default, candidate):
    """The lines of a validation: the games (`games_args`, the benchmark's options) and the
    paired differences of the GameResults `candidate` (this file) minus `default`."""
    n = len(default)
    mean, low, high = mean_interval([b.moves - a.moves for a, b in zip(default, candidate)])
    interval = (f"95 % interval {low:+.1f} to {high:+.1f}, Student's t with {n - 1} df"
                if low is not None else "one game: no interval")
    lines = [f"{VALIDATED}: {shlex.join(games_args)}"]
    lines += comment(f"against the default constants on the same games; this file minus the "
                     f"default, with 95 % intervals over the {n} pairs:", first=MORE)
    lines.append(f"{MORE}moves per game: {mean:+.1f} ({interval})")
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        in_a = [r.max_tile >= tile for r in default]
        in_b = [r.max_tile >= tile for r in candidate]
        both = sum(x and y for x, y in zip(in_a, in_b))
        a_only, b_only = sum(in_a) - both, sum(in_b) - both
        low, high = paired_difference_interval(both, a_only, b_only, n - both - a_only - b_only)
        lines.append(f"{MORE}{label}: {sum(in_b)}/{n} against {sum(in_a)}/{n}, "
                     f"{100 * (b_only - a_only) / n:+.1f} points ({100 * low:+.1f} to "
                     f"{100 * high:+.1f}, Newcombe paired)")
    return lines


def with_validation(lines, block):
    """The file's `lines` with the validation `block`: in place of the lines of a
    validation on the same games, else after the file's first comment lines."""
    kept, index = [], 0
    while index < len(lines):
        if lines[index] == block[0]:
            index += 1
            while index < len(lines) and lines[index].startswith(MORE):
                index += 1
        else:
            kept.append(lines[index])
            index += 1
    head = 0
    while head < len(kept) and kept[head].startswith("#"):
        head += 1
    return kept[:head] + block + kept[head:]
