"""Tests of tools/bench-farm: seed arithmetic, merging, resuming and the picture.

Most tests drive the farm with fake_program.py, which writes the benchmark's
record with made-up games, so that a run takes seconds. The tests against the
built solver run when TESSMARIN_PROGRAM names it (CTest sets it).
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
    """The report's lines, without progress lines, with every figure that depends
    on timing blanked out."""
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


def without_elapsed(record):
    """A record without its elapsed_us fields, the only ones that depend on timing."""
    return re.sub(r',"elapsed_us":\d+', "", record)


def fake_record(games, seed, *options):
    """The record of the stand-in's run of `games` games with `seed` and `options`."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "record.jsonl")
        subprocess.run([FAKE, "--benchmark", str(games), "--seed", str(seed), *options,
                        "--record", path], check=True)
        return read_text(path)


def config_of(run):
    """farm.json's options for the games of a record whose run line is `run`."""
    return {"games": run["games"], "seed": run["seed"], "budget_ms": run["budget_ms"],
            "fast_auto": run["fast_auto"], "p2": run["p2"], "threads": run["threads"],
            "nodes": run["nodes"], "depth": run["depth"]}


def assert_run_is_the_long_run(test, run_dir, merged, games, seed, *options):
    """The run's merged record is the stand-in's record of one long run of the same
    games (`options` given) but for the end line's wall time, and its report,
    printed as `merged`, is the report of that record."""
    test.assertEqual(merged, read_text(os.path.join(run_dir, "report.txt")))
    record = read_text(os.path.join(run_dir, "records.jsonl"))
    long_run = fake_record(games, seed, *options)
    test.assertEqual(record.split("\n")[:-2], long_run.split("\n")[:-2])
    test.assertEqual(without_elapsed(record), without_elapsed(long_run))
    run, records, _ = farm.record_games(record)
    seconds = float(re.search(r"Thời gian: ([\d.]+)s", merged).group(1))
    test.assertTrue(merged.startswith(farm.report_text(config_of(run), records, seconds)))


def write_run(run_dir, games, seed=1, budget_ms=25, **options):
    """A complete run folder written by hand: farm.json with `options` and one game
    record per (largest tile, moves) of `games`, as a run with --budget `budget_ms`
    leaves them."""
    os.makedirs(os.path.join(run_dir, "games"))
    config = {"program": FAKE, "games": len(games), "seed": seed, "budget_ms": budget_ms,
              "fast_auto": False, "sessions": [], **options}
    with open(os.path.join(run_dir, "farm.json"), "w", encoding="utf-8") as f:
        json.dump(config, f)
    for game, (tile, moves) in enumerate(games, start=1):
        seed_of_game = farm.game_seed(seed, game)
        lines = [{"type": "run", "schema": 1, "program": "hand", "version": "0", "games": 1,
                  "seed": seed_of_game, **farm.run_options(config)},
                 {"type": "game", "game": 1, "seed": seed_of_game, "moves": moves,
                  "max_tile": tile, "board": [tile] + [0] * 15, "depth_sum": 5 * moves,
                  "elapsed_us": 20000 * moves},
                 {"type": "end", "games": 1, "elapsed_us": 20000 * moves}]
        with open(os.path.join(run_dir, "games", farm.game_file_name(game, len(games))), "w",
                  encoding="utf-8") as f:
            f.write("".join(json.dumps(line, separators=(",", ":")) + "\n" for line in lines))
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
    def record(self, tile, moves, depth=5, solve_ms=20):
        return farm.GameRecord(tile, moves, depth * moves, solve_ms * 1000 * moves, "", "")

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
        block = farm.result_block([self.record(256, 100, 3, 10), self.record(256, 300, 7, 50)], 1)
        self.assertIn("Depth TB: 6.00\nSolve TB: 40.0 ms/nước\n", block)

    def test_spawn_label_of_the_chance_of_a_2(self):
        cases = [(None, "2 only (100%)"), ("1", "2 only (100%)"), ("0.9", "2 90% / 4 10%"),
                 ("0", "2 0% / 4 100%"), (0.123, "2 12.3% / 4 87.7%")]
        for p2, label in cases:
            with self.subTest(p2=p2):
                self.assertEqual(farm.spawn_label(p2), label)

    def test_records_that_are_not_this_games_are_refused(self):
        config = {"games": 1, "seed": 3, "budget_ms": None, "fast_auto": True}
        good = fake_record(1, 3, "--fast-auto")
        record = farm.check_game(good, config, 3)
        self.assertEqual((record.max_tile, record.moves), (256, 553))
        run, game, end = good.split("\n")[:3]
        cases = {  # name: (record, message)
            "cut inside the last line": (good[:-3], "the last line is not complete"),
            "no end line": (run + "\n" + game + "\n", "the game or the end line is missing"),
            "not JSON": (good.replace("}", "", 1), "line 1 is not JSON"),
            "another schema": (good.replace('"schema":1', '"schema":2'),
                               "its schema is 2, this farm reads 1"),
            "another game": (good.replace('"seed":3', '"seed":4', 1),
                             "not the record of this game"),
            "two games": (good.replace('"games":1', '"games":2', 1), "not the record of this game"),
            "another budget": (good.replace('"fast_auto":true', '"fast_auto":false'),
                               "its fast_auto is false, this run's true"),
            "tiles of 4": (good.replace('"p2":null', '"p2":0.9'), "its p2 is 0.9, this run's none"),
            "more threads": (good.replace('"threads":1', '"threads":2'),
                             "its threads is 2, this run's 1"),
            "a budget in work": (good.replace('"nodes":null', '"nodes":500'),
                                 "its nodes is 500, this run's none"),
            "no power of two": (good.replace('"max_tile":256', '"max_tile":257'),
                                "game line 1 is not well formed"),
            "game line after the end": (run + "\n" + end + "\n" + game + "\n",
                                        "unexpected game line"),
        }
        for name, (broken, message) in cases.items():
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, re.escape(message)):
                    farm.check_game(broken, config, 3)
        mixed = dict(config, p2="0.9", threads=2, nodes=500)
        self.assertEqual(farm.check_game(fake_record(1, 3, "--fast-auto", "--p2", "0.9",
                                                     "--threads", "2", "--nodes", "500"),
                                         mixed, 3)[:4], record[:4])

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
        self.assertEqual(merged.split("\n")[2],
                         "Work budget: 500 nodes, depth 4 a move, no time limit")
        assert_run_is_the_long_run(self, run_dir, merged, 2, 5, "--nodes", "500", "--depth", "4")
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
        assert_run_is_the_long_run(self, run_dir, merged, games, seed, "--budget", "25")
        self.assertTrue(merged.endswith(f"s\n\nSeed: {seed}\n"))

    def test_resume_after_a_kill_plays_only_the_missing_games(self):
        games, seed = 6, 12345
        run_dir = os.path.join(self.tmp, "run")
        log = os.path.join(self.tmp, "played.log")
        # A game that parallel started just before the Ctrl-C may still be starting
        # when the farm has ended: it writes to the first session's log.
        env = dict(os.environ, FAKE_SLEEP="1.5", FAKE_LOG=os.path.join(self.tmp, "first.log"))
        first = subprocess.Popen([FARM, "run", str(games), "--seed", str(seed), "--dir", run_dir,
                                  "--program", FAKE, "--jobs", "2", "--threads", "2"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                 start_new_session=True)
        done_dir = os.path.join(run_dir, "games")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if (os.path.isdir(done_dir)
                    and sum(n.endswith(".jsonl") for n in os.listdir(done_dir)) >= 2):
                break
            time.sleep(0.05)
        os.killpg(first.pid, signal.SIGINT)  # Ctrl-C
        self.assertNotEqual(first.wait(timeout=30), 0)
        self.assertIn("resume", first.stderr.read().decode())
        first.stderr.close()

        finished = sorted(n for n in os.listdir(done_dir) if n.endswith(".jsonl"))
        self.assertGreaterEqual(len(finished), 2)
        self.assertLess(len(finished), games)
        # A record without its end line is played again too.
        broken = os.path.join(done_dir, finished[0])
        text = read_text(broken)
        with open(broken, "w", encoding="utf-8") as f:
            f.write(text[:text.index('{"type":"end"')])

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
        assert_run_is_the_long_run(self, run_dir, merged, games, seed, "--threads", "2")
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

        # A folder of an earlier farm, whose games were text reports, is refused.
        with open(os.path.join(run_dir, "games", "game-0002.txt"), "w", encoding="utf-8") as f:
            f.write("Tessmarin2048 Phase 1 Benchmark\n")
        refused = run_farm("merge", run_dir, check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("text reports of an earlier bench-farm", refused.stderr)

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
        self.assertIn("--seed {2} --p2 0.9 --threads 3 --record", command)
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
        os.remove(os.path.join(run_dir, "games", "game-0016.jsonl"))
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

        os.remove(os.path.join(unset, "games", "game-0003.jsonl"))
        os.remove(os.path.join(unset, "games", "game-0004.jsonl"))
        refused = run_farm("compare", run_a, unset, check=False)
        self.assertEqual((refused.returncode, refused.stdout), (1, ""))
        self.assertEqual(refused.stderr, f"bench-farm: {unset} is not complete (games not "
                                         f"complete: 3-4); finish it with: {FARM} resume {unset}\n")


@unittest.skipUnless(os.environ.get("TESSMARIN_PROGRAM"),
                     "TESSMARIN_PROGRAM names no built program")
class SolverTest(unittest.TestCase):
    """The farm against the built solver: its report is the solver's own text,
    and its merged record the solver's record of one long run. A budget in work
    of a few thousand nodes plays a game in about a second."""

    def setUp(self):
        self.program = os.environ["TESSMARIN_PROGRAM"]
        self.tmp = tempfile.mkdtemp(prefix="bench-farm-solver-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def solver_run(self, games, seed, *options):
        """The solver's report and record of a run of `games` games."""
        record = os.path.join(self.tmp, "record.jsonl")
        report = subprocess.run([self.program, "--benchmark", str(games), "--seed", str(seed),
                                 *options, "--record", record], capture_output=True, text=True,
                                timeout=300, check=True).stdout
        return report, read_text(record)

    def test_the_farms_report_of_a_record_is_the_solvers_text(self):
        cases = [(2, ["--nodes", "3000"]), (2, ["--nodes", "3000", "--p2", "0.9"]),
                 (1, ["--depth", "3", "--p2", "0.123", "--budget", "7"]),
                 (2, ["--nodes", "2000", "--depth", "4", "--fast-auto", "--threads", "2"]),
                 (0, ["--budget", "7"])]
        for games, options in cases:
            with self.subTest(options=options):
                report, record = self.solver_run(games, 42, *options)
                # The farm's title is the program's: a drift between them fails here.
                self.assertTrue(report.startswith(farm.TITLE + "\n"), report)
                run, records, ended = farm.record_games(record)
                self.assertTrue(ended)
                seconds = float(re.search(r"Thời gian: ([\d.]+)s\n$", report).group(1))
                own = "".join(line + "\n" for line in report.split("\n")[:-1]
                              if not line.startswith("  Ván "))
                self.assertEqual(farm.report_text(config_of(run), records, seconds), own)

    def test_a_farmed_run_is_the_solvers_long_run(self):
        options = ["--nodes", "3000", "--p2", "0.9"]
        run_dir = os.path.join(self.tmp, "run")
        merged = run_farm("run", "3", "--seed", "7", *options, "--dir", run_dir,
                          "--program", self.program).stdout
        report, record = self.solver_run(3, 7, *options)
        self.assertEqual(without_elapsed(read_text(os.path.join(run_dir, "records.jsonl"))),
                         without_elapsed(record))
        self.assertEqual(without_timing(merged)[:-4], without_timing(report)[:-1])
        self.assertTrue(merged.endswith("\n\nSeed: 7\nP2: 0.9\n"))


if __name__ == "__main__":
    unittest.main()
