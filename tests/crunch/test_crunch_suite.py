"""tools/crunch-suite on the built program (TESSMARIN_PROGRAM, which CTest sets): positions
taken from a record, trials that replay the same under a budget in work, a results file that
resumes, and the paired comparison."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..")
SUITE = os.path.join(ROOT, "tools", "crunch-suite")
PROGRAM = (os.environ.get("TESSMARIN_PROGRAM")
           or os.path.join(ROOT, "build", "release", "tessmarin2048"))

# Two positions a few moves from their tile: 64 from two 32s side by side, and 2048 from a
# chain that needs a little play.
POSITIONS = """# two positions
= near 64
P|1|64|32,32,0,0,0,2,0,0,0,0,0,0,0,0,0,0
= near 2048
P|0.9|2048|1024,512,256,128,4,8,64,32,0,2,4,2,0,0,0,2
"""


def suite(*args, check=True):
    done = subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True,
                          timeout=600)
    if check and done.returncode != 0:
        raise AssertionError(f"crunch-suite {' '.join(args)} failed: {done.stderr}")
    return done


def lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


class CrunchSuiteTest(unittest.TestCase):
    def setUp(self):
        if not os.access(PROGRAM, os.X_OK):
            self.fail(f"no built program at {PROGRAM}: build it (cmake --workflow --preset "
                      "release) or set TESSMARIN_PROGRAM")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.positions = self.path("positions.txt")
        with open(self.positions, "w", encoding="utf-8") as f:
            f.write(POSITIONS)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def run_trials(self, results, trials, *options, check=True):
        return suite("run", self.positions, "--trials", str(trials), "--results", results,
                     "--jobs", "2", "--program", PROGRAM, "--", *options, check=check)

    def test_positions_are_the_boards_before_the_end_of_lost_games(self):
        record = self.path("games.jsonl")
        subprocess.run([PROGRAM, "--benchmark", "2", "--seed", "5", "--nodes", "300", "--record",
                        record, "--record-moves"], check=True, capture_output=True, timeout=120)
        out = self.path("from-games.txt")
        suite("positions", record, "--before", "10,100000", "--out", out)
        moves = {}
        for value in lines(record):
            if value["type"] == "move":
                moves.setdefault(value["game"], []).append(value["board"])
        with open(out, encoding="utf-8") as f:
            text = f.read().splitlines()
        # Both games ended with a full board of more than 0.9 of twice their largest tile;
        # neither is 100000 moves long.
        wanted = [board for game in sorted(moves) for board in [moves[game][-10]]]
        found = [[int(t) for t in line.split("|")[3].split(",")] for line in text
                 if line.startswith("P|")]
        self.assertEqual(found, wanted)
        targets = [int(line.split("|")[2]) for line in text if line.startswith("P|")]
        self.assertEqual(targets, [2 * max(board) for board in wanted])

    def test_trials_replay_resume_and_compare(self):
        first, again = self.path("a.jsonl"), self.path("b.jsonl")
        report = self.run_trials(first, 2, "--nodes", "20000").stdout
        self.run_trials(again, 2, "--nodes", "20000")
        # A budget in work: the same trials move for move, whatever the machine's load.
        key = lambda v: (v["position"], v["trial"])  # noqa: E731
        self.assertEqual(sorted(lines(first), key=key), sorted(lines(again), key=key))
        self.assertIn("near 64", report)
        self.assertRegex(report, r"near 64 +2/2 ")
        self.assertRegex(report, r"all: \d+/4 reached their tile")

        # More trials play only the new ones; other options are refused, not mixed in.
        self.run_trials(first, 3, "--nodes", "20000")
        self.assertEqual(len(lines(first)), 6)
        mixed = self.run_trials(first, 3, "--nodes", "30000", check=False)
        self.assertEqual(mixed.returncode, 1)
        self.assertIn("holds trials of other options", mixed.stderr)

        compared = suite("compare", first, again).stdout
        self.assertIn("4 trials played by both", compared)
        self.assertIn("B - A: +0.0 points", compared)

    def test_a_program_that_does_not_start_is_a_clear_error(self):
        failed = self.run_trials(self.path("c.jsonl"), 1, "--hash", "8", check=False)
        self.assertEqual(failed.returncode, 1)
        self.assertIn("crunch-suite: the program did not start", failed.stderr)


if __name__ == "__main__":
    unittest.main()
