"""The benchmark farm of tools/bench-farm, one module per concern:

  program   the program as the farm uses it: the options handed to every
            game, the program's judgement of them, and its records tool,
            which gives the games' seeds, checks their records and merges
            them;
  rundir    the run folder: farm.json, seeds.tsv, the game files' names,
            and which games are complete;
  records   each complete game's largest tile and moves, read from its record;
  merge     the run's report and record (the records tool's), and the rates
            with their intervals beside them;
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
