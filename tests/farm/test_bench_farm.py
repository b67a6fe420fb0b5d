"""Tests of tools/bench-farm: seed arithmetic, merging, resuming and the picture.

Most tests drive the farm with fake_program.py, which writes the benchmark's
format with made-up games, so that a run takes seconds. The test against the
built solver runs when TESSMARIN_PROGRAM names it (CTest sets it).
"""

import importlib
import json
import os
import pkgutil
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "tools"))
FARM = os.path.join(TOOLS, "bench-farm")
FAKE = os.path.join(HERE, "fake_program.py")


def load_farm():
    """The modules of the package bench_farm (tools/bench_farm/) as one namespace of their
    public names, so that a test names a function without the module that holds it."""
    if TOOLS not in sys.path:
        sys.path.insert(0, TOOLS)
    package = importlib.import_module("bench_farm")
    names = {}
    for info in pkgutil.iter_modules(package.__path__):
        module = importlib.import_module(f"bench_farm.{info.name}")
        names.update((name, value) for name, value in vars(module).items()
                     if not name.startswith("_"))
    return types.SimpleNamespace(**names)


farm = load_farm()


def require_parallel(test):
    if shutil.which("parallel") is None:
        test.fail("GNU parallel is missing: install the Debian package 'parallel'")


def run_farm(*args, env=None, check=True):
    result = subprocess.run([FARM, *args], capture_output=True, text=True, env=env, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"bench-farm {' '.join(args)} failed:\n{result.stderr}")
    return result


def without_timing(report):
    """The report's lines with every figure that depends on timing blanked out."""
    lines = []
    for line in report.split("\n"):
        if line.startswith("  Ván "):
            continue
        line = re.sub(r"Depth TB:? [\d.]+", "Depth TB ?", line)
        line = re.sub(r"Solve( TB:)? [\d.]+", "Solve ?", line)
        line = re.sub(r"Thời gian: [\d.]+s", "Thời gian: ?", line)
        lines.append(line)
    return lines


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def game_lines(report):
    return [line for line in report.split("\n") if line.startswith("Ván ")]


def write_run(run_dir, games, seed=1, budget_ms=25, **options):
    """A complete run folder written by hand: farm.json with `options` and one game
    file per (largest tile, moves) of `games`, as a run with --budget `budget_ms`
    leaves them."""
    os.makedirs(os.path.join(run_dir, "games"))
    config = {"program": FAKE, "games": len(games), "seed": seed, "budget_ms": budget_ms,
              "fast_auto": False, "sessions": [], **options}
    with open(os.path.join(run_dir, "farm.json"), "w", encoding="utf-8") as f:
        json.dump(config, f)
    labels = ("2048+ ", "4096+ ", "8192+ ", "16384+", "32768+")
    for game, (tile, moves) in enumerate(games, start=1):
        reached = [int(tile >= 2 ** rank) for rank in range(11, 16)]
        text = ("Tessmarin2048 Phase 1 Benchmark\n"
                f"Games: 1 | Spawn: 2 only (100%) | Budget: {budget_ms} ms\n"
                f"Ván 1/1 | Max {tile:>5} | Moves {moves:>5} | Depth TB 5.00 | "
                f"Solve 20.0 ms/nước | 4096+ {reached[1]}/1 ({reached[1] * 100:.1f}%)\n"
                "\nKẾT QUẢ\n"
                + "".join(f"{label}: {r}/1 = {r * 100:.1f}%\n" for label, r in zip(labels, reached))
                + f"Moves TB: {moves}.0\nDepth TB: 5.00\nSolve TB: 20.0 ms/nước\n"
                "Thời gian: 1.0s\n")
        with open(os.path.join(run_dir, "games", f"game-{game:04d}.txt"), "w",
                  encoding="utf-8") as f:
            f.write(text)
    return run_dir


def read_terminal(leader):
    """Everything written to a pseudo-terminal until its last writer closes it."""
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal closed with the last writer
            break
        if not chunk:
            break
        seen += chunk
    return seen


def run_on_terminal(*args):
    """bench-farm's standard output and exit status with standard output on a terminal."""
    import pty
    leader, follower = pty.openpty()
    try:
        with subprocess.Popen([FARM, *args], stdout=follower, stderr=subprocess.DEVNULL) as child:
            os.close(follower)
            seen = read_terminal(leader)
            status = child.wait(timeout=60)
    finally:
        os.close(leader)
    return seen.decode().replace("\r\n", "\n"), status


class SeedTest(unittest.TestCase):
    def test_single_game_run_starts_the_long_runs_generator(self):
        gamma, mask = farm.SEED_GAMMA, farm.MASK
        for seed in (0, 1, 1_700_000_000, mask, mask - gamma, 0x61C8864680B583EB):
            for game in (1, 2, 3, 1000):
                with self.subTest(seed=seed, game=game):
                    single = farm.game_seed(seed, game)
                    self.assertLessEqual(single, mask)
                    self.assertEqual(farm.generator_state(single, 1),
                                     farm.generator_state(seed, game))

    def test_wrap_around_and_zero_state(self):
        gamma, mask = farm.SEED_GAMMA, farm.MASK
        self.assertEqual(farm.game_seed(mask, 2), gamma - 1)
        self.assertEqual(farm.game_seed(5, 1), 5)
        # This seed makes game 1's sum wrap to exactly 0, which becomes SEED_GAMMA,
        # as game 1 of seed 0 starts.
        self.assertEqual(farm.generator_state(0x61C8864680B583EB, 1), gamma)
        self.assertEqual(farm.generator_state(0, 1), gamma)


class ReportTest(unittest.TestCase):
    def record(self, tile, moves, depth="5.00", solve="20.0"):
        return farm.GameRecord(tile, moves, depth, solve)

    def test_result_block_rounding_and_guards(self):
        block = farm.result_block(
            [self.record(2048, 100), self.record(1024, 101), self.record(512, 101)], 3.25)
        self.assertIn("2048+ : 1/3 = 33.3%\n4096+ : 0/3 = 0.0%\n", block)
        self.assertIn("Moves TB: 100.7\nDepth TB: 5.00\nSolve TB: 20.0 ms/nước\n"
                      "Thời gian: 3.2s\n", block)
        empty = farm.result_block([], 0.0)
        self.assertEqual(empty, "\nKẾT QUẢ\n2048+ : 0/0 = 0.0%\n4096+ : 0/0 = 0.0%\n"
                                "8192+ : 0/0 = 0.0%\n16384+: 0/0 = 0.0%\n32768+: 0/0 = 0.0%\n"
                                "Moves TB: 0.0\nDepth TB: 0.00\n"
                                "Solve TB: 0.0 ms/nước\nThời gian: 0.0s\n")

    def test_averages_weigh_games_by_their_moves(self):
        block = farm.result_block([self.record(256, 100, "3.00", "10.0"),
                                   self.record(256, 300, "7.00", "50.0")], 1)
        self.assertIn("Depth TB: 6.00\nSolve TB: 40.0 ms/nước\n", block)

    def test_incomplete_game_reports_are_refused(self):
        text = subprocess.run(
            [sys.executable, FAKE, "--benchmark", "1", "--seed", "3", "--fast-auto"],
            capture_output=True, text=True, check=True).stdout
        label = "AUTO FAST (10-60 ms)"
        record = farm.parse_game_report(text, label)
        self.assertEqual(text.split("\n")[-13][:9], "Ván 1/1 |")
        self.assertIn(f"Max {record.max_tile:>5} | Moves {record.moves:>5}", text)
        cut_at_result = text[:text.index("\nKẾT QUẢ")] + "\n"
        cases = {
            "no result block": cut_at_result,
            "cut inside the last line": text[:-3],
            "another budget": text.replace(label, "50 ms"),
            "two games": text.replace("Games: 1 ", "Games: 2 "),
            "result block of another game": text.replace("Moves TB: ", "Moves TB: 1"),
            "tiles of 4 in a run without --p2": text.replace("2 only (100%)", "2 90% / 4 10%"),
        }
        for name, broken in cases.items():
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    farm.parse_game_report(broken, label)
        mixed = text.replace("2 only (100%)", "2 90% / 4 10%")
        self.assertEqual(farm.parse_game_report(mixed, label, mixed_spawn=True).spawn,
                         "2 90% / 4 10%")

    def test_a_games_threads_line_must_be_the_runs(self):
        text = subprocess.run(
            [sys.executable, FAKE, "--benchmark", "1", "--seed", "3", "--budget", "5",
             "--threads", "2"], capture_output=True, text=True, check=True).stdout
        self.assertEqual(text.split("\n")[2], "Threads: 2")
        plain = text.replace("Threads: 2\n", "")
        cases = [  # (report, threads of the run's searches, accepted)
            (text, 2, True),
            (plain, 1, True),
            (plain, 2, False),
            (text, 1, False),
            (text.replace("Threads: 2", "Threads: 4"), 2, False),
            (text.replace("Threads: 2", "Threads: 1"), 1, False),
            (text.replace("Threads: 2", "Threads: 02"), 2, False),
        ]
        for report, threads, accepted in cases:
            with self.subTest(header=report.split("\n")[2], threads=threads):
                if accepted:
                    self.assertEqual(farm.parse_game_report(report, "5 ms", threads=threads).moves,
                                     farm.parse_game_report(plain, "5 ms").moves)
                else:
                    self.assertRaises(ValueError, farm.parse_game_report, report, "5 ms",
                                      threads=threads)
        with self.assertRaisesRegex(ValueError, "its searches used 4 threads, this run's use 2"):
            farm.parse_game_report(text.replace("Threads: 2", "Threads: 4"), "5 ms", threads=2)

    def test_with_threads_each_machine_plays_one_game_per_threads_cores(self):
        require_parallel(self)
        # (cores of the machine, threads of a search, games at once); parallel rounds up.
        cases = [(1, 1, 1), (3, 1, 3), (1, 2, 1), (2, 2, 1), (3, 2, 2), (4, 2, 2), (2, 3, 1),
                 (3, 3, 1), (7, 3, 3), (2, 8, 1), (8, 8, 1), (9, 8, 2), (1, 256, 1), (256, 256, 1)]
        for cores, threads, games in cases:
            with self.subTest(cores=cores, threads=threads):
                # An "N/" login gives the machine N cores, as for a machine of a login file.
                shown = subprocess.run(
                    ["parallel", "--will-cite", "--sshlogin", f"{cores}/:",
                     *farm.jobs_option({"threads": threads}, None), "--progress", "true", ":::",
                     "1"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                    timeout=60).stderr
                # parallel's table: "1:local / CORES / MAX JOBS".
                table = re.search(r"^\d+:local / (\d+) / (\d+)$", shown.replace("\r", "\n"),
                                  re.MULTILINE)
                self.assertIsNotNone(table, shown)
                self.assertEqual((int(table.group(1)), int(table.group(2))), (cores, games))
        self.assertEqual(farm.jobs_option({"threads": 3}, "5"), ["--jobs", "5"])
        self.assertEqual(farm.jobs_option({}, None), [])

    def test_progress_line(self):
        cases = [
            ((0, 8, {}, 5, 0), "bench-farm: 0/8 games done, 0:00:05 elapsed, ETA ?"),
            ((5, 8, {"here": 1, "big-box": 2}, 3600, 3),
             "bench-farm: 5/8 games done (here 1, big-box 2), 1:00:00 elapsed, ETA 1:00:00"),
            ((8, 8, {"here": 8}, 59.9, 8),
             "bench-farm: 8/8 games done (here 8), 0:00:59 elapsed, ETA 0:00:00"),
        ]
        for arguments, line in cases:
            with self.subTest(line):
                self.assertEqual(farm.progress_text(*arguments), line)
        self.assertEqual(farm.game_list([1, 2, 3, 5, 7, 8]), "1-3, 5, 7-8")
        self.assertEqual(farm.host_name("ssh -F /x/ssh_config bench@big-box"), "bench@big-box")


class FarmRunTest(unittest.TestCase):
    def setUp(self):
        require_parallel(self)
        self.tmp = tempfile.mkdtemp(prefix="bench farm test ")  # a space tests the quoting
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_a_budget_in_work_is_passed_on_and_named_in_the_merged_header(self):
        run_dir = os.path.join(self.tmp, "work")
        merged = run_farm("run", "2", "--seed", "5", "--nodes", "500", "--depth", "4",
                          "--dir", run_dir, "--program", FAKE).stdout
        work = "Work budget: 500 nodes, depth 4 a move, no time limit"
        self.assertEqual(merged.split("\n")[2], work)
        game = read_text(os.path.join(run_dir, "games", farm.game_file_name(1, 2)))
        with self.assertRaisesRegex(ValueError, "its budget in work is not this run's"):
            farm.parse_game_report(game.replace("depth 4", "depth 5"), "AUTO FULL",
                                   work=work + "\n")
        self.assertRaises(ValueError, farm.parse_game_report, game, "AUTO FULL")
        for bad in (["--nodes", "0"], ["--depth", "2"], ["--depth", "11"]):
            with self.subTest(bad=bad):
                failed = run_farm("run", "1", *bad, "--dir", os.path.join(self.tmp, "bad"),
                                  "--program", FAKE, check=False)
                self.assertEqual(failed.returncode, 1)
                self.assertIn(bad[0], failed.stderr)

    def test_farmed_games_are_the_games_of_one_long_run(self):
        seed, games = 0x61C8864680B583EB, 7
        run_dir = os.path.join(self.tmp, "run")
        merged = run_farm("run", str(games), "--seed", str(seed), "--budget", "25",
                          "--dir", run_dir, "--program", FAKE, "--jobs", "2").stdout
        long_run = subprocess.run(
            [FAKE, "--benchmark", str(games), "--seed", str(seed), "--budget", "25"],
            capture_output=True, text=True, check=True).stdout

        self.assertEqual(merged, read_text(os.path.join(run_dir, "report.txt")))
        self.assertTrue(merged.endswith(f"s\n\nSeed: {seed}\n"))
        self.assertEqual(without_timing(merged)[:-3], without_timing(long_run)[:-1])
        # The games' own averages are exact, and so are they in the merged lines.
        self.assertEqual(game_lines(merged), game_lines(long_run))
        # Every merged line carries its game's file, renumbered.
        for game, line in enumerate(game_lines(merged), start=1):
            name = farm.game_file_name(game, games)
            single = read_text(os.path.join(run_dir, "games", name))
            own = game_lines(single)[0]
            self.assertEqual(line.split(" | ")[1:5], own.split(" | ")[1:5])
        depth = re.search(r"Depth TB: ([\d.]+)", long_run).group(1)
        self.assertAlmostEqual(float(re.search(r"Depth TB: ([\d.]+)", merged).group(1)),
                               float(depth), delta=0.011)

    def test_resume_after_a_kill_plays_only_the_missing_games(self):
        games, seed = 6, 12345
        run_dir = os.path.join(self.tmp, "run")
        log = os.path.join(self.tmp, "played.log")
        env = dict(os.environ, FAKE_SLEEP="1.5", FAKE_LOG=log)
        first = subprocess.Popen([FARM, "run", str(games), "--seed", str(seed), "--dir", run_dir,
                                  "--program", FAKE, "--jobs", "2", "--threads", "2"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                 start_new_session=True)
        done_dir = os.path.join(run_dir, "games")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if (os.path.isdir(done_dir)
                    and sum(n.endswith(".txt") for n in os.listdir(done_dir)) >= 2):
                break
            time.sleep(0.05)
        os.killpg(first.pid, signal.SIGINT)  # Ctrl-C
        self.assertNotEqual(first.wait(timeout=30), 0)
        self.assertIn("resume", first.stderr.read().decode())
        first.stderr.close()

        finished = sorted(n for n in os.listdir(done_dir) if n.endswith(".txt"))
        self.assertGreaterEqual(len(finished), 2)
        self.assertLess(len(finished), games)
        # A report without its result block is played again too.
        broken = os.path.join(done_dir, finished[0])
        text = read_text(broken)
        with open(broken, "w", encoding="utf-8") as f:
            f.write(text[:text.index("\nKẾT QUẢ")])
        os.remove(log)

        merged = run_farm("resume", run_dir, "--jobs", "2",
                          env=dict(os.environ, FAKE_LOG=log)).stdout
        game_of_seed = {farm.game_seed(seed, g): g for g in range(1, games + 1)}
        with open(log, encoding="utf-8") as f:
            replayed = sorted(game_of_seed[int(line.split()[0])] for line in f)
        expected = [g for g in range(1, games + 1)
                    if farm.game_file_name(g, games) not in finished[1:]]
        self.assertEqual(replayed, expected)
        self.assertEqual([n for n in os.listdir(done_dir) if ".part." in n], [])

        # The games played again searched on the run's threads: the merge checked their headers.
        long_run = subprocess.run([FAKE, "--benchmark", str(games), "--seed", str(seed),
                                   "--threads", "2"],
                                  capture_output=True, text=True, check=True).stdout
        self.assertEqual(game_lines(merged), game_lines(long_run))
        self.assertEqual(without_timing(merged)[:-4], without_timing(long_run)[:-1])
        self.assertTrue(merged.endswith(f"\nSeed: {seed}\nThreads: 2\n"))
        seconds = float(re.search(r"Thời gian: ([\d.]+)s", merged).group(1))
        self.assertGreater(seconds, 1.5)  # both sessions' wall time

    def test_merge_of_an_incomplete_run_shows_a_partial_report_and_plot_draws_a_png(self):
        run_dir = os.path.join(self.tmp, "run")
        complete = run_farm("run", "3", "--seed", "9", "--fast-auto", "--dir", run_dir,
                            "--program", FAKE).stdout
        os.remove(os.path.join(run_dir, "report.txt"))
        os.remove(os.path.join(run_dir, "games", farm.game_file_name(2, 3)))
        partial = run_farm("merge", run_dir, check=False)
        self.assertEqual(partial.returncode, 1)
        self.assertIn("games not complete: 2;", partial.stderr)
        self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))
        lines = partial.stdout.split("\n")
        self.assertEqual(lines[0], "PARTIAL REPORT: 2 of 3 games complete (games 1, 3), "
                                   "report.txt not written")
        self.assertEqual(lines[2], "Games: 2 | Spawn: 2 only (100%) | Budget: AUTO FAST (10-60 ms)")
        played = game_lines(complete)
        self.assertEqual([line.split(" | ")[1:5] for line in game_lines(partial.stdout)],
                         [line.split(" | ")[1:5] for line in (played[0], played[2])])
        self.assertIn("\nKẾT QUẢ\n", partial.stdout)

        picture = os.path.join(self.tmp, "farm.png")
        drawn = run_farm("plot", run_dir, "--out", picture, check=False)
        if "matplotlib is not installed" in drawn.stderr:
            self.fail("matplotlib is missing: install the Debian package 'python3-matplotlib'")
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_options_given_to_the_program(self):
        run_dir = os.path.join(self.tmp, "p2")
        # Without --jobs, parallel plays one game per 3 cores.
        merged = run_farm("run", "2", "--seed", "5", "--budget", "0", "--p2", "0.9",
                          "--threads", "3", "--dir", run_dir, "--program", FAKE).stdout
        self.assertEqual(merged.split("\n")[1:3],
                         ["Games: 2 | Spawn: 2 90% / 4 10% | Budget: AUTO FULL", "Threads: 3"])
        self.assertTrue(merged.endswith("\nSeed: 5\nP2: 0.9\nThreads: 3\n"))
        config = farm.load_config(run_dir)
        command = farm.job_command(run_dir, config, remote=False)
        self.assertIn("--seed {2} --p2 0.9 --threads 3 --output", command)
        self.assertNotIn("--budget", command)
        del config["p2"], config["threads"]
        command = farm.job_command(run_dir, config, remote=False)
        self.assertNotIn("--p2", command)
        self.assertNotIn("--threads", command)

        refused = {"--p2 1.5": "from 0 to 1", "--p2 -0.1": "from 0 to 1",
                   "--p2 1e-1": "from 0 to 1", "--budget -1": "unsigned 64-bit number of ms",
                   "--threads 0": "from 1 to 256", "--threads 257": "from 1 to 256"}
        for options, message in refused.items():
            with self.subTest(options):
                result = run_farm("run", "1", *options.split(),
                                  "--dir", os.path.join(self.tmp, "refused"),
                                  "--program", FAKE, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "refused")))

    def test_progress_line_on_a_terminal_is_rewritten_in_place(self):
        import pty
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        env = dict(os.environ, FAKE_SLEEP="1.2")
        with subprocess.Popen([FARM, "run", "2", "--seed", "1",
                               "--dir", os.path.join(self.tmp, "tty"), "--program", FAKE,
                               "--jobs", "1"],
                              stdout=subprocess.DEVNULL, stderr=follower, env=env) as child:
            os.close(follower)
            seen = read_terminal(leader)
            self.assertEqual(child.wait(timeout=60), 0)
        text = seen.decode()
        self.assertIn("\rbench-farm: 1/2 games done (here 1), ", text)
        self.assertTrue(text.endswith("\rbench-farm: 2/2 games done (here 2), "
                                      + text.rsplit(", ", 2)[1] + ", ETA 0:00:00\x1b[K\r\n"),
                        repr(text[-200:]))


class IntervalTest(unittest.TestCase):
    def test_wilson_score_interval(self):
        # (reached, games, low, high): the known values, 0 % and 100 % included.
        cases = [(0, 16, 0.0, 0.193608), (8, 16, 0.279996, 0.720004),
                 (16, 16, 0.806392, 1.0), (12, 16, 0.505017, 0.898179),
                 (4, 16, 0.101821, 0.494983), (1, 1, 0.206549, 1.0)]
        for reached, games, low, high in cases:
            with self.subTest(f"{reached}/{games}"):
                interval = farm.wilson_interval(reached, games)
                self.assertAlmostEqual(interval[0], low, places=6)
                self.assertAlmostEqual(interval[1], high, places=6)

    def test_paired_difference_interval(self):
        # (both, A only, B only, neither, low, high) of B - A.
        cases = [
            # Every pair discordant for B: from 1 - sqrt(2) z^2 / (n + z^2) to 1.
            (0, 0, 16, 0, 0.726197, 1.0),
            # All concordant at 100 %: plus or minus z^2 / (n + z^2).
            (16, 0, 0, 0, -0.193608, 0.193608),
            # No correlation (6 * 1 = 2 * 3): Newcombe's interval for two independent
            # rates, 9/12 - 8/12.
            (6, 2, 3, 1, -0.259893, 0.402927),
        ]
        for both, a_only, b_only, neither, low, high in cases:
            with self.subTest(both=both, a_only=a_only, b_only=b_only, neither=neither):
                interval = farm.paired_difference_interval(both, a_only, b_only, neither)
                self.assertAlmostEqual(interval[0], low, places=6)
                self.assertAlmostEqual(interval[1], high, places=6)
        # With the same two rates (11/20 and 13/20), pairs that agree more narrow the
        # interval; A against B mirrors B against A.
        correlated = farm.paired_difference_interval(10, 1, 3, 6)
        loose = farm.paired_difference_interval(7, 4, 6, 3)
        self.assertLess(correlated[1] - correlated[0], loose[1] - loose[0])
        mirrored = farm.paired_difference_interval(10, 3, 1, 6)
        self.assertAlmostEqual(mirrored[0], -correlated[1], places=12)
        self.assertAlmostEqual(mirrored[1], -correlated[0], places=12)

    def test_students_t(self):
        # Two-sided 95 % points from the tables.
        for df, t in [(1, 12.7062), (2, 4.3027), (7, 2.3646), (15, 2.1314), (30, 2.0423),
                      (1000, 1.9623)]:
            with self.subTest(df=df):
                self.assertAlmostEqual(farm.t_quantile(df), t, places=4)
        mean, low, high = farm.mean_interval([3, 5, 10])
        self.assertEqual(mean, 6)
        self.assertAlmostEqual(high - mean, 4.3027 * 3.605551 / 3 ** 0.5, places=3)
        self.assertEqual(farm.mean_interval([4]), (4, None, None))


# Games of the runs A and B below: B reaches 16384 in games 3 and 6 where A stopped at 8192,
# 4096 in game 7 where A stopped at 2048, and falls to 8192 in game 8; game 1 differs in moves.
GAMES_A = [(16384, 14943), (16384, 14926), (8192, 7452), (32768, 22385), (16384, 14887),
           (8192, 4651), (2048, 1502), (16384, 14876)]
GAMES_B = [(16384, 14950), (16384, 14926), (16384, 14911), (32768, 22385), (16384, 14887),
           (16384, 14950), (4096, 2964), (8192, 7488)]


class RateSummaryTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench farm summary ")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_rate_intervals_follow_the_report_on_a_terminal_only(self):
        run_dir = write_run(os.path.join(self.tmp, "run"), GAMES_A * 2)
        piped = run_farm("merge", run_dir).stdout
        report = read_text(os.path.join(run_dir, "report.txt"))
        self.assertEqual(piped, report)
        self.assertTrue(report.endswith("\nSeed: 1\n"))
        shown, status = run_on_terminal("merge", run_dir)
        self.assertEqual(status, 0)
        self.assertEqual(shown, report + """
Rates with 95 % intervals (Wilson score):
2048+ : 16/16 = 100.0 % (80.6 % to 100.0 %)
4096+ : 14/16 =  87.5 % (64.0 % to 96.5 %)
8192+ : 14/16 =  87.5 % (64.0 % to 96.5 %)
16384+: 10/16 =  62.5 % (38.6 % to 81.5 %)
32768+:  2/16 =  12.5 % (3.5 % to 36.0 %)
""")
        self.assertEqual(read_text(os.path.join(run_dir, "report.txt")), report)
        self.assertEqual(read_text(os.path.join(run_dir, "rates.txt")), shown[len(report):])
        # A partial report is followed by the intervals of its complete games.
        os.remove(os.path.join(run_dir, "games", "game-0016.txt"))
        shown, status = run_on_terminal("merge", run_dir)
        self.assertEqual(status, 1)
        self.assertTrue(shown.startswith("PARTIAL REPORT: 15 of 16 games complete"), shown)
        self.assertTrue(shown.endswith("""
Seed: 1

Rates with 95 % intervals (Wilson score):
2048+ : 15/15 = 100.0 % (79.6 % to 100.0 %)
4096+ : 13/15 =  86.7 % (62.1 % to 96.3 %)
8192+ : 13/15 =  86.7 % (62.1 % to 96.3 %)
16384+:  9/15 =  60.0 % (35.7 % to 80.2 %)
32768+:  2/15 =  13.3 % (3.7 % to 37.9 %)
"""), shown)


class CompareTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench farm compare ")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_paired_differences_of_two_runs(self):
        run_a = write_run(os.path.join(self.tmp, "a"), GAMES_A)
        run_b = write_run(os.path.join(self.tmp, "b"), GAMES_B)
        shown = run_farm("compare", run_a, run_b).stdout
        self.assertEqual(shown, f"""A: {run_a}
B: {run_b}
8 games, seed 1, budget 25 ms

Games whose result differs: 5 of 8
game  A max  A moves  B max  B moves
   1  16384    14943  16384    14950
   3   8192     7452  16384    14911
   6   8192     4651  16384    14950
   7   2048     1502   4096     2964
   8  16384    14876   8192     7488

Rates, B - A in percentage points with 95 % intervals (Newcombe, paired):
tile      A    B  A only  B only   B - A
2048+   8/8  8/8       0       0    +0.0 (-32.4 to +32.4)
4096+   7/8  8/8       0       1   +12.5 (-21.5 to +47.1)
8192+   7/8  7/8       0       0    +0.0 (-24.3 to +24.3)
16384+  5/8  6/8       1       2   +12.5 (-26.1 to +46.7)
32768+  1/8  1/8       0       0    +0.0 (-24.3 to +24.3)

Moves, B - A per game: mean +1479.9 (95 % interval -2999.0 to +5958.7, t with 7 df)
""")
        same = run_farm("compare", run_a, run_a).stdout
        self.assertIn("\nGames whose result differs: none of 8\n", same)
        self.assertIn("\nMoves, B - A per game: mean +0.0 (95 % interval +0.0 to +0.0, ", same)

    def test_runs_of_other_games_or_rules_are_refused(self):
        run_a = write_run(os.path.join(self.tmp, "a"), GAMES_A, threads=1)
        # (B's games and what its farm.json changes, the message's field and values)
        cases = [(GAMES_B, {"seed": 2}, "seed is 1 in {a} and 2 in {b}"),
                 (GAMES_B[:7], {}, "games is 8 in {a} and 7 in {b}"),
                 (GAMES_B, {"p2": "0.9"}, "p2 is not set in {a} and 0.9 in {b}"),
                 (GAMES_B, {"budget_ms": 50}, "budget_ms is 25 in {a} and 50 in {b}"),
                 (GAMES_B, {"fast_auto": True}, "fast_auto is false in {a} and true in {b}"),
                 (GAMES_B, {"threads": 2}, "threads is 1 in {a} and 2 in {b}")]
        for number, (games, change, message) in enumerate(cases):
            with self.subTest(message):
                run_b = write_run(os.path.join(self.tmp, f"b{number}"), games, **change)
                refused = run_farm("compare", run_a, run_b, check=False)
                self.assertEqual((refused.returncode, refused.stdout), (1, ""))
                self.assertEqual(refused.stderr, "bench-farm: the runs are different experiments: "
                                 + message.format(a=run_a, b=run_b) + "\n")
        # No --threads is the program's one thread.
        unset = write_run(os.path.join(self.tmp, "unset"), GAMES_B)
        self.assertIn("16384+  5/8  6/8 ", run_farm("compare", run_a, unset).stdout)

        os.remove(os.path.join(unset, "games", "game-0003.txt"))
        os.remove(os.path.join(unset, "games", "game-0004.txt"))
        refused = run_farm("compare", run_a, unset, check=False)
        self.assertEqual((refused.returncode, refused.stdout), (1, ""))
        self.assertEqual(refused.stderr, f"bench-farm: {unset} is not complete (games not "
                                         f"complete: 3-4); finish it with: {FARM} resume {unset}\n")


class SolverReportTest(unittest.TestCase):
    """The farm against the solver's own text. A full game takes the solver
    about a minute even at the smallest budget, so the game report here is one
    it wrote (seed 42, --budget 1), and the live check is a run of no games."""

    def test_a_report_written_by_the_solver_is_read(self):
        record = farm.parse_game_report(read_text(os.path.join(HERE, "data", "solver-game.txt")),
                                        "1 ms")
        self.assertEqual((record.max_tile, record.moves, record.depth_text, record.solve_text),
                         (2048, 2027, "2.14", "20.1"))

    @unittest.skipUnless(os.environ.get("TESSMARIN_PROGRAM"),
                         "TESSMARIN_PROGRAM names no built program")
    def test_merged_report_of_no_games_is_the_solvers_own(self):
        program = os.environ["TESSMARIN_PROGRAM"]
        tmp = tempfile.mkdtemp(prefix="bench-farm-solver-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        # (options, the farm's lines after the seed's)
        cases = [([], []), (["--threads", "1"], ["Threads: 1"]),
                 (["--threads", "2"], ["Threads: 2"]),
                 (["--threads", "2", "--nodes", "5000", "--depth", "6"], ["Threads: 2"])]
        for options, farm_lines in cases:
            with self.subTest(options=options):
                own = subprocess.run([program, "--benchmark", "0", "--budget", "7", *options],
                                     capture_output=True, text=True, timeout=60).stdout
                # The farm's title is the program's: a drift between them fails here.
                self.assertTrue(own.startswith(farm.TITLE + "\n"), own)
                merged = run_farm("run", "0", "--seed", "42", "--budget", "7", *options,
                                  "--dir", os.path.join(tmp, "run" + "".join(options)),
                                  "--program", program).stdout
                cut = len(farm_lines) + 3
                self.assertEqual(merged.split("\n")[-cut:], ["", "Seed: 42", *farm_lines, ""])
                self.assertEqual(without_timing(merged)[:-cut], without_timing(own)[:-1])
                self.assertEqual(merged.split("\n")[:-cut - 1], own.split("\n")[:-2])


if __name__ == "__main__":
    unittest.main()
