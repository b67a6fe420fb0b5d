#!/usr/bin/env python3
"""A stand-in for the solver's benchmark mode, for testing tools/bench-farm.

It reads the same options (--benchmark N, --seed, --budget, --fast-auto,
--p2, --threads, --nodes, --depth, --record) and writes a record of the same
layout, but each game is made up from its generator instead of played: the
largest tile, the number of moves and the depth and time sums all follow from
the game's first draws. Game g of a run with seed s therefore gives the same
figures as the single game of a run with seed s + (g - 1) * SEED_GAMMA,
exactly as a real game keeps its tiles.

Environment:
  FAKE_SLEEP  seconds to wait after each game line (before the end line
              of the last game), so that a run can be killed mid-game;
  FAKE_LOG    a file to which "seed game" is appended when a game starts;
  FAKE_TRUNCATE  a seed: a run with this seed stops its record in the middle
              of the first game line and still ends with status 0.
"""

import json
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
    seed, budget, fast_auto, record, p2 = int(time.time()), None, False, None, None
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
        elif arg == "--record":
            if nxt is not None:
                record = nxt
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
    return games, seed, budget, fast_auto, record, p2, threads, work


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
    games, seed, budget, fast_auto, record, p2, threads, work = parse_args(sys.argv)
    out = None
    if record is not None:
        parent = os.path.dirname(record)
        if parent:
            os.makedirs(parent, exist_ok=True)
        out = open(record, "w", encoding="utf-8")

    def emit(value):
        if out:
            out.write(json.dumps(value, separators=(",", ":")) + "\n")
            out.flush()

    emit({"type": "run", "schema": 1, "program": "Tessmarin2048 Vask Solver", "version": "fake",
          "games": games, "seed": seed, "p2": p2, "budget_ms": budget, "fast_auto": fast_auto,
          "nodes": work.get("nodes"), "depth": work.get("depth"), "threads": threads})
    start = time.monotonic()
    sleep = float(os.environ.get("FAKE_SLEEP", "0"))
    for g in range(1, games + 1):
        if os.environ.get("FAKE_LOG"):
            with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
                log.write(f"{seed} {g}\n")
        max_rank, moves, depth_sum, us_sum = make_game(seed, g)
        game = {"type": "game", "game": g, "seed": (seed + (g - 1) * SEED_GAMMA) & MASK,
                "moves": moves, "max_tile": 2 ** max_rank, "board": [2 ** max_rank] + [0] * 15,
                "depth_sum": depth_sum, "elapsed_us": us_sum}
        if os.environ.get("FAKE_TRUNCATE") == str(seed):
            if out:
                out.write(json.dumps(game, separators=(",", ":"))[:40])
            return 0
        emit(game)
        time.sleep(sleep)
    emit({"type": "end", "games": games, "elapsed_us": round((time.monotonic() - start) * 1e6)})
    return 0


if __name__ == "__main__":
    sys.exit(main())
