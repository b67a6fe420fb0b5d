"""Tests of tools/tune: a step's update, the program's ranges, the evidence lines, and a
tuning's bookkeeping across a stop and a resume.

The games are real and short: the built program (TESSMARIN_PROGRAM, which CTest sets;
else build/release/tessmarin2048) plays them at --nodes 20, milliseconds a game, through
the farm and stand_in.py, which logs the games and holds those a test names. The tuned
constant is `empty` with a step scale of 100000, so that the first step's candidates are a
player that wants empty cells and one that fills the board: the games tell them apart
beyond doubt. No verdict depends on speed; the timeouts only bound a hang.
"""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
TUNE = os.path.join(TOOLS, "tune")
PROGRAM = (os.environ.get("TESSMARIN_PROGRAM")
           or os.path.join(ROOT, "build", "release", "tessmarin2048"))
TOOL = os.path.join(os.path.dirname(PROGRAM), "tessmarin2048-records")
# Bounds a hang of one command; a healthy one takes seconds even on a loaded machine.
HANG = 600

sys.path.insert(0, TOOLS)
from bench_farm.records import GameResult  # noqa: E402
from bench_farm.rundir import load_config  # noqa: E402
from tuner import TuneError, evaluation, evidence, play, spsa  # noqa: E402

# A tuning of three steps of four games each, the first with the candidates above.
TUNING = ["--keys", "empty", "--scale", "empty=100000", "--steps", "3", "--games", "4",
          "--nodes", "20", "--seed", "5", "--write-every", "2"]


def require_tools(test):
    if shutil.which("parallel") is None:
        test.fail("GNU parallel is missing: install the Debian package 'parallel'")
    if not (os.access(PROGRAM, os.X_OK) and os.access(TOOL, os.X_OK)):
        test.fail(f"no built program and records tool at {PROGRAM}: build them "
                  "(cmake --workflow --preset release) or set TESSMARIN_PROGRAM")


def stand_in(folder):
    """The stand-in program in `folder`, beside links to the real one and its records tool."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "tessmarin2048")
    shutil.copy(os.path.join(HERE, "stand_in.py"), program)
    os.symlink(PROGRAM, os.path.join(folder, "real-tessmarin2048"))
    os.symlink(TOOL, os.path.join(folder, "tessmarin2048-records"))
    return program


def run_tune(*args, env=None, check=True):
    result = subprocess.run([TUNE, *args], capture_output=True, text=True, env=env,
                            stdin=subprocess.DEVNULL, timeout=HANG)
    if check and result.returncode != 0:
        raise AssertionError(f"tune {shlex.join(args)} failed:\n{result.stderr}")
    return result


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def game_seeds(games, seed):
    """[seed of the one-game run of game g] for g = 1..games, from the records tool."""
    listed = subprocess.run([TOOL, "seeds", "--", "--benchmark", str(games), "--seed", str(seed)],
                            capture_output=True, text=True, check=True, timeout=HANG).stdout
    return [line.split("\t")[1] for line in listed.splitlines()]


def logged(log):
    """The games that the stand-in logged to `log`: [(step folder/eval file, seed)]."""
    if not os.path.exists(log):
        return []
    games = []
    for line in read_text(log).splitlines():
        path, seed = line.rsplit(" ", 1)
        games.append((os.path.join(*path.split(os.sep)[-2:]), seed))
    return games


def ignore_sigint():
    """As a shell starts a command of a script in the background (`command &`)."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def wait_for(paths):
    deadline = time.monotonic() + HANG
    while not all(os.path.exists(p) for p in paths):
        if time.monotonic() > deadline:
            raise AssertionError(f"never there: {[p for p in paths if not os.path.exists(p)]}")
        time.sleep(0.05)


class StepTest(unittest.TestCase):
    def test_a_step_moves_the_constants_toward_the_candidate_with_more_moves(self):
        theta, scales = {"a": 10.0, "b": 0.0}, {"a": 2.0, "b": 1.0}
        # The signs: a +1, b -1, at a perturbation of one step scale.
        plus, minus = {"a": 12.0, "b": -1.0}, {"a": 8.0, "b": 1.0}
        # (moves of plus and minus, gain, plus and minus as played, constants after)
        cases = [((110, 90, 1), None, {"a": 10.2, "b": -0.1}),
                 ((90, 110, 1), None, {"a": 9.8, "b": 0.1}),
                 ((100, 100, 1), None, theta),
                 ((0, 0, 1), None, theta),
                 # At most one step scale a step.
                 ((300, 100, 4), None, {"a": 12.0, "b": -1.0}),
                 # A range cut plus's a to 11: the gradient is over the spread played.
                 ((110, 90, 1), ({"a": 11.0, "b": -1.0}, minus), {"a": 10.0 + 0.2 / 1.5 * 2,
                                                                 "b": -0.1}),
                 ((110, 90, 1), ({"a": 10.0, "b": -1.0}, {"a": 10.0, "b": 1.0}),
                  {"a": 10.0, "b": -0.1})]
        for (moves_plus, moves_minus, step_gain), played, after in cases:
            with self.subTest(moves=(moves_plus, moves_minus), played=played):
                difference = spsa.relative_difference(moves_plus, moves_minus)
                got = spsa.updated(theta, *(played or (plus, minus)), scales, difference,
                                   step_gain)
                for key in theta:
                    self.assertAlmostEqual(got[key], after[key], places=12)
        self.assertEqual(spsa.candidates(theta, {"a": 1, "b": -1}, scales, 1), (plus, minus))
        # The schedule: the full rate and one step scale at step 1, less of both later.
        self.assertEqual((spsa.gain(1, 100, 4), spsa.perturbation(1)), (4, 1))
        self.assertAlmostEqual(spsa.perturbation(100), 100 ** -0.101)
        self.assertLess(spsa.gain(100, 100, 4), spsa.gain(11, 100, 4))


class ProgramJudgementTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        self.tmp = tempfile.mkdtemp(prefix="tune judge ")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_values_stay_inside_the_programs_ranges(self):
        judge = evaluation.Judge(PROGRAM, self.tmp, "20", None)
        accepted = {"monotonicity_power": 5.95, "size_exponent": 0.05, "empty": 300.0}
        scales = {"monotonicity_power": 0.1, "size_exponent": 0.1, "empty": 40.0}
        # (targets, where each lands; the program takes powers from 1 to 6, exponents from 0)
        cases = [({"monotonicity_power": 6.05}, {"monotonicity_power": 6.0}),
                 ({"monotonicity_power": 5.5, "empty": 1000.0},
                  {"monotonicity_power": 5.5, "empty": 1000.0}),
                 ({"monotonicity_power": 6.05, "size_exponent": -0.05, "empty": 310.0},
                  {"monotonicity_power": 6.0, "size_exponent": 0.0, "empty": 310.0})]
        for targets, landed in cases:
            with self.subTest(targets):
                got = evaluation.limited(judge, accepted, targets, scales)
                self.assertTrue(judge.accepts(got))
                for key, value in accepted.items():
                    self.assertAlmostEqual(got[key], landed.get(key, value),
                                           delta=1e-5 * scales[key])

    def test_the_default_constants_play_as_the_programs_own(self):
        # The tuner reads them from evals/default.eval, and the program confirms them.
        evaluation.check_defaults(PROGRAM, self.tmp,
                                  evaluation.default_constants(list(evaluation.TUNABLE)))
        with self.assertRaisesRegex(TuneError, "do not play as the default ones"):
            evaluation.check_defaults(PROGRAM, self.tmp, {"empty": 271.0})


# Games of a validation: the candidate reaches 4096 in game 2 where the default stopped at
# 2048, and falls to 1024 in game 4.
DEFAULT_GAMES = [(2048, 1502), (2048, 1610), (4096, 2950), (2048, 1490)]
CANDIDATE_GAMES = [(2048, 1530), (4096, 2874), (4096, 2999), (1024, 801)]


class EvidenceTest(unittest.TestCase):
    def test_validation_lines(self):
        default = [GameResult(*game) for game in DEFAULT_GAMES]
        candidate = [GameResult(*game) for game in CANDIDATE_GAMES]
        lines = evidence.validation_lines(["--benchmark", "4", "--seed", "9", "--nodes", "20"],
                                          default, candidate)
        self.assertEqual("\n".join(lines) + "\n", """\
# Validated: --benchmark 4 --seed 9 --nodes 20
#   against the default constants on the same games; this file minus the default, with 95 %
#   intervals over the 4 pairs:
#   moves per game: +163.0 (95 % interval -1126.2 to +1452.2, Student's t with 3 df)
#   2048+ : 3/4 against 4/4, -25.0 points (-69.9 to +28.1, Newcombe paired)
#   4096+ : 2/4 against 1/4, +25.0 points (-12.8 to +53.6, Newcombe paired)
#   8192+ : 0/4 against 0/4, +0.0 points (-49.0 to +49.0, Newcombe paired)
#   16384+: 0/4 against 0/4, +0.0 points (-49.0 to +49.0, Newcombe paired)
#   32768+: 0/4 against 0/4, +0.0 points (-49.0 to +49.0, Newcombe paired)
""")

    def test_a_validation_goes_after_the_first_comments_and_replaces_one_on_the_same_games(self):
        block = ["# Validated ... --seed 9", "#   moves per game: +1.0"]
        again = ["# Validated ... --seed 9", "#   moves per game: +2.0"]
        other = ["# Validated ... --seed 10", "#   moves per game: +3.0"]
        made = ["# Tuned by tools/tune", "#   from the default constants"]
        cases = [(["empty 300"], block, block + ["empty 300"]),
                 (made + ["", "empty 300"], block, made + block + ["", "empty 300"]),
                 (made + block + ["empty 300"], again, made + again + ["empty 300"]),
                 (made + block + ["empty 300"], other, made + block + other + ["empty 300"]),
                 (made + block + other + ["empty 300"], again,
                  made + other + again + ["empty 300"])]
        for lines, new, expected in cases:
            with self.subTest(lines=lines, new=new):
                self.assertEqual(evidence.with_validation(lines, new), expected)

    def test_progress_line(self):
        cases = [(("step 1/3, 0/8 of its games", 0, 24, 5, 0),
                  "tune: step 1/3, 0/8 of its games; 0/24 games done, 0:00:05 elapsed, ETA ?"),
                 (("validation", 300, 400, 3600, 100),
                  "tune: validation; 300/400 games done, 1:00:00 elapsed, ETA 1:00:00")]
        for arguments, line in cases:
            with self.subTest(line):
                self.assertEqual(play.progress_text(*arguments), line)


class TuningTest(unittest.TestCase):
    def setUp(self):
        require_tools(self)
        self.tmp = tempfile.mkdtemp(prefix="tune test ")  # a space tests the quoting
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.program = stand_in(os.path.join(self.tmp, "bin"))

    def test_a_stopped_tuning_resumes_to_the_same_constants_losing_and_replaying_no_game(self):
        whole = os.path.join(self.tmp, "whole")
        run_tune("run", *TUNING, "--dir", whole, "--program", self.program)
        state = json.loads(read_text(os.path.join(whole, "tune.json")))
        self.assertEqual(len(state["done"]), 3)
        # The player that wants empty cells outplays the one that fills the board, and every
        # step moves toward the candidate that moved more.
        first = state["done"][0]
        wants_empty = "plus" if first["plus"]["empty"] > first["minus"]["empty"] else "minus"
        self.assertGreater(first["moves_" + wants_empty],
                           first["moves_" + ("minus" if wants_empty == "plus" else "plus")])
        self.assertEqual(first["theta"], {"empty": 270.0 + 100000.0})
        before = state["start"]
        for entry in state["done"]:
            toward = (entry["plus"]["empty"] - entry["minus"]["empty"]) * (
                entry["moves_plus"] - entry["moves_minus"])
            self.assertGreaterEqual((entry["theta"]["empty"] - before["empty"]) * toward, 0)
            before = entry["theta"]

        # The same tuning, stopped in step 2 when its plus run is complete and its minus run
        # has played games 1 and 2 (games 3 and 4 are held): by a Ctrl-C at the terminal, and
        # by a kill of a tuner that a script started in the background, where the shell has
        # it (and so its farms) ignore SIGINT.
        seeds = game_seeds(4, spsa.draw_seed(5, 2))
        step3 = game_seeds(4, spsa.draw_seed(5, 3))
        for way in ("ctrl-c", "kill in the background"):
            with self.subTest(way=way):
                self.stop_and_resume(way, whole, state, seeds, step3)
        self.assertEqual(sorted(os.listdir(os.path.join(whole, "candidates"))),
                         ["step-0002.eval", "step-0003.eval"])
        # The candidate's evidence: how it was made, then its constants.
        self.assertEqual(read_text(os.path.join(whole, "candidates", "step-0002.eval")), f"""\
# Tuned by tools/tune (SPSA on the mean moves per game): the constants after step 2 of 3, from the
#   default constants; step scales: empty 100000.
# Games: 16 in 2 steps, each step's two candidates on the same 4 games; --nodes 20, 2s only; the
#   steps' seeds are drawn from the tuning's seed 5 (tune.json).
# Made by: tools/tune run --keys empty --scale=empty=100000 --steps 3 --games 4 --nodes 20 --seed 5
#   --rate 4
empty {evaluation.value_text(state['done'][1]['theta']['empty'])}
""")

    def stop_and_resume(self, way, whole, state, seeds, step3):
        stopped = os.path.join(self.tmp, "stopped " + way)
        log = os.path.join(self.tmp, f"played {way}.log")
        env = dict(os.environ, TUNE_LOG=log,
                   TUNE_HOLD=f"minus.eval:{seeds[2]},minus.eval:{seeds[3]}")
        tuner = subprocess.Popen([TUNE, "run", *TUNING, "--dir", stopped, "--program",
                                  self.program], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                 start_new_session=True, text=True,
                                 preexec_fn=None if way == "ctrl-c" else ignore_sigint)
        step = os.path.join(stopped, "steps", "0002")
        wait_for([os.path.join(step, "plus", "games", f"game-000{g}.jsonl") for g in range(1, 5)]
                 + [os.path.join(step, "minus", "games", f"game-000{g}.jsonl") for g in (1, 2)])
        if way == "ctrl-c":
            os.killpg(tuner.pid, signal.SIGINT)
        else:
            tuner.send_signal(signal.SIGTERM)
        said = tuner.communicate(timeout=HANG)[1]
        self.assertEqual(tuner.returncode, 1, said)
        self.assertIn("tune: stopped; every complete game is kept; continue with: tools/tune "
                      f"resume {shlex.quote(stopped)}\n", said)
        played_before = logged(log)
        os.remove(log)
        resumed = run_tune("resume", stopped, env=dict(os.environ, TUNE_LOG=log))

        # The second session played games 3 and 4 of step 2's minus run, then step 3.
        self.assertEqual(sorted(logged(log)), sorted(
            [("0002/minus.eval", seeds[2]), ("0002/minus.eval", seeds[3])]
            + [(f"0003/{side}.eval", seed) for side in ("plus", "minus") for seed in step3]))
        # No game complete before the stop was played again, and none was lost: the
        # tuning is the uninterrupted one.
        self.assertEqual(len(played_before), 4 * 2 + 4 + 4)
        resumed_state = json.loads(read_text(os.path.join(stopped, "tune.json")))
        self.assertEqual(resumed_state["done"], state["done"])
        self.assertEqual(len(resumed_state["sessions"]), 2)
        for name in ("step-0002.eval", "step-0003.eval"):
            self.assertEqual(read_text(os.path.join(stopped, "candidates", name)),
                             read_text(os.path.join(whole, "candidates", name)))
        self.assertEqual(resumed.stdout, read_text(os.path.join(whole, "candidates",
                                                                "step-0003.eval")))

    def test_validate_writes_the_paired_difference_into_the_file(self):
        path = os.path.join(self.tmp, "wants empty.eval")
        with open(path, "w", encoding="utf-8") as f:
            f.write("# By hand.\nempty 2700\n")
        folder = os.path.join(self.tmp, "validation")
        command = ["validate", path, "--games", "4", "--seed", "9", "--nodes", "20", "--p2",
                   "0.9", "--dir", folder, "--program", self.program]
        shown = run_tune(*command).stdout
        runs = [os.path.join(folder, side) for side in ("default", "candidate")]
        configs = [load_config(run) for run in runs]
        # Both played the same games, with the file's constants against none.
        self.assertEqual([c["eval"] for c in configs], [None, os.path.join(folder,
                                                                           "candidate.eval")])
        self.assertEqual(read_text(configs[1]["eval"]), "empty 2700\n")
        self.assertEqual(*(read_text(os.path.join(run, "seeds.tsv")) for run in runs))
        lines = read_text(path).split("\n")
        self.assertEqual(lines[0], "# By hand.")
        self.assertEqual(lines[1], "# Validated: --benchmark 4 --seed 9 --nodes 20 --p2 0.9")
        self.assertEqual(lines[-3:], ["#   32768+: 0/4 against 0/4, +0.0 points (-49.0 to +49.0, "
                                      "Newcombe paired)", "empty 2700", ""])
        # The farm's comparison of the two runs, then the evidence.
        self.assertTrue(shown.startswith(f"A: {runs[0]}\nB: {runs[1]} (--eval candidate.eval)"),
                        shown)
        self.assertTrue(shown.endswith("\n".join(lines[1:-2]) + "\n"), shown)

        # Again: no game is played, and the evidence is not repeated.
        log = os.path.join(self.tmp, "played.log")
        run_tune(*command, env=dict(os.environ, TUNE_LOG=log))
        self.assertEqual(logged(log), [])
        self.assertEqual(read_text(path).split("\n"), lines)
        # Other games in the same folder are refused.
        refused = run_tune(*command, "--games", "5", check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("games is 5 in the command line and 4 in", refused.stderr)

    def test_arguments_the_tuner_or_the_program_refuses(self):
        bad = os.path.join(self.tmp, "bad.eval")
        with open(bad, "w", encoding="utf-8") as f:
            f.write("empty 300\nmonotonicity_power 7\n")
        refused = os.path.join(self.tmp, "refused")
        missing = os.path.join(self.tmp, "missing.eval")
        # (options, what stderr says): the tuner's own refusals, then the program's.
        cases = [("--keys base", "--keys: 'base' is not a constant to tune: it cancels out of "
                                 "every comparison the search makes"),
                 ("--keys empty,sizes", "--keys: 'sizes' is not a constant to tune; the keys: "
                                        "empty, merges, monotonicity, monotonicity_power, size, "
                                        "size_exponent, trapped"),
                 ("--keys empty,empty", "--keys: a key is named twice"),
                 ("--keys empty --scale size=2", "--scale size=2: give KEY=S, KEY a tuned key"),
                 ("--scale empty=0", "--scale empty=0: give KEY=S"),
                 ("--steps 0", "--steps must be a whole number from 1"),
                 ("--games 0", "--games must be a whole number from 1"),
                 ("--rate -1", "--rate must be a number above 0"),
                 ("--seed -1", "the seed must be an unsigned 64-bit number"),
                 ("--p2 1.5", "the program refuses the options --p2 1.5 --nodes 20000 --eval "),
                 ("--nodes 4M", "the program refuses the options --nodes 4M --eval "),
                 (f"--start {shlex.quote(missing)}", f"--eval {missing}: cannot read it"),
                 (f"--start {shlex.quote(bad)}", f"--eval {bad}:2: monotonicity_power must be a "
                                                 "number from 1 to 6, found '7'")]
        for options, message in cases:
            with self.subTest(options):
                result = run_tune("run", *shlex.split(options), "--dir", refused, "--program",
                                  self.program, check=False)
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(refused))
        # A start file's other constants stay as they are.
        start = os.path.join(self.tmp, "start.eval")
        with open(start, "w", encoding="utf-8") as f:
            f.write("# A start.\nbase 100000\nempty 300\n")
        run_tune("run", *TUNING, "--steps", "1", "--games", "1", "--start", start, "--dir",
                 refused, "--program", self.program)
        candidate = read_text(os.path.join(refused, "candidates", "step-0001.eval"))
        comments = " ".join(line.lstrip("# ") for line in candidate.split("\n")
                            if line.startswith("#"))
        self.assertIn(f" from the file {start}; step scales: empty 100000. ", comments)
        self.assertIn(f" --start {shlex.quote(start)} ", comments)
        self.assertTrue(candidate.endswith("\nbase 100000\nempty 100300\n"), candidate)

        # Folders that hold no tuning, or one already, and a file that is not there.
        program = ["--program", self.program]
        cases = [(["run", "--dir", refused, *program],
                  f"{refused} already holds a tuning; continue with: tools/tune resume "
                  f"{shlex.quote(refused)}"),
                 (["resume", self.tmp], f"{self.tmp} is not a tuning folder (no tune.json)"),
                 (["validate", missing, *program], f"{missing}: no such file"),
                 (["validate", bad, *program], f"--eval {bad}:2: monotonicity_power must be a "
                                               "number from 1 to 6, found '7'")]
        for args, message in cases:
            with self.subTest(args):
                result = run_tune(*args, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)

if __name__ == "__main__":
    unittest.main()
