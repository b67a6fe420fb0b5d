"""The merged report of a run's games in the program's own format, computed
from the games' exact sums as the program computes its report, and the
rates with their intervals that go beside it.

The program is the reference: tests/farm compares this text byte for byte
with the program's report of the same games.
"""

from .records import single
from .stats import wilson_interval

THRESHOLDS = (2048, 4096, 8192, 16384, 32768)
THRESHOLD_LABELS = ("2048+ ", "4096+ ", "8192+ ", "16384+", "32768+")
TITLE = "Tessmarin2048 Phase 1 Benchmark"


def budget_label(budget_ms, fast_auto):
    if budget_ms:
        return f"{budget_ms} ms"
    return "AUTO FAST (10-60 ms)" if fast_auto else "AUTO FULL"


def config_label(config):
    return budget_label(config["budget_ms"], config["fast_auto"])


def spawn_label(p2):
    """The header's new tiles for --p2 `p2` (None: not given): the program's
    single-precision chances of a 2 and a 4 to four significant digits."""
    p2 = None if p2 is None else single(p2)
    p4 = None if p2 is None else single(1.0 - p2)
    if not p4:
        return "2 only (100%)"
    return f"2 {p2 * 100.0:.4g}% / 4 {p4 * 100.0:.4g}%"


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


def ratio(numerator, denominator):
    """numerator / denominator in double precision, 0 when the divisor is 0."""
    return float(numerator) / float(denominator) if denominator else 0.0


def game_line(game, games, record, reached_4096):
    return (f"Ván {game}/{games} | Max {record.max_tile:>5} | Moves {record.moves:>5} | "
            f"Depth TB {ratio(record.depth_sum, record.moves):.2f} | "
            f"Solve {ratio(float(record.elapsed_us) / 1000.0, record.moves):.1f} ms/nước | "
            f"4096+ {reached_4096}/{game} ({ratio(reached_4096 * 100.0, game):.1f}%)\n")


def result_block(records, seconds):
    """The result block of the games `records` and a wall time of `seconds`."""
    games = len(records)
    total_moves = sum(r.moves for r in records)
    total_depth = sum(r.depth_sum for r in records)
    total_us = sum(r.elapsed_us for r in records)
    text = "\nKẾT QUẢ\n"
    for label, tile in zip(THRESHOLD_LABELS, THRESHOLDS):
        count = sum(r.max_tile >= tile for r in records)
        text += f"{label}: {count}/{games} = {ratio(count * 100.0, games):.1f}%\n"
    text += f"Moves TB: {ratio(total_moves, games):.1f}\n"
    text += f"Depth TB: {ratio(total_depth, total_moves):.2f}\n"
    text += f"Solve TB: {ratio(float(total_us) / 1000.0, total_moves):.1f} ms/nước\n"
    text += f"Thời gian: {seconds:.1f}s\n"
    return text


def report_text(config, records, seconds):
    """What the program writes for the games `records` played with the options of
    farm.json `config`, but for its progress lines, with `seconds` of wall time."""
    games = len(records)
    text = (f"{TITLE}\nGames: {games} | Spawn: {spawn_label(config.get('p2'))} | "
            f"Budget: {config_label(config)}\n")
    text += threads_line(config.get("threads") or 1)
    text += work_line(config.get("nodes"), config.get("depth"))
    reached_4096 = 0
    for game, record in enumerate(records, start=1):
        reached_4096 += record.max_tile >= 4096
        text += game_line(game, games, record, reached_4096)
    return text + result_block(records, seconds)


def merged_report(config, records, seconds):
    """The run's report: the program's text for its games, then the run's seed and
    the options that are not in the header."""
    text = report_text(config, records, seconds) + f"\nSeed: {config['seed']}\n"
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
