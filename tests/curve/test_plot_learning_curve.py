"""tools/plot-learning-curve on curve files as tessmarin2048-train writes them: a point written
twice (a run resumed from before it) counts once, with its later line, and the PNG is drawn."""

import importlib.machinery
import importlib.util
import json
import os
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "tools", "plot-learning-curve")


def load_tool():
    loader = importlib.machinery.SourceFileLoader("plot_learning_curve", TOOL)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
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
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("matplotlib is not installed")
        out = os.path.join(self.dir.name, "curve.png")
        self.assertEqual(self.tool.main([self.run, os.path.join(self.run, "curve.jsonl"),
                                         "--out", out]), 0)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    sys.exit(unittest.main())
