#!/usr/bin/env python3
"""A stand-in for the solver's benchmark mode, for testing tools/bench-farm.

It reads the same options (--benchmark N, --seed, --budget, --fast-auto,
--p2, --threads, --nodes, --depth, --output) and writes text in the same format, but each game is made up from
its generator instead of played: the largest tile, the number of moves and
the depth and time sums all follow from the game's first draws. Game g of a
run with seed s therefore gives the same figures as the single game of a run
with seed s + (g - 1) * SEED_GAMMA, exactly as a real game keeps its tiles.

Environment:
  FAKE_SLEEP  seconds to wait after each game line (before the result block
              of the last game), so that a run can be killed mid-game;
  FAKE_LOG    a file to which "seed game" is appended when a game starts;
  FAKE_TRUNCATE  a seed: a run with this seed stops its report in the middle
              of the result block and still ends with status 0.
"""

import os
import sys
import time

MASK = (1 << 64) - 1
SEED_GAMMA = 0x9E3779B97F4A7C15


def parse_u64(text):
    body = text[1:] if text.startswith("+") else text
    if not body or not body.isascii() or not body.isdigit():
        return None
    value = int(body)
    return value if value <= MASK else None


def parse_args(args):
    games = 20
    if "--benchmark" in args:
        i = args.index("--benchmark")
        if i + 1 < len(args) and parse_u64(args[i + 1]) is not None:
            games = parse_u64(args[i + 1])
    seed, budget, fast_auto, output, p2 = int(time.time()), None, False, None, None
    threads = 1
    work = {}  # --nodes and --depth, as the header line names them
    i = 1
    while i < len(args):
        arg = args[i]
        nxt = args[i + 1] if i + 1 < len(args) else None
        if arg == "--seed":
            if nxt is not None and parse_u64(nxt) is not None:
                seed = parse_u64(nxt)
            i += 2
        elif arg == "--budget":
            if nxt is not None and parse_u64(nxt):
                budget = parse_u64(nxt)
            i += 2
        elif arg == "--output":
            if nxt is not None:
                output = nxt
            i += 2
        elif arg == "--p2":
            if nxt is not None:
                p2 = float(nxt)
            i += 2
        elif arg == "--threads":
            count = parse_u64(nxt) if nxt is not None else None
            if count is not None and count <= 256:
                threads = count or os.cpu_count()
            i += 2
        elif arg in ("--nodes", "--depth"):
            value = parse_u64(nxt) if nxt is not None else None
            if value and (arg == "--nodes" or 3 <= value <= 10):
                work[arg[2:]] = value
            i += 2
        elif arg == "--fast-auto":
            fast_auto = True
            i += 1
        else:
            i += 1
    return games, seed, budget, fast_auto, output, p2, threads, work


def draws(seed, game):
    state = (seed + game * SEED_GAMMA) & MASK or SEED_GAMMA
    while True:
        state ^= (state << 13) & MASK
        state ^= state >> 7
        state ^= (state << 17) & MASK
        yield state


def make_game(seed, game):
    r = draws(seed, game)
    max_rank = 8 + next(r) % 8  # 256 .. 32768
    moves = 60 + next(r) % (150 * max_rank)
    depth_sum = moves * (3 + next(r) % 4) + next(r) % moves
    elapsed_us_sum = moves * 9000 + next(r) % (moves * 40000)
    return max_rank, moves, depth_sum, elapsed_us_sum


def main():
    games, seed, budget, fast_auto, output, p2, threads, work = parse_args(sys.argv)
    label = f"{budget} ms" if budget else ("AUTO FAST (10-60 ms)" if fast_auto else "AUTO FULL")
    spawn = "2 only (100%)" if p2 is None else f"2 {p2 * 100:.0f}% / 4 {100 - p2 * 100:.0f}%"
    report = None
    if output is not None:
        parent = os.path.dirname(output)
        if parent:
            os.makedirs(parent, exist_ok=True)
        report = open(output, "w", encoding="utf-8")

    def emit(text):
        sys.stdout.write(text)
        sys.stdout.flush()
        if report:
            report.write(text)
            report.flush()

    emit(f"Tessmarin2048 Phase 1 Benchmark\nGames: {games} | Spawn: {spawn} | Budget: {label}\n")
    if threads >= 2:
        emit(f"Threads: {threads}\n")
    if work:
        parts = ([f"{work['nodes']} nodes"] if "nodes" in work else []) + (
            [f"depth {work['depth']}"] if "depth" in work else [])
        emit(f"Work budget: {', '.join(parts)} a move, no time limit\n")
    start = time.monotonic()
    reached = [0] * 5
    total_moves = total_depth = total_us = 0
    sleep = float(os.environ.get("FAKE_SLEEP", "0"))
    for g in range(1, games + 1):
        if os.environ.get("FAKE_LOG"):
            with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
                log.write(f"{seed} {g}\n")
        max_rank, moves, depth_sum, us_sum = make_game(seed, g)
        for m in range(100, moves + 1, 100):
            d, u = depth_sum * m // moves, us_sum * m // moves
            emit(f"  Ván {g}/{games} | move {m:>5} | max {2 ** min(max_rank, 9):>5} | "
                 f"depth {d / m:.2f} | {u / 1000.0 / m:.1f} ms/nước\n")
        for i in range(5):
            reached[i] += max_rank >= 11 + i
        total_moves += moves
        total_depth += depth_sum
        total_us += us_sum
        emit(f"Ván {g}/{games} | Max {2 ** max_rank:>5} | Moves {moves:>5} | "
             f"Depth TB {depth_sum / moves:.2f} | Solve {us_sum / 1000.0 / moves:.1f} ms/nước | "
             f"4096+ {reached[1]}/{g} ({reached[1] * 100.0 / g:.1f}%)\n")
        time.sleep(sleep)

    def pct(count):
        return count * 100.0 / games if games else 0.0

    lines = ["", "KẾT QUẢ"]
    for i, label in enumerate(["2048+ ", "4096+ ", "8192+ ", "16384+", "32768+"]):
        lines.append(f"{label}: {reached[i]}/{games} = {pct(reached[i]):.1f}%")
    lines.append(f"Moves TB: {total_moves / games if games else 0.0:.1f}")
    lines.append(f"Depth TB: {total_depth / total_moves if total_moves else 0.0:.2f}")
    lines.append(f"Solve TB: {total_us / 1000.0 / total_moves if total_moves else 0.0:.1f}"
                 " ms/nước")
    lines.append(f"Thời gian: {time.monotonic() - start:.1f}s")
    text = "\n".join(lines) + "\n"
    if os.environ.get("FAKE_TRUNCATE") == str(seed):
        text = text[:len(text) // 2]
    emit(text)
    if report:
        report.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
