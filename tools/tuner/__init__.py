"""The evaluation tuner of tools/tune, one module per concern:

  evaluation  evaluation files: the constants the tuner knows, reading and
              writing the files, the program's judgement of them, and the
              values kept inside the program's ranges;
  spsa        the method: the schedule, the perturbation and the update of
              a step;
  play        farm runs played side by side through bench-farm, with the
              progress line, and stopped cleanly by Ctrl-C;
  tuning      the tuning folder, its state (tune.json) and its steps;
  evidence    the comment lines of a candidate file: how it was made, and
              the paired comparison that validated it;
  cli         the command line and its commands.

tools/tune puts this folder's parent on the module path and calls cli.main.
The games are played by tools/bench-farm, whose package bench_farm beside this
one reads their results and gives the intervals.
"""


class TuneError(Exception):
    """A failure that ends the command with one message and status 1."""
