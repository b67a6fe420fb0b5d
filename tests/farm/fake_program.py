#!/usr/bin/env python3
"""A stand-in for the program in the farm's tests: it runs the real program,
real-tessmarin2048 in its own folder, with the same arguments, and injects the
faults a farm must survive into the one-game runs (--benchmark 1) it is given.
It knows nothing of the record but its file name (--record).

Environment (SEEDS: --seed values separated by commas; a fault touches only the
one-game runs with those seeds):
  FAKE_LOG=FILE        append the --seed of every one-game run to FILE as it starts;
  FAKE_SLEEP=S         a slow start: wait S seconds before playing;
  FAKE_HOLD=SEEDS      wait before playing until the file FAKE_RELEASE exists (without
                       it, until the run is stopped); "remote" holds every run on
                       another machine of parallel;
  FAKE_TRUNCATE=SEEDS  cut the record in the middle of its last line, end with status 0;
  FAKE_STATUS=SEEDS    end with status 3 after a complete record;
  FAKE_CRASH=SEEDS     leave half the record and die by SIGKILL.
"""

import os
import signal
import subprocess
import sys
import time

# The longest a held game waits (seconds): far longer than any test holds one.
HOLD_AT_MOST = 600


def value_of(args, option):
    """The value of the last `option` in `args`, or None."""
    found = None
    for i, arg in enumerate(args[:-1]):
        if arg == option:
            found = args[i + 1]
    return found


def touched(fault, seed):
    return seed in os.environ.get(fault, "").split(",")


def cut(path, keep):
    """Keeps `keep` of the file at `path`, a share from 0 to 1, cut inside its last line."""
    with open(path, "rb") as f:
        data = f.read()
    size = max(len(data) - 5, 0) if keep == 1 else int(len(data) * keep)
    with open(path, "wb") as f:
        f.write(data[:size])


def main():
    args = sys.argv[1:]
    real = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "real-tessmarin2048")
    seed = value_of(args, "--seed")
    if value_of(args, "--benchmark") != "1" or seed is None:
        os.execv(real, [real, *args])
    if os.environ.get("FAKE_LOG"):
        with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
            log.write(seed + "\n")
    time.sleep(float(os.environ.get("FAKE_SLEEP", "0")))
    held = os.environ.get("FAKE_HOLD", "")
    if touched("FAKE_HOLD", seed) or (
            held == "remote" and os.environ.get("PARALLEL_SSHLOGIN", ":") != ":"):
        # A game held for a run that is then stopped should die with it; should
        # the stop miss it, it gives up after HOLD_AT_MOST seconds rather than
        # outlive the test.
        release = os.environ.get("FAKE_RELEASE")
        held_since = time.monotonic()
        while not (release and os.path.exists(release)):
            if time.monotonic() - held_since > HOLD_AT_MOST:
                return 1
            time.sleep(0.05)
    faults = [f for f in ("FAKE_TRUNCATE", "FAKE_STATUS", "FAKE_CRASH") if touched(f, seed)]
    if not faults:
        os.execv(real, [real, *args])
    status = subprocess.run([real, *args]).returncode
    record = value_of(args, "--record")
    if "FAKE_TRUNCATE" in faults:
        cut(record, 1)
    if "FAKE_CRASH" in faults:
        cut(record, 0.5)
        os.kill(os.getpid(), signal.SIGKILL)
    return 3 if "FAKE_STATUS" in faults else status


if __name__ == "__main__":
    sys.exit(main())
