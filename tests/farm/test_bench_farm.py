"""Tests of tools/bench-farm: scheduling, transfer, resume and comparison.

The games are real and short: the built program (TESSMARIN_PROGRAM, which CTest
sets; else build/release/tessmarin2048) plays them at a tiny budget in work
(--nodes 20 plays a game in milliseconds, --depth 3 in well under a second),
and its records tool checks and merges them. The farm runs them through
fake_program.py, a stand-in that runs the real program and injects the faults
a test needs. No verdict depends on speed: a test waits for what it needs to
see, and its timeouts only bound a hang.
"""

import importlib
import json
import os
import pkgutil
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
FARM = os.path.join(TOOLS, "bench-farm")
FAKE = os.path.join(HERE, "fake_program.py")
PROGRAM = (os.environ.get("TESSMARIN_PROGRAM")
           or os.path.join(ROOT, "build", "release", "tessmarin2048"))
TOOL = os.path.join(os.path.dirname(PROGRAM), "tessmarin2048-records")
# Bounds a hang of one command; a healthy one takes seconds even on a loaded machine.
HANG = 600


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


def require_program(test):
    if not (os.access(PROGRAM, os.X_OK) and os.access(TOOL, os.X_OK)):
        test.fail(f"no built program and records tool at {PROGRAM}: build them "
                  "(cmake --workflow --preset release) or set TESSMARIN_PROGRAM")


def stand_in(folder, copy=False):
    """The stand-in program in `folder`, beside the real program (real-tessmarin2048)
    and its records tool, linked or, with `copy`, copied."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "tessmarin2048")
    shutil.copy(FAKE, program)
    place = shutil.copy if copy else os.symlink
    place(PROGRAM, os.path.join(folder, "real-tessmarin2048"))
    place(TOOL, os.path.join(folder, "tessmarin2048-records"))
    return program


def run_farm(*args, env=None, check=True):
    result = subprocess.run([FARM, *args], capture_output=True, text=True, env=env, timeout=HANG)
    if check and result.returncode != 0:
        raise AssertionError(f"bench-farm {' '.join(args)} failed:\n{result.stderr}")
    return result


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def game_seeds(games, seed):
    """[seed of the one-game run of game g] for g = 1..games, from the records tool."""
    listed = subprocess.run([TOOL, "seeds", "--", "--benchmark", str(games), "--seed", str(seed)],
                            capture_output=True, text=True, check=True, timeout=HANG).stdout
    return [line.split("\t")[1] for line in listed.splitlines()]


def games_of_log(log, games, seed):
    """The games whose one-game runs the stand-in logged to `log`, in order."""
    seeds = game_seeds(games, seed)
    return sorted(seeds.index(line) + 1 for line in read_text(log).split("\n") if line)


def without_elapsed(record):
    """A record without its elapsed_us fields, the only ones that depend on timing."""
    return re.sub(r',"elapsed_us":\d+', "", record)


def timeless(report):
    """A report without its progress lines and with the figures of time blanked out."""
    lines = [line for line in report.split("\n") if not line.startswith("  Ván ")]
    return [re.sub(r"Solve( TB:)? [\d.]+|Thời gian: [\d.]+s", "(time)", line) for line in lines]


def assert_run_is_the_long_run(test, run_dir, merged, games, seed, *options, tail="",
                               same_games=True):
    """The run's report, printed as `merged`, and its record are the program's own of
    one long run of the same games with `options`, but for the times; the report ends
    with `tail` after the seed, and the record's time is that of the farm's sessions.
    Without `same_games` (threaded searches play a game more than one way) only the
    report's header and the record's run line must be the long run's."""
    test.assertEqual(merged, read_text(os.path.join(run_dir, "report.txt")))
    with tempfile.TemporaryDirectory() as tmp:
        record = os.path.join(tmp, "record.jsonl")
        report = subprocess.run([PROGRAM, "--benchmark", str(games), "--seed", str(seed),
                                 *options, "--record", record], capture_output=True, text=True,
                                timeout=HANG, check=True).stdout
        long_run = read_text(record)
    farmed = read_text(os.path.join(run_dir, "records.jsonl"))
    report += f"\nSeed: {seed}\n{tail}"
    if same_games:
        test.assertEqual(without_elapsed(farmed), without_elapsed(long_run))
        test.assertEqual(timeless(merged), timeless(report))
    else:
        test.assertEqual(farmed.split("\n")[0], long_run.split("\n")[0])
        test.assertEqual(merged.split("\nVán ")[0], report.split("\n  Ván ")[0])
        test.assertTrue(merged.endswith(f"\nSeed: {seed}\n{tail}"), merged)
    sessions = farm.load_config(run_dir)["sessions"]
    test.assertEqual(json.loads(farmed.split("\n")[-2])["elapsed_us"],
                     round(sum(s["wall_seconds"] for s in sessions) * 1e6))


def read_terminal(leader, until=None):
    """What is written to a pseudo-terminal until `until` appears in it, or else until
    its last writer closes it."""
    seen = b""
    deadline = time.monotonic() + HANG
    while until is None or until.encode() not in seen:
        if not select.select([leader], [], [], max(0.0, deadline - time.monotonic()))[0]:
            raise AssertionError(f"the terminal got no more output: {seen!r}")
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
            status = child.wait(timeout=HANG)
    finally:
        os.close(leader)
    return seen.decode().replace("\r\n", "\n"), status


class ProgressTest(unittest.TestCase):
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


class GameCommandTest(unittest.TestCase):
    """The commands the farm builds for every option it hands to the games."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench farm command ")  # a space tests the quoting
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def played_with(self, command, where):
        """The arguments that the job `command` gives the program, run as parallel runs it
        for game 1 on the machine `where` (':' is this one), in a working folder."""
        work = os.path.join(self.tmp, "work")
        os.makedirs(os.path.join(work, "games"), exist_ok=True)
        command = command.replace("{2}", "17").replace("{3}", "game-0001.jsonl")
        subprocess.run(["sh", "-c", command], cwd=work, check=True, timeout=HANG,
                       env=dict(os.environ, PARALLEL_SSHLOGIN=where))
        final = (os.path.join(self.tmp, "run", "games", "game-0001.jsonl") if where == ":"
                 else os.path.join(work, "game-0001.jsonl"))
        played = json.loads(read_text(final))
        os.remove(final)
        return played

    def test_every_game_option_reaches_every_game(self):
        # A program that writes its arguments where the record goes.
        program = os.path.join(self.tmp, "bin", "solver")
        os.makedirs(os.path.dirname(program))
        with open(program, "w", encoding="utf-8") as f:
            f.write("#!/usr/bin/env python3\nimport json, sys\n"
                    "args = sys.argv[1:]\n"
                    "with open(args[args.index('--record') + 1], 'w') as f:\n"
                    "    json.dump([sys.argv[0]] + args, f)\n")
        os.chmod(program, 0o755)
        # The working folder of a game on another machine, with the copy parallel sends.
        os.makedirs(os.path.join(self.tmp, "work"))
        shutil.copy(program, os.path.join(self.tmp, "work"))
        evaluation = os.path.join(self.tmp, "eval files", "weights 1.bin")
        run_dir = os.path.join(self.tmp, "run")
        os.makedirs(os.path.join(run_dir, "games"))
        args = farm.parse_args(["run", "3", "--budget", "25", "--fast-auto", "--p2", "0.9",
                                "--threads", "2", "--nodes", "500", "--depth", "4", "--strong",
                                "--hash", "64", "--eval", evaluation])
        config = {"program": program, "games": 3, "seed": 5,
                  **{o.key: getattr(args, o.key) for o in farm.GAME_OPTIONS}}
        given = ["--budget", "25", "--fast-auto", "--p2", "0.9", "--threads", "2", "--nodes",
                 "500", "--depth", "4", "--strong", "--hash", "64", "--eval"]
        self.assertEqual(farm.run_args(config),
                         ["--benchmark", "3", "--seed", "5", *given, evaluation])
        game = ["--benchmark", "1", "--seed", "17", *given]
        part = "game-0001.jsonl.part."
        # (remote, machine, program and arguments but the record's file and the evaluation file)
        cases = [(False, ":", [program, *game, evaluation]),
                 (True, ":", [program, *game, evaluation]),
                 (True, "bench@big-box", ["./solver", *game, "weights 1.bin"])]
        for remote, where, expected in cases:
            with self.subTest(remote=remote, where=where):
                played = self.played_with(farm.job_command(run_dir, config, remote), where)
                self.assertEqual(played[:-1], expected + ["--record"])
                folder = os.path.join(run_dir, "games", "") if where == ":" else ""
                self.assertTrue(played[-1].startswith(folder + part), played[-1])
        # The program and the evaluation file travel to other machines.
        sent = farm.transfer_options(run_dir, config)
        self.assertEqual([sent[i + 1] for i, o in enumerate(sent) if o == "--transferfile"],
                         [os.path.join(self.tmp, "bin", ".", "solver"),
                          os.path.join(self.tmp, "eval files", ".", "weights 1.bin")])

        # Options not given reach no game.
        config = {"program": program, "games": 3, "seed": 5, "budget_ms": None,
                  "fast_auto": False}
        self.assertEqual(self.played_with(farm.job_command(run_dir, config, False), ":")[1:6],
                         ["--benchmark", "1", "--seed", "17", "--record"])
        self.assertEqual(farm.transfer_options(run_dir, config)[2:4],
                         ["--transferfile", os.path.join(self.tmp, "bin", ".", "solver")])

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
                    timeout=HANG).stderr
                # parallel's table: "1:local / CORES / MAX JOBS".
                table = re.search(r"^\d+:local / (\d+) / (\d+)$", shown.replace("\r", "\n"),
                                  re.MULTILINE)
                self.assertIsNotNone(table, shown)
                self.assertEqual((int(table.group(1)), int(table.group(2))), (cores, games))
        self.assertEqual(farm.jobs_option({"threads": 3}, "5"), ["--jobs", "5"])
        self.assertEqual(farm.jobs_option({}, None), [])


class FarmRunTest(unittest.TestCase):
    def setUp(self):
        require_parallel(self)
        require_program(self)
        self.tmp = tempfile.mkdtemp(prefix="bench farm test ")  # a space tests the quoting
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.program = stand_in(os.path.join(self.tmp, "bin"))

    def test_farmed_games_are_the_games_of_one_long_run(self):
        # (games, seed, options, what the report says after the seed); the first seed makes
        # game 1's generator state wrap around to 0. Threaded searches can play a game
        # more than one way.
        cases = [(7, 0x61C8864680B583EB, ["--nodes", "20", "--p2", "0.9"], "P2: 0.9\n"),
                 (2, 5, ["--depth", "3", "--fast-auto"], ""),
                 (2, 18446744073709551615, ["--nodes", "20", "--budget", "7"], ""),
                 (2, 6, ["--nodes", "20", "--threads", "2"], "Threads: 2\n"),
                 # Games from positions: each one-game run plays its game's position.
                 (5, 8, ["--nodes", "20", "--p2", "0.9", "--positions",
                         os.path.join(ROOT, "tests", "data", "crunch-standard.txt")], "P2: 0.9\n"),
                 (0, 1, ["--nodes", "20"], "")]
        for number, (games, seed, options, tail) in enumerate(cases):
            with self.subTest(options=options):
                run_dir = os.path.join(self.tmp, f"run{number}")
                merged = run_farm("run", str(games), "--seed", str(seed), *options,
                                  "--dir", run_dir, "--program", self.program,
                                  "--jobs", "2").stdout
                assert_run_is_the_long_run(self, run_dir, merged, games, seed, *options,
                                           tail=tail, same_games="--threads" not in options)
                seeds = [line.split("\t")[1] for line in
                         read_text(os.path.join(run_dir, "seeds.tsv")).splitlines()]
                self.assertEqual(seeds, game_seeds(games, seed))

    def test_options_the_farm_or_the_program_refuses(self):
        refused = os.path.join(self.tmp, "refused")
        namesake = os.path.join(self.tmp, "files", "tessmarin2048")
        os.makedirs(os.path.dirname(namesake))
        open(namesake, "w").close()
        # (options, what stderr says): the farm's own refusals, then the program's.
        cases = [("--threads 0", "--threads 0: the program's one thread per core would differ "
                                 "between machines"),
                 (f"--eval {shlex.quote(namesake)}", "the program and the files of its options "
                                                     "need names of their own"),
                 ("--budget -1", "the budget must be an unsigned 64-bit number of ms"),
                 ("--seed 18446744073709551616", "games and seed must be unsigned 64-bit"),
                 ("--eval none.bin", f"--eval {os.path.join(os.getcwd(), 'none.bin')}: no such "
                                     "file"),
                 ("--p2 1.5", "the program refuses the options --p2 1.5: Error: "),
                 ("--nodes 4M", "the program refuses the options --nodes 4M: Error: "),
                 ("--nodes 20 --depth 11", "the program refuses the options --nodes 20 --depth "
                                           "11: Error: "),
                 ("--threads 257", "--threads needs")]
        for options, message in cases:
            with self.subTest(options):
                result = run_farm("run", "1", *shlex.split(options), "--dir", refused,
                                  "--program", self.program, check=False)
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(refused))
        lone = os.path.join(self.tmp, "lone", "tessmarin2048")
        os.makedirs(os.path.dirname(lone))
        shutil.copy(PROGRAM, lone)
        result = run_farm("run", "1", "--dir", refused, "--program", lone, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"bench-farm: {lone}-records is missing: the farm checks "
                         "and merges the games with the program's records tool, which the build "
                         "makes beside the program\n")

    def test_resume_after_a_kill_plays_only_the_missing_games(self):
        games, seed = 6, 12345
        run_dir = os.path.join(self.tmp, "run")
        log = os.path.join(self.tmp, "played.log")
        # Games 3 to 6 wait until they are stopped: the first session ends with games 1 and 2.
        env = dict(os.environ, FAKE_HOLD=",".join(game_seeds(games, seed)[2:]))
        first = subprocess.Popen([FARM, "run", str(games), "--seed", str(seed), "--dir", run_dir,
                                  "--program", self.program, "--jobs", "2", "--nodes", "20",
                                  "--p2", "0.9"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                 start_new_session=True)
        done_dir = os.path.join(run_dir, "games")
        complete = [farm.game_file_name(g, games) for g in (1, 2)]
        deadline = time.monotonic() + HANG
        while not all(os.path.exists(os.path.join(done_dir, name)) for name in complete):
            self.assertLess(time.monotonic(), deadline, "games 1 and 2 never ended")
            time.sleep(0.05)
        os.killpg(first.pid, signal.SIGINT)  # Ctrl-C
        self.assertNotEqual(first.wait(timeout=HANG), 0)
        self.assertIn("resume", first.stderr.read().decode())
        first.stderr.close()
        self.assertEqual(sorted(n for n in os.listdir(done_dir) if n.endswith(".jsonl")), complete)

        # A record without its end line is played again too.
        broken = os.path.join(done_dir, complete[0])
        text = read_text(broken)
        with open(broken, "w", encoding="utf-8") as f:
            f.write(text[:text.index('{"type":"end"')])
        # The program moved (a new machine, another build folder): the run goes on with it
        # where it is now, and remembers that place.
        shutil.rmtree(os.path.dirname(self.program))
        gone = run_farm("resume", run_dir, check=False)
        self.assertEqual(gone.returncode, 1)
        self.assertIn(f"{self.program} is not an executable program (build it, or give "
                      "--program)", gone.stderr)
        moved = stand_in(os.path.join(self.tmp, "moved"))
        merged = run_farm("resume", run_dir, "--program", moved, "--jobs", "2",
                          env=dict(os.environ, FAKE_LOG=log)).stdout
        self.assertEqual(farm.load_config(run_dir)["program"], moved)
        self.assertEqual(games_of_log(log, games, seed), [1, 3, 4, 5, 6])
        self.assertEqual([n for n in os.listdir(done_dir) if ".part." in n], [])
        # The games played again were given the run's options, or their records would not
        # have passed the check; the time is that of both sessions (the refused one played
        # nothing and counts none).
        self.assertEqual(len(farm.load_config(run_dir)["sessions"]), 2)
        assert_run_is_the_long_run(self, run_dir, merged, games, seed, "--nodes", "20",
                                   "--p2", "0.9", tail="P2: 0.9\n")

    def test_a_fault_fails_its_game_alone_and_resume_plays_it_again(self):
        games, seed = 3, 77
        faulty = game_seeds(games, seed)[1]  # game 2's
        # (fault, what the farm says of game 2's file)
        cases = [("FAKE_TRUNCATE", "is set aside as .bad (its last line is not complete)"),
                 ("FAKE_STATUS", None), ("FAKE_CRASH", None),
                 ("another game's record", "is set aside as .bad (it is the record of game 1)")]
        for fault, message in cases:
            with self.subTest(fault):
                run_dir = os.path.join(self.tmp, fault)
                log = os.path.join(run_dir, "played.log")
                command = ["run", str(games), "--seed", str(seed), "--nodes", "20",
                           "--dir", run_dir, "--program", self.program]
                path = os.path.join(run_dir, "games", "game-0002.jsonl")
                if fault.startswith("FAKE_"):
                    result = run_farm(*command, env=dict(os.environ, **{fault: faulty}),
                                      check=False)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("2 of 3 games complete; games not complete: 2; continue with: "
                                  f"{FARM} resume {shlex.quote(run_dir)}", result.stderr)
                else:
                    run_farm(*command)
                    shutil.copy(os.path.join(run_dir, "games", "game-0001.jsonl"), path)
                    os.remove(os.path.join(run_dir, "report.txt"))
                    result = run_farm("merge", run_dir, check=False)
                    self.assertEqual(result.returncode, 1, result.stderr)
                if message:
                    self.assertIn(f"bench-farm: game 2: {path} {message}; it will be played "
                                  "again\n", result.stderr)
                    self.assertTrue(os.path.exists(path + ".bad"))
                self.assertFalse(os.path.exists(path))
                self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))
                merged = run_farm("resume", run_dir, env=dict(os.environ, FAKE_LOG=log)).stdout
                self.assertEqual(games_of_log(log, games, seed), [2])
                assert_run_is_the_long_run(self, run_dir, merged, games, seed, "--nodes", "20")

    def test_merge_of_an_incomplete_run_shows_a_partial_report_and_plot_draws_a_png(self):
        run_dir = os.path.join(self.tmp, "run")
        complete = run_farm("run", "3", "--seed", "9", "--nodes", "20", "--dir", run_dir,
                            "--program", self.program).stdout
        os.remove(os.path.join(run_dir, "report.txt"))
        os.remove(os.path.join(run_dir, "games", farm.game_file_name(2, 3)))
        partial = run_farm("merge", run_dir, check=False)
        self.assertEqual(partial.returncode, 1)
        self.assertIn("games not complete: 2;", partial.stderr)
        self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))
        lines = partial.stdout.split("\n")
        self.assertEqual(lines[0], "PARTIAL REPORT: 2 of 3 games complete (games 1, 3), "
                                   "report.txt not written")
        self.assertTrue(lines[2].startswith("Games: 2 | "), lines[2])
        played = [line for line in complete.split("\n") if line.startswith("Ván ")]
        self.assertEqual([line.split(" | ")[1:3] for line in lines if line.startswith("Ván ")],
                         [line.split(" | ")[1:3] for line in (played[0], played[2])])
        self.assertTrue(partial.stdout.endswith("\nSeed: 9\n"), partial.stdout)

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

    def test_progress_line_on_a_terminal_is_rewritten_in_place(self):
        import pty
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        # Game 2 waits until the line has shown game 1.
        release = os.path.join(self.tmp, "release")
        env = dict(os.environ, FAKE_HOLD=game_seeds(2, 1)[1], FAKE_RELEASE=release)
        with subprocess.Popen([FARM, "run", "2", "--seed", "1", "--nodes", "20",
                               "--dir", os.path.join(self.tmp, "tty"), "--program", self.program,
                               "--jobs", "1"],
                              stdout=subprocess.DEVNULL, stderr=follower, env=env) as child:
            os.close(follower)
            seen = read_terminal(leader, until="\rbench-farm: 1/2 games done (here 1), ")
            open(release, "w").close()
            seen += read_terminal(leader)
            self.assertEqual(child.wait(timeout=HANG), 0)
        text = seen.decode()
        self.assertTrue(text.endswith("\rbench-farm: 2/2 games done (here 2), "
                                      + text.rsplit(", ", 2)[1] + ", ETA 0:00:00\x1b[K\r\n"),
                        repr(text[-200:]))

    def test_rate_intervals_follow_the_report_on_a_terminal_only(self):
        run_dir = os.path.join(self.tmp, "run")
        run_farm("run", "4", "--seed", "3", "--depth", "3", "--dir", run_dir,
                 "--program", self.program)
        piped = run_farm("merge", run_dir).stdout
        report = read_text(os.path.join(run_dir, "report.txt"))
        self.assertEqual(piped, report)
        results = farm.game_results(run_dir, farm.load_config(run_dir))
        self.assertNotIn(None, results)
        shown, status = run_on_terminal("merge", run_dir)
        self.assertEqual(status, 0)
        self.assertEqual(shown, report + farm.rate_intervals(results))
        self.assertEqual(read_text(os.path.join(run_dir, "report.txt")), report)
        self.assertEqual(read_text(os.path.join(run_dir, "rates.txt")), shown[len(report):])
        # A partial report is followed by the intervals of its complete games.
        os.remove(os.path.join(run_dir, "games", "game-0004.jsonl"))
        shown, status = run_on_terminal("merge", run_dir)
        self.assertEqual(status, 1)
        self.assertTrue(shown.startswith("PARTIAL REPORT: 3 of 4 games complete"), shown)
        self.assertTrue(shown.endswith("\nSeed: 3\n" + farm.rate_intervals(results[:3])), shown)

    def test_compare_pairs_the_games_of_two_complete_runs_of_one_experiment(self):
        run_a = os.path.join(self.tmp, "a")
        run_farm("run", "3", "--seed", "4", "--nodes", "20", "--dir", run_a,
                 "--program", self.program)
        run_b = os.path.join(self.tmp, "b")
        shutil.copytree(run_a, run_b)
        same = run_farm("compare", run_a, run_b).stdout
        self.assertTrue(same.startswith(f"A: {run_a}\nB: {run_b}\nrun: --benchmark 3 --seed 4 "
                                        "--nodes 20\n\nGames whose result differs: none of 3\n"),
                        same)
        self.assertIn("\nMoves, B - A per game: mean +0.0 (95 % interval +0.0 to +0.0, ", same)

        # (what B's farm.json changes, the message's field and values)
        cases = [({"seed": 5}, "seed is 4 in {a} and 5 in {b}"),
                 ({"games": 2}, "games is 3 in {a} and 2 in {b}"),
                 ({"p2": "0.9"}, "p2 is not set in {a} and 0.9 in {b}"),
                 ({"nodes": "30"}, "nodes is 20 in {a} and 30 in {b}"),
                 ({"budget_ms": 50}, "budget_ms is not set in {a} and 50 in {b}"),
                 ({"fast_auto": True}, "fast_auto is false in {a} and true in {b}"),
                 ({"threads": 2}, "threads is not set in {a} and 2 in {b}")]
        config = farm.load_config(run_b)
        for number, (change, message) in enumerate(cases):
            with self.subTest(message):
                other = os.path.join(self.tmp, f"other{number}")
                os.makedirs(other)
                farm.save_config(other, dict(config, **change))
                refused = run_farm("compare", run_a, other, check=False)
                self.assertEqual((refused.returncode, refused.stdout), (1, ""))
                self.assertEqual(refused.stderr, "bench-farm: the runs are different experiments: "
                                 + message.format(a=run_a, b=other) + "\n")
        # No --threads is the program's one thread, and 20 nodes are 20 nodes however given.
        farm.save_config(run_b, dict(config, threads=1, nodes=20))
        self.assertIn("none of 3", run_farm("compare", run_a, run_b).stdout)
        # At equal time the budgets may differ, and are shown with each player; the rules
        # may not.
        farm.save_config(run_b, dict(config, nodes="30", strong=True))
        equal_time = run_farm("compare", run_a, run_b, "--equal-time").stdout
        self.assertTrue(equal_time.startswith(
            f"A: {run_a} (--nodes 20)\nB: {run_b} (--nodes 30 --strong)\n"
            "run: --benchmark 3 --seed 4\n"), equal_time)
        farm.save_config(run_b, dict(config, p2="0.9"))
        refused = run_farm("compare", run_a, run_b, "--equal-time", check=False)
        self.assertEqual(refused.stderr, "bench-farm: the runs are different experiments: p2 is "
                         f"not set in {run_a} and 0.9 in {run_b}\n")
        farm.save_config(run_b, config)

        os.remove(os.path.join(run_b, "records.jsonl"))
        os.remove(os.path.join(run_b, "games", "game-0002.jsonl"))
        os.remove(os.path.join(run_b, "games", "game-0003.jsonl"))
        refused = run_farm("compare", run_a, run_b, check=False)
        self.assertEqual((refused.returncode, refused.stdout), (1, ""))
        self.assertEqual(refused.stderr, f"bench-farm: {run_b} is not complete (games not "
                                         f"complete: 2-3); finish it with: {FARM} resume {run_b}\n")


    def test_the_shipped_runs_compare_without_their_program(self):
        # Their farm.json names the program where they were played, which no checkout has.
        runs = os.path.join(ROOT, "docs", "strength", "runs")
        self.assertFalse(os.path.exists(farm.load_config(os.path.join(runs, "default-std-4m"))
                                        ["program"]))
        compared = run_farm("compare", os.path.join(runs, "default-std-4m"),
                            os.path.join(runs, "strong-std-4m")).stdout
        self.assertIn("(--strong)\nrun: --benchmark 24 --seed 4242424242 --p2 0.9 --nodes 4000000\n",
                      compared)
        self.assertIn("\nRates, B - A in percentage points", compared)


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


class ResultTextTest(unittest.TestCase):
    """What the farm writes from the games' results: the rates beside a report and the
    comparison of two runs."""

    def test_rate_intervals(self):
        results = [farm.GameResult(*game) for game in GAMES_A * 2]
        self.assertEqual(farm.rate_intervals(results), """
Rates with 95 % intervals (Wilson score):
2048+ : 16/16 = 100.0 % (80.6 % to 100.0 %)
4096+ : 14/16 =  87.5 % (64.0 % to 96.5 %)
8192+ : 14/16 =  87.5 % (64.0 % to 96.5 %)
16384+: 10/16 =  62.5 % (38.6 % to 81.5 %)
32768+:  2/16 =  12.5 % (3.5 % to 36.0 %)
""")
        self.assertEqual(farm.rate_intervals([]), "")

    def test_paired_differences_of_two_runs(self):
        config = {"games": 8, "seed": 1, "budget_ms": 25, "fast_auto": False}
        a = [farm.GameResult(*game) for game in GAMES_A]
        b = [farm.GameResult(*game) for game in GAMES_B]
        # B's player differs: a strong search with an evaluation file of its own. That is what
        # a comparison measures, not another experiment.
        player_b = dict(config, strong=True, eval="/runs/files/weights.bin")
        farm.check_same_experiment("runs/a", config, "runs/b", dict(player_b, hash_mb="64"))
        shown = farm.comparison_text("runs/a", config, a, "runs/b", player_b, b)
        self.assertEqual(shown, """A: runs/a
B: runs/b (--strong --eval weights.bin)
run: --benchmark 8 --seed 1 --budget 25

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


if __name__ == "__main__":
    unittest.main()
