"""tools/plot-learning-curve on curve files as tessmarin2048-train writes them: a point written
twice (a run resumed from before it) counts once, with its later line, and the PNG is drawn."""

import json
import os
import subprocess
import sys
import tempfile
import types
import unittest

ROOT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "tools", "plot-learning-curve")


def load_tool():
    # The tool is a script without a .py name: its source run as a module.
    module = types.ModuleType("plot_learning_curve")
    module.__file__ = TOOL
    with open(TOOL, encoding="utf-8") as f:
        exec(compile(f.read(), TOOL, "exec"), module.__dict__)
    return module


def point(games, reached_2048, score):
    return {"type": "point", "schema": 1, "games": games, "moves": games * 100, "seconds": 1.0,
            "eval_games": 10, "eval_seed": 2048, "p2": 0.9,
            "reached": {"2048": reached_2048, "4096": 0, "8192": 0, "16384": 0, "32768": 0},
            "mean_score": score, "mean_moves": 100.0, "best_score": score}


class PlotLearningCurve(unittest.TestCase):
    def setUp(self):
        self.tool = load_tool()
        self.dir = tempfile.TemporaryDirectory()
        self.run = os.path.join(self.dir.name, "run-a")
        os.mkdir(self.run)
        lines = [point(0, 0, 3000.0), point(100, 2, 9000.0), point(200, 5, 20000.0),
                 point(100, 3, 9500.0)]
        with open(os.path.join(self.run, "curve.jsonl"), "w", encoding="utf-8") as f:
            f.write("".join(json.dumps(p) + "\n" for p in lines))

    def tearDown(self):
        self.dir.cleanup()

    def test_a_point_written_twice_counts_once_with_its_later_line(self):
        points = self.tool.read_curve(os.path.join(self.run, "curve.jsonl"))
        self.assertEqual([p["games"] for p in points], [0, 100, 200])
        self.assertEqual(points[1]["reached"]["2048"], 3)

    def test_games_read_as_thousands_and_millions(self):
        self.assertEqual([self.tool.games_label(v) for v in (0, 500, 250000, 1500000)],
                         ["0", "500", "250k", "1.5M"])

    def test_draws_the_png_of_a_run_folder_and_a_curve_file(self):
        # Run as a user runs it, by its own interpreter (which has Debian's matplotlib even
        # where another python3 comes first on the PATH).
        out = os.path.join(self.dir.name, "curve.png")
        done = subprocess.run([TOOL, self.run, os.path.join(self.run, "curve.jsonl"), "--out", out],
                              capture_output=True, text=True, timeout=120)
        if "matplotlib is not installed" in done.stderr:
            self.skipTest("matplotlib is not installed")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    sys.exit(unittest.main())
