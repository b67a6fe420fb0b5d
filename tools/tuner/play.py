"""Farm runs played side by side: each run is a `bench-farm run` (or `resume`, once its
folder holds farm.json) of its own, so that a run stopped part-way keeps every complete
game and the next session plays only the others. The runs of a step start together and
share the machines: one run's last games overlap the other's, and no core waits for a
straggler while games remain.

Each farm runs in a session of its own, so that a Ctrl-C at the terminal reaches the tuner
alone; the tuner hands it on to every farm as one SIGINT, the farm's own way to stop
(it stops parallel and its games and keeps what is complete), and waits for them. The
farms hear it even when the tuner was started in the background by a script, where the
shell has it ignore SIGINT: the tuner listens for it while it plays, so the farms start
with SIGINT's default, not the ignored one they would inherit. A farm's
output goes to the log beside its run folder (RUN.log); the tuner shows one progress line.
"""

import os
import signal
import subprocess
import sys
import time
from typing import NamedTuple

from bench_farm.progress import clock
from bench_farm.rundir import game_file_name, games_folder

from . import TuneError

FARM = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                     "bench-farm"))


class Stopped(TuneError):
    """The session was stopped (Ctrl-C or SIGTERM) after its farms kept what they had."""


class FarmRun(NamedTuple):
    """A run of the farm: its folder, its number of games, and the options of
    `bench-farm run` that start it (all but --dir and the session's)."""
    folder: str
    games: int
    options: list


def farm_command(run, session):
    """The farm's command that plays the games of `run` that are not complete; `session`:
    the session's farm options (--jobs, --sshloginfile)."""
    if os.path.exists(os.path.join(run.folder, "farm.json")):
        return [FARM, "resume", run.folder, *session]
    return [FARM, "run", str(run.games), *run.options, "--dir", run.folder, *session]


def complete_files(run):
    """How many of the run's games have their final file: the count the progress line
    shows. The farm's records tool judges them before they count for the tuning."""
    folder = games_folder(run.folder)
    return sum(os.path.exists(os.path.join(folder, game_file_name(g, run.games)))
               for g in range(1, run.games + 1))


def log_path(run):
    return run.folder.rstrip(os.sep) + ".log"


def last_line(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f.read().split("\n") if line.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""


def progress_text(where, done, total, elapsed, finished_now):
    """The progress line: where the session is, games complete out of all, this session's
    wall time and the time the rest will take at its pace."""
    eta = clock((total - done) * elapsed / finished_now) if finished_now else "?"
    return f"tune: {where}; {done}/{total} games done, {clock(elapsed)} elapsed, ETA {eta}"


class Progress:
    """One line for the session, rewritten in place on a terminal; elsewhere a line
    whenever the number of complete games changes."""

    def __init__(self, total, done_before):
        self.total = total
        self.done_before = done_before
        self.started = time.monotonic()
        self.terminal = sys.stderr.isatty()
        self.shown = None
        self.line_open = False

    def update(self, where, done):
        text = progress_text(where, done, self.total, time.monotonic() - self.started,
                             done - self.done_before)
        if self.terminal:
            sys.stderr.write("\r" + text + "\x1b[K")
            self.line_open = True
        elif (where, done) != self.shown:
            sys.stderr.write(text + "\n")
        sys.stderr.flush()
        self.shown = (where, done)

    def message(self, text):
        """A line of its own above the progress line."""
        self.close()
        sys.stderr.write(text + "\n")
        sys.stderr.flush()

    def close(self):
        if self.line_open:
            sys.stderr.write("\r\x1b[K")
            self.line_open = False


def play(runs, session, show):
    """Plays the games of `runs` that are not complete, all runs at once, calling
    show(complete games of the runs) four times a second. Raises Stopped after a Ctrl-C, and
    TuneError when a farm fails, once every farm has ended."""
    children = []
    stopped = False

    def stop():
        # Each farm stops its games and keeps the complete ones; the tuner waits for them.
        nonlocal stopped
        stopped = True
        for child in children:
            if child.poll() is None:
                child.send_signal(signal.SIGINT)

    previous = {signum: signal.signal(signum, signal.default_int_handler)
                for signum in (signal.SIGINT, signal.SIGTERM)}
    try:
        try:
            for run in runs:
                os.makedirs(os.path.dirname(run.folder), exist_ok=True)
                with open(log_path(run), "a", encoding="utf-8") as log:
                    children.append(subprocess.Popen(
                        farm_command(run, session), stdin=subprocess.DEVNULL, stdout=log,
                        stderr=log, start_new_session=True))
        except KeyboardInterrupt:
            stop()
        while True:
            try:
                if all(child.poll() is not None for child in children):
                    break
                show(sum(complete_files(run) for run in runs))
                time.sleep(0.25)
            except KeyboardInterrupt:
                stop()
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)
    show(sum(complete_files(run) for run in runs))
    if stopped:
        raise Stopped("stopped")
    for run, child in zip(runs, children):
        if child.returncode != 0:
            raise TuneError(f"the farm did not complete {run.folder} (status "
                            f"{child.returncode}): {last_line(log_path(run))} (its log: "
                            f"{log_path(run)})")
