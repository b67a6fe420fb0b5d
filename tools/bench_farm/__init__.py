"""The benchmark farm of tools/bench-farm, one module per concern:

  rundir    the run folder: farm.json, seeds.tsv, the game files' names, the
            games' generator seeds;
  records   a game's record, read and checked, and the merged record;
  reports   the merged report in the program's format, and its rates with
            their intervals;
  parallel  the GNU parallel command: each game's job, the ssh transfers,
            --jobs, and a session of parallel on the run;
  progress  the progress line of a session;
  plot      the picture of a run;
  stats     95 % intervals: Wilson score, paired differences, Student's t;
  compare   two runs of the same games, game by game;
  cli       the command line and its commands.

tools/bench-farm puts this folder's parent on the module path and calls
cli.main.
"""


class FarmError(Exception):
    """A failure that ends the command with one message and status 1."""
