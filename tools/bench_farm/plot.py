"""The picture of a run: the largest tile of each game, the share of games
that reached each tile of the result block with its 95 % Wilson score interval
as an error bar, and the moves of each game (matplotlib, drawn to a PNG).
"""

import os
import shlex

from . import FarmError
from .program import run_args
from .records import THRESHOLDS, game_results
from .rundir import load_config
from .stats import wilson_interval


def plot_run(run_dir, out):
    """Draws the complete games of `run_dir` into `out` (default: RUN_DIR/bench-farm.png)
    and prints the PNG's path."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise FarmError("matplotlib is not installed "
                        "(Debian: apt-get install python3-matplotlib)") from None
    config = load_config(run_dir)
    played = [(g, r) for g, r in enumerate(game_results(run_dir, config), start=1)
              if r is not None]
    if not played:
        raise FarmError(f"no complete game in {run_dir}")
    out = out or os.path.join(run_dir, "bench-farm.png")

    tiles = [2 ** r for r in range(1, 16)]
    lowest = min(min(r.max_tile for _, r in played), 1024)
    shown = [t for t in tiles if t >= lowest]
    counts = [sum(r.max_tile == t for _, r in played) for t in shown]
    colours = {t: plt.cm.viridis(i / (len(shown) - 1 or 1)) for i, t in enumerate(shown)}

    fig, (left, middle, right) = plt.subplots(1, 3, figsize=(14, 4),
                                              gridspec_kw={"width_ratios": [1, 0.9, 1.6]})
    bars = left.bar([str(t) for t in shown], counts, color=[colours[t] for t in shown])
    left.bar_label(bars, labels=[str(c) if c else "" for c in counts])
    left.margins(y=0.15)
    left.set_title("Largest tile per game")
    left.set_xlabel("largest tile")
    left.set_ylabel("games")
    left.tick_params(axis="x", labelrotation=45)
    left.yaxis.get_major_locator().set_params(integer=True)

    reached = [sum(r.max_tile >= t for _, r in played) for t in THRESHOLDS]
    rates = [100.0 * c / len(played) for c in reached]
    intervals = [wilson_interval(c, len(played)) for c in reached]
    middle.bar([f"{t}+\n{c}/{len(played)}" for t, c in zip(THRESHOLDS, reached)], rates,
               color=[colours[t] for t in THRESHOLDS],
               yerr=[[rate - 100 * low for rate, (low, _) in zip(rates, intervals)],
                     [100 * high - rate for rate, (_, high) in zip(rates, intervals)]],
               capsize=4, ecolor="black")
    middle.set_ylim(0, 105)
    middle.set_title("Games that reached each tile (95 % interval)")
    middle.set_ylabel("% of games")

    right.bar([g for g, _ in played], [r.moves for _, r in played],
              color=[colours[r.max_tile] for _, r in played], width=0.8)
    mean = sum(r.moves for _, r in played) / len(played)
    right.axhline(mean, color="black", linestyle="--", linewidth=1)
    right.set_title(f"Moves per game (dashed: mean {mean:.1f}; colour: largest tile)")
    right.set_xlabel("game")
    right.set_ylabel("moves")
    right.xaxis.get_major_locator().set_params(integer=True)

    fig.suptitle(f"{len(played)} of {config['games']} games of "
                 f"{shlex.join(run_args(config, here=False))}", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=80)
    print(out)
    return 0


