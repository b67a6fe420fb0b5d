#!/usr/bin/env python3
"""Plays one game of the 4x4 merging puzzle against tessmarin2048 --serve.

The client owns the game: it keeps the board, places each new 2 from its own
seeded generator, and asks the engine for every move over the line protocol.
It checks that every reply is well formed and that every move is legal, and
exits with status 1 on any protocol problem (2 for bad options).

    python3 examples/serve_client.py --seed 7 --budget 50 --every 100
"""

import argparse
import os
import re
import select
import subprocess
import sys
import time

DIRECTIONS = ("UP", "DOWN", "LEFT", "RIGHT")
MAX_TILE = 32768
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PROGRAM = os.path.join("build", "release", "tessmarin2048")

SCORE = r"(?:X|-?\d+\.\d{6})"
REPLY = re.compile(
    r"R\|(UP|DOWN|LEFT|RIGHT|NONE)\|(\d+)\|(\d+)\|(\d+)\|(\d+)\|"
    + r"UP:(%s),DOWN:(%s),LEFT:(%s),RIGHT:(%s)" % (SCORE, SCORE, SCORE, SCORE)
)


class ProtocolError(Exception):
    pass


class Rng:
    """xorshift64*: small, seeded, and the same on every machine."""

    def __init__(self, seed):
        # Spread the seed with one splitmix64 step; the state must not be 0.
        z = (seed + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        self.state = (z ^ (z >> 31)) or 1

    def next_u64(self):
        x = self.state
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        """Uniform in 0..n-1, by rejection."""
        limit = (1 << 64) - (1 << 64) % n
        while True:
            x = self.next_u64()
            if x < limit:
                return x % n


# Cell k is row k // 4, column k % 4; each line lists its cells in the order
# the tiles slide toward (its cell 0 first).
LINES = {
    "LEFT": [[4 * r + c for c in range(4)] for r in range(4)],
    "RIGHT": [[4 * r + c for c in reversed(range(4))] for r in range(4)],
    "UP": [[4 * r + c for r in range(4)] for c in range(4)],
    "DOWN": [[4 * r + c for r in reversed(range(4))] for c in range(4)],
}


def slide_line(values):
    """Slides toward index 0; equal neighbours merge once, pairing from index 0."""
    tiles = [v for v in values if v]
    out = []
    i = 0
    while i < len(tiles):
        if i + 1 < len(tiles) and tiles[i] == tiles[i + 1]:
            out.append(min(tiles[i] * 2, MAX_TILE))  # two 32768 give one 32768
            i += 2
        else:
            out.append(tiles[i])
            i += 1
    return out + [0] * (4 - len(out))


def apply_move(board, direction):
    moved = list(board)
    for line in LINES[direction]:
        for cell, value in zip(line, slide_line([board[c] for c in line])):
            moved[cell] = value
    return moved


def legal_moves(board):
    return [d for d in DIRECTIONS if apply_move(board, d) != board]


def spawn(board, rng):
    empty = [k for k, v in enumerate(board) if v == 0]
    board = list(board)
    board[empty[rng.below(len(empty))]] = 2
    return board


def format_board(board):
    rule = "+" + "+".join(["------"] * 4) + "+"
    rows = [rule]
    for r in range(4):
        cells = [("%5d " % v) if v else "      " for v in board[4 * r : 4 * r + 4]]
        rows.append("|" + "|".join(cells) + "|")
        rows.append(rule)
    return "\n".join(rows)


class Engine:
    """The program in serve mode, one request and one reply line at a time."""

    def __init__(self, program, options=()):
        self.proc = subprocess.Popen(
            [program, "--serve", *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            bufsize=0,
        )
        self.pending = b""

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("no reply within %.1f s" % timeout)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise ProtocolError("the program closed its output" + self.stderr_note())
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            raise ProtocolError("reply is not UTF-8: %r" % line)
        if "\r" in text:
            raise ProtocolError("reply carries a carriage return: %r" % text)
        return text

    def request(self, line, timeout):
        try:
            self.proc.stdin.write((line + "\n").encode("utf-8"))
        except BrokenPipeError:
            raise ProtocolError("the program stopped reading" + self.stderr_note())
        return self.read_line(timeout)

    def stderr_note(self):
        if self.proc.poll() is None:
            return ""
        return " (status %d, stderr %r)" % (self.proc.returncode, self.proc.stderr.read())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def check_reply(reply, board):
    """Checks one R reply against the position; returns (move, depth, elapsed_us)."""
    m = REPLY.fullmatch(reply)
    if not m:
        raise ProtocolError("malformed reply: %r" % reply)
    move, depth, _nodes, _hits, elapsed_us = m.group(1, 2, 3, 4, 5)
    scores = dict(zip(DIRECTIONS, m.group(6, 7, 8, 9)))
    depth = int(depth)
    legal = legal_moves(board)
    if not legal:
        if move != "NONE" or depth != 0:
            raise ProtocolError("expected NONE with depth 0 for a stuck board: %r" % reply)
    elif move not in legal:
        raise ProtocolError("illegal move %s (legal: %s): %r" % (move, ",".join(legal), reply))
    elif not (depth == 1 or 3 <= depth <= 10):
        raise ProtocolError("depth out of range: %r" % reply)
    for d in DIRECTIONS:
        if (scores[d] != "X") != (d in legal):
            raise ProtocolError("score of %s does not match its legality: %r" % (d, reply))
    return move, depth, int(elapsed_us)


def play(args):
    options = ((["--strong"] if args.strong else []) + (["--eval", args.eval] if args.eval else [])
               + (["--net", args.net] if args.net else []))
    engine = Engine(args.program, options)
    try:
        ready = engine.read_line(30.0)
        if ready != "READY|Tessmarin-P1":
            raise ProtocolError("expected READY, got %r" % ready)
        if engine.request("PING", 10.0) != "PONG|Tessmarin-P1":
            raise ProtocolError("PING not answered with PONG")

        # An automatic budget is at most 650 ms; allow for a slow machine.
        timeout = 30.0 + 2.0 * (args.budget or 650) / 1000.0
        rng = Rng(args.seed)
        board = spawn(spawn([0] * 16, rng), rng)
        moves = depth_sum = elapsed_sum = 0
        started = time.monotonic()
        while True:
            stuck = not legal_moves(board)
            capped = args.move_cap and moves >= args.move_cap
            if capped and not stuck:
                break
            reply = engine.request(
                "S|0.9|%d|%s" % (args.budget, ",".join(map(str, board))), timeout
            )
            move, depth, elapsed_us = check_reply(reply, board)
            if stuck:
                break
            board = spawn(apply_move(board, move), rng)
            moves += 1
            depth_sum += depth
            elapsed_sum += elapsed_us
            if args.every and moves % args.every == 0:
                print("move %d (%s)\n%s" % (moves, move, format_board(board)), flush=True)

        if engine.request("QUIT", 10.0) != "BYE":
            raise ProtocolError("QUIT not answered with BYE")
        status = engine.proc.wait(timeout=10)
        if status != 0:
            raise ProtocolError("the program ended with status %d" % status)
        wall = time.monotonic() - started
    finally:
        engine.close()

    print("final board after %d moves (%s)" % (moves, "game over" if stuck else "move cap"))
    print(format_board(board))
    print(
        "moves=%d | max tile=%d | average depth=%.2f | average %.2f ms per move | %.1f s in all"
        % (
            moves,
            max(board),
            depth_sum / moves if moves else 0.0,
            elapsed_sum / 1000.0 / moves if moves else 0.0,
            wall,
        )
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument(
        "--program",
        default=DEFAULT_PROGRAM,
        help="the engine (default %s, relative to the repository)" % DEFAULT_PROGRAM,
    )
    parser.add_argument("--seed", type=int, default=1, help="seed of the new tiles (default 1)")
    parser.add_argument(
        "--budget", type=int, default=0, help="milliseconds per move; 0 lets the engine choose"
    )
    parser.add_argument("--every", type=int, default=0, help="print the board every N moves")
    parser.add_argument("--move-cap", type=int, default=0, help="stop after N moves (0: no cap)")
    parser.add_argument("--strong", action="store_true", help="the engine's strong search")
    parser.add_argument("--eval", metavar="FILE", help="the engine's evaluation file")
    parser.add_argument("--net", metavar="FILE", help="the engine's network file, which scores "
                        "its positions instead")
    args = parser.parse_args()
    if args.seed < 0 or args.budget < 0 or args.every < 0 or args.move_cap < 0:
        parser.error("options take non-negative integers")
    args.seed &= 0xFFFFFFFFFFFFFFFF
    if not os.path.isabs(args.program) and args.program == DEFAULT_PROGRAM:
        args.program = os.path.join(REPO, DEFAULT_PROGRAM)

    try:
        play(args)
    except (ProtocolError, subprocess.TimeoutExpired, OSError) as e:
        print("serve_client: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
