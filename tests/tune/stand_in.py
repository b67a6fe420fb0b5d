#!/usr/bin/env python3
"""A stand-in for the program in the tuner's tests: it runs the real program,
real-tessmarin2048 in its own folder, with the same arguments. Before a one-game
run (--benchmark 1, as the farm plays every game) it does what the environment asks:
  TUNE_LOG=FILE        append "EVAL SEED" to FILE: the path of the run's --eval file
                       ("-" without one) and its --seed;
  TUNE_HOLD=NAME:SEED,...
                       wait until it is stopped when the base name of the --eval file
                       and the --seed are one of these pairs.
"""

import os
import sys
import time


def value_of(args, option):
    """The value of the last `option` in `args`, or None."""
    found = None
    for i, arg in enumerate(args[:-1]):
        if arg == option:
            found = args[i + 1]
    return found


def main():
    args = sys.argv[1:]
    real = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "real-tessmarin2048")
    if value_of(args, "--benchmark") == "1":
        evaluation, seed = value_of(args, "--eval") or "-", value_of(args, "--seed")
        if os.environ.get("TUNE_LOG"):
            with open(os.environ["TUNE_LOG"], "a", encoding="utf-8") as log:
                log.write(f"{evaluation} {seed}\n")
        if f"{os.path.basename(evaluation)}:{seed}" in os.environ.get("TUNE_HOLD", "").split(","):
            while True:
                time.sleep(0.05)
    os.execv(real, [real, *args])


if __name__ == "__main__":
    main()
