"""The run's report and record, which the program's records tool writes from
the games' records, and the rates with their intervals that the farm shows
beside the report.

The report is the program's own text for the run's games (the wall time of the
farm's sessions as its time) followed by the run's seed and the options its
header does not name; the record is the program's record of one long run of
the same games but for its elapsed_us fields. The rates are the farm's: each
tile of the result block with its 95 % Wilson score interval, computed from
the games' largest tiles.
"""

import os
import sys

from .progress import game_list
from .program import merge_records
from .records import THRESHOLD_LABELS, THRESHOLDS, game_results
from .rundir import game_file_name, games_folder
from .stats import wilson_interval


def elapsed_us(config):
    """The run's wall time: that of every session that worked on it."""
    return round(sum(s["wall_seconds"] for s in config["sessions"]) * 1e6)


def write_merged(run_dir, config):
    """Writes report.txt, records.jsonl and rates.txt of the complete run and shows the
    report."""
    names = [game_file_name(g, config["games"]) for g in range(1, config["games"] + 1)]
    report_path, record_path = (os.path.join(run_dir, "report.txt"),
                                os.path.join(run_dir, "records.jsonl"))
    text = merge_records(config, names, games_folder(run_dir), elapsed_us(config),
                         record=record_path + ".tmp")
    with open(report_path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(record_path + ".tmp", record_path)
    os.replace(report_path + ".tmp", report_path)
    results = game_results(run_dir, config, complete=set(range(1, config["games"] + 1)))
    # The rates with their intervals go beside the report, never into it.
    with open(os.path.join(run_dir, "rates.txt"), "w", encoding="utf-8") as f:
        f.write(rate_intervals(results))
    sys.stdout.write(text)
    show_intervals(results)


def show_partial(run_dir, config, complete):
    """Shows the report of the complete games of a run that is not complete, marked partial."""
    games = sorted(complete)
    names = [game_file_name(g, config["games"]) for g in games]
    text = merge_records(config, names, games_folder(run_dir), elapsed_us(config), partial=True)
    sys.stdout.write(f"PARTIAL REPORT: {len(games)} of {config['games']} games complete "
                     f"(games {game_list(games)}), report.txt not written\n{text}")
    show_intervals([r for r in game_results(run_dir, config, complete) if r is not None])


def show_intervals(results):
    """After a report on a terminal, its rates with their intervals. Written to a
    file or a pipe, standard output stays the report alone, as report.txt holds it;
    rates.txt holds the intervals of a complete run."""
    if sys.stdout.isatty():
        sys.stdout.write(rate_intervals(results))


def rate_intervals(results):
    """Each rate of the result block of the games `results` with a 95 % Wilson score
    interval; nothing for no games."""
    games = len(results)
    if not games:
        return ""
    text = "\nRates with 95 % intervals (Wilson score):\n"
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        count = sum(r.max_tile >= tile for r in results)
        low, high = wilson_interval(count, games)
        text += (f"{label}: {count:>{len(str(games))}}/{games} = {count * 100 / games:5.1f} % "
                 f"({low * 100:.1f} % to {high * 100:.1f} %)\n")
    return text
