"""What a session shows while its games run: one progress line, rewritten in
place on a terminal, and the short lists of games in the farm's messages.
"""

import os
import sys
import threading
import time

from . import FarmError
from .rundir import check_games


def game_list(games):
    """1, 2, 3, 5, 7, 8 as "1-3, 5, 7-8"."""
    spans = []
    for game in games:
        if spans and spans[-1][1] == game - 1:
            spans[-1][1] = game
        else:
            spans.append([game, game])
    return ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in spans)


def clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def host_name(sshlogin):
    """How the progress line names a login of parallel's job log."""
    return "here" if sshlogin in (":", "") else sshlogin.split()[-1]


def progress_text(done, total, per_host, elapsed, finished_now):
    """The progress line: games complete, those of this session per machine,
    wall time of this session and the time the rest will take at its pace."""
    hosts = ", ".join(f"{host} {count}" for host, count in per_host.items())
    eta = clock((total - done) * elapsed / finished_now) if finished_now else "?"
    return (f"bench-farm: {done}/{total} games done" + (f" ({hosts})" if hosts else "")
            + f", {clock(elapsed)} elapsed, ETA {eta}")


class Progress:
    """Follows a session through the job log and the game files: on a terminal
    one line that is rewritten in place, elsewhere a line whenever a game ends."""

    def __init__(self, run_dir, config, complete_before):
        self.run_dir = run_dir
        self.config = config
        self.before = complete_before
        self.started = time.monotonic()
        self.terminal = sys.stderr.isatty()
        self.lock = threading.Lock()
        self.shown = None
        self.line_open = False
        self.checked = {}

    def finished(self):
        """{game: host} for the games that this session completed."""
        try:
            with open(os.path.join(self.run_dir, "joblog"), encoding="utf-8",
                      errors="replace") as f:
                lines = f.read().split("\n")[1:]
        except FileNotFoundError:
            return {}
        hosts = {}
        for line in lines:
            fields = line.split("\t")
            if len(fields) < 9 or not fields[0].isdigit() or fields[6] != "0" or fields[7] != "0":
                continue
            game = int(fields[0])
            if game not in self.before and 1 <= game <= self.config["games"]:
                hosts[game] = host_name(fields[1])
        # Each game's file is checked once, when it is there, as the merge will check it. A
        # tool that fails leaves the games unchecked: the line never ends a session, and the
        # check after it says what is wrong.
        try:
            self.checked.update(check_games(self.run_dir, self.config,
                                            [g for g in hosts if g not in self.checked]))
        except FarmError:
            pass
        return {game: host for game, host in hosts.items()
                if game in self.checked and self.checked[game] is None}

    def update(self):
        finished = self.finished()
        per_host = {}
        for host in finished.values():
            per_host[host] = per_host.get(host, 0) + 1
        done = len(self.before) + len(finished)
        text = progress_text(done, self.config["games"], per_host, time.monotonic() - self.started,
                             len(finished))
        with self.lock:
            if self.terminal:
                sys.stderr.write("\r" + text + "\x1b[K")
                self.line_open = True
            elif done != self.shown:
                sys.stderr.write(text + "\n")
            sys.stderr.flush()
            self.shown = done

    def message(self, line):
        """Shows a line of parallel's own output above the progress line."""
        with self.lock:
            if self.line_open:
                sys.stderr.write("\r\x1b[K")
                self.line_open = False
            sys.stderr.write(line)
            sys.stderr.flush()

    def close(self):
        with self.lock:
            if self.line_open:
                sys.stderr.write("\n")
                self.line_open = False
