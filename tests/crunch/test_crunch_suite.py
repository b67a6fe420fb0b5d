"""tools/crunch-suite on the built program (TESSMARIN_PROGRAM, which CTest sets): positions
taken from a record, trials that are the program's own games whatever --jobs, a results file
that resumes and refuses other positions and options, the paired comparison and what it
refuses, and the one-line errors."""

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
P|1|2048|1024,512,256,128,4,8,64,32,0,2,4,2,0,0,0,2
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
        os.makedirs(self.path("kept"))
        self.kept = self.path(os.path.join("kept", "positions.txt"))  # a copy left as it is
        for path in (self.positions, self.kept):
            with open(path, "w", encoding="utf-8") as f:
                f.write(POSITIONS)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def run_trials(self, results, trials, *options, jobs=2, positions=None, check=True):
        return suite("run", positions or self.positions, "--trials", str(trials), "--results",
                     results, "--jobs", str(jobs), "--program", PROGRAM, "--", *options,
                     check=check)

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

    def test_trials_are_games_of_the_program_whatever_the_jobs(self):
        first, again = self.path("a.jsonl"), self.path("b.jsonl")
        report = self.run_trials(first, 2, "--nodes", "3000", jobs=1).stdout
        self.run_trials(again, 2, "--nodes", "3000", jobs=4)
        # Each trial is a game the program plays alone: the same whatever --jobs and the order.
        self.assertEqual(sorted(map(json.dumps, lines(first))),
                         sorted(map(json.dumps, lines(again))))
        header, *trials = lines(first)
        self.assertEqual(header["run"]["positions"], "positions.txt")
        self.assertEqual(sorted((t["game"], t["position"], t["name"]) for t in trials),
                         [(1, 1, "near 64"), (2, 2, "near 2048"), (3, 1, "near 64"),
                          (4, 2, "near 2048")])
        self.assertRegex(report, r"near 64 +2/2 ")
        self.assertRegex(report, r"all: \d+/4 reached their tile")

        # More trials play only the new ones; other options or positions are refused.
        self.run_trials(first, 3, "--nodes", "3000")
        self.assertEqual(len(lines(first)), 7)
        mixed = self.run_trials(first, 3, "--nodes", "3001", check=False)
        self.assertEqual(mixed.returncode, 1)
        self.assertIn("holds trials of other options", mixed.stderr)
        with open(self.positions, "a", encoding="utf-8") as f:
            f.write("= near 8\nP|1|8|4,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n")
        moved = self.run_trials(first, 3, "--nodes", "3000", check=False)
        self.assertIn("holds trials of other positions", moved.stderr)

        # The player's options compare; the games' rules must be the same.
        strong = self.path("strong.jsonl")
        self.run_trials(strong, 2, "--nodes", "3000", "--strong", positions=self.kept)
        compared = suite("compare", again, strong).stdout
        self.assertIn("B: --nodes 3000 --strong\n4 trials played by both", compared)
        self.assertIn("B - A: ", suite("compare", first, again).stdout)
        # A network is the player's too.
        netted = self.path("netted.jsonl")
        tiny = os.path.join(ROOT, "tests", "data", "tiny.ntn")
        self.run_trials(netted, 2, "--nodes", "3000", "--strong", "--net", tiny,
                        positions=self.kept)
        self.assertIn(f"B: --nodes 3000 --strong --net {tiny}\n4 trials played by both",
                      suite("compare", strong, netted).stdout)
        other = self.path("other.jsonl")
        self.run_trials(other, 1, "--nodes", "2000", positions=self.kept)
        refused = suite("compare", first, other, check=False)
        self.assertEqual((refused.returncode, refused.stdout), (1, ""))
        self.assertEqual(refused.stderr, f"crunch-suite: the trials are of different games: nodes "
                         f"is 3000 in {first} and 2000 in {other}\n")
        # At equal time the budgets may differ, the rules still may not.
        self.assertIn("B: --nodes 2000\n", suite("compare", first, other, "--equal-time").stdout)
        reseeded = self.path("reseeded.jsonl")
        suite("run", self.kept, "--trials", "1", "--results", reseeded, "--seed", "2",
              "--program", PROGRAM, "--", "--nodes", "2000")
        self.assertIn("seed is 1 in", suite("compare", first, reseeded, "--equal-time",
                                            check=False).stderr)

    def test_what_cannot_be_played_is_one_clear_line(self):
        results = self.path("r.jsonl")
        old = self.path("old.jsonl")
        with open(old, "w", encoding="utf-8") as f:
            f.write('{"positions": "x.txt", "seed": 1, "position": 0, "trial": 0}\n')
        cases = [
            (["run", self.positions, "--trials", "1", "--results", results, "--jobs", "0",
              "--program", PROGRAM], "--jobs must be at least 1"),
            (["run", self.positions, "--trials", "1", "--results", results, "--program",
              self.path("none")], f"{self.path('none')} is not an executable program (build it, "
             "or give --program)"),
            (["run", self.path("none.txt"), "--trials", "1", "--results", results, "--program",
              PROGRAM], f"{self.path('none.txt')}: no such positions file"),
            (["run", self.positions, "--trials", "1", "--results", results, "--program", PROGRAM,
              "--", "--hash", "8"], "the program refuses the run --hash 8: Error: Error { kind: "
             'InvalidInput, message: "--hash needs --strong" }'),
            (["run", self.positions, "--trials", "1", "--results", old, "--program", PROGRAM],
             f"{old} is not a results file of this crunch-suite (its trials were played another "
             "way): give a new one"),
            (["positions", results, "--before", "300,abc"],
             "--before needs numbers of moves separated by commas, found '300,abc'"),
        ]
        for args, message in cases:
            with self.subTest(message):
                failed = suite(*args, check=False)
                self.assertEqual((failed.returncode, failed.stderr),
                                 (1, f"crunch-suite: {message}\n"))
        shown = suite("run", "--help").stdout
        self.assertIn("(default: 1)", shown)
        self.assertIn("(default: one per core", shown)


if __name__ == "__main__":
    unittest.main()
