#!/usr/bin/env python3
"""The benchmark farm across machines: tools/bench-farm against a second
machine reached over ssh.

The second machine is an OpenSSH server on 127.0.0.1 (ssh_host.py) that logs
in as a throwaway account which cannot read the folders of this test, so a
game there has only what parallel sends: the program, into a working folder
of its own. The games are short games of the built program (TESSMARIN_PROGRAM),
played by the program itself or through fake_program.py, the stand-in that
injects faults; the stand-in's games on the ssh host need the real program
sent beside it, which the tests ask of parallel (-- --transferfile ...).

Run by CTest as its own program: it needs root (it adds an account and runs
sshd) and exits with status 77, which CTest reports as skipped, without it.
A missing tool fails it, naming the Debian package.
"""

import atexit
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ssh_host  # noqa: E402
from test_bench_farm import (FARM, HANG, PROGRAM, assert_run_is_the_long_run,  # noqa: E402
                             farm, game_seeds, games_of_log, read_text, require_program,
                             stand_in)

SKIP = 77
TIMEOUT = HANG
SNAPSHOT_DIRS = (os.path.expanduser("~/.ssh"), "/etc/ssh")


def snapshot():
    """Names, sizes and times of the machine's own ssh files, to show they were left alone."""
    found = {}
    for top in SNAPSHOT_DIRS:
        for folder, _, names in os.walk(top):
            for name in [""] + names:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                found[path] = (info.st_size, info.st_mtime_ns, stat.S_IMODE(info.st_mode))
    return found


def run_farm(*args, env=None):
    return subprocess.run([FARM, *args], capture_output=True, text=True, env=env, timeout=TIMEOUT)


def joblog(run_dir):
    """{game: (sshlogin, exit value)} of the job log's last line per game."""
    found = {}
    for line in read_text(os.path.join(run_dir, "joblog")).split("\n")[1:]:
        fields = line.split("\t")
        if len(fields) >= 9 and fields[0].isdigit():
            found[int(fields[0])] = (fields[1], int(fields[6]))
    return found


class SshFarmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.before = snapshot()
        cls.host = ssh_host.SshHost(slots=2)
        # A folder only root can enter: the programs and every run live here.
        cls.private = tempfile.mkdtemp(prefix="farm-private-")
        # Ctrl-C skips tearDownClass
        atexit.register(shutil.rmtree, cls.private, ignore_errors=True)
        cls.program = stand_in(os.path.join(cls.private, "bin"), copy=True)
        # What a game of the stand-in on the ssh host needs beside it.
        cls.send_real = ["--", "--transferfile",
                         os.path.join(cls.private, "bin", ".", "real-tessmarin2048")]

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        shutil.rmtree(cls.private, ignore_errors=True)
        left = subprocess.run(["id", cls.host.user], capture_output=True).returncode == 0
        assert not left and not os.path.exists(cls.host.base), "the ssh host was not removed"
        assert snapshot() == cls.before, "the machine's own ssh files changed"

    def setUp(self):
        require_program(self)
        self.tmp = tempfile.mkdtemp(prefix="run ", dir=self.private)  # a space tests the quoting
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def login_file(self, *lines):
        path = os.path.join(self.tmp, f"logins-{len(os.listdir(self.tmp))}")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        return path

    def assert_remote_left_nothing(self, host):
        listing = host.ssh(
            "find . -path ./.ssh -prune -o -newer .ssh/authorized_keys -print").stdout.split()
        self.assertEqual([p for p in listing if p not in (".", "./.parallel", "./.parallel/tmp")],
                         [])

    def assert_resume_replays_exactly(self, missing, run_dir, games, seed, log, *options):
        """`resume` plays the games in `missing` and no other (the fake program writes each
        game's seed to `log`), then merges the same report as one long run."""
        resumed = run_farm("resume", run_dir, *options, env=dict(os.environ, FAKE_LOG=log))
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(games_of_log(log, games, seed), missing)
        assert_run_is_the_long_run(self, run_dir, resumed.stdout, games, seed, "--nodes", "20")

    def test_games_split_between_here_and_the_ssh_host(self):
        host = self.host
        run_dir = os.path.join(self.tmp, "run")
        # The account reaches neither the program nor the run folder.
        refused = host.ssh(f"cat {self.program} || ls '{self.tmp}'")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Permission denied", refused.stderr)

        games, seed = 5, 424242
        logins = self.login_file(host.login, "1/:")
        env = dict(os.environ, FAKE_SLEEP="1")  # the games here are the slow ones
        result = run_farm("run", str(games), "--seed", str(seed), "--nodes", "20", "--dir",
                          run_dir, "--program", self.program, "--sshloginfile", logins,
                          *self.send_real, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        assert_run_is_the_long_run(self, run_dir, result.stdout, games, seed, "--nodes", "20")

        # Both machines played, every game once, and the last progress line says which.
        hosts = joblog(run_dir)
        self.assertEqual(sorted(hosts), list(range(1, games + 1)))
        self.assertTrue(all(status == 0 for _, status in hosts.values()))
        here = sum(login == ":" for login, _ in hosts.values())
        self.assertTrue(0 < here < games, hosts)
        last = result.stderr.strip().split("\n")[-1]
        self.assertRegex(last, rf"^bench-farm: {games}/{games} games done \((here {here}, "
                               rf"{ssh_host.ALIAS} {games - here}|{ssh_host.ALIAS} {games - here}, "
                               rf"here {here})\), \d+:\d\d:\d\d elapsed, ETA 0:00:00$")
        self.assert_remote_left_nothing(host)

    def test_games_of_the_built_program_split_between_here_and_the_ssh_host(self):
        folder = os.path.join(self.private, "real")
        os.makedirs(folder)
        program = shutil.copy(PROGRAM, folder)
        shutil.copy(os.path.join(os.path.dirname(PROGRAM), "tessmarin2048-records"), folder)
        run_dir = os.path.join(self.tmp, "real")
        games, seed, options = 4, 42, ["--nodes", "100", "--p2", "0.9"]
        result = run_farm("run", str(games), "--seed", str(seed), *options, "--dir", run_dir,
                          "--program", program,
                          "--sshloginfile", self.login_file(self.host.login, "1/:"))
        self.assertEqual(result.returncode, 0, result.stderr)
        logins = {login for login, _ in joblog(run_dir).values()}
        self.assertEqual(len(logins), 2, logins)
        # The merged record is the program's own record of one run of the same games.
        assert_run_is_the_long_run(self, run_dir, result.stdout, games, seed, *options,
                                   tail="P2: 0.9\n")
        self.assert_remote_left_nothing(self.host)

    def test_refused_login_fails_only_its_games(self):
        run_dir = os.path.join(self.tmp, "run")
        log = os.path.join(self.tmp, "played.log")
        games, seed = 4, 77
        # An account the server does not allow: every login is refused.
        refused = self.host.login.replace("ssh -F", f"ssh -l {self.host.user}x -F")
        result = run_farm("run", str(games), "--seed", str(seed), "--nodes", "20",
                          "--dir", run_dir, "--program", self.program,
                          "--sshloginfile", self.login_file("1/:", refused),
                          env=dict(os.environ, FAKE_LOG=log))
        self.assertEqual(result.returncode, 1)
        self.assertIn("Permission denied", result.stderr)
        failed = sorted(g for g, (login, status) in joblog(run_dir).items() if status != 0)
        self.assertTrue(failed)
        self.assertIn(f"games not complete: {farm.game_list(failed)};", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))

        os.remove(log)
        self.assert_resume_replays_exactly(failed, run_dir, games, seed, log,
                                           "--sshloginfile", self.login_file("1/:"))

    def test_host_that_dies_mid_game(self):
        host = ssh_host.SshHost(slots=2)
        self.addCleanup(host.close)
        run_dir = os.path.join(self.tmp, "run")
        games, seed = 5, 31337
        # Every game on the host waits until the host is gone (parallel hands FAKE_HOLD to
        # the host); those here play.
        farm_run = subprocess.Popen(
            [FARM, "run", str(games), "--seed", str(seed), "--nodes", "20", "--dir", run_dir,
             "--program", self.program, "--sshloginfile", self.login_file(host.login, "1/:"),
             "--", "--env", "FAKE_HOLD"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, FAKE_HOLD="remote"))
        self.addCleanup(lambda: farm_run.poll() is not None or farm_run.kill())
        deadline = time.monotonic() + TIMEOUT
        while not any(os.path.basename(self.program) in cmd for cmd in host.command_lines()):
            self.assertLess(time.monotonic(), deadline, "no game started on the ssh host")
            self.assertIsNone(farm_run.poll(),
                              "the farm ended before a game started on the ssh host")
            time.sleep(0.2)
        host.stop_server()  # the machine is gone: its games end, its logins fail
        out, err = farm_run.communicate(timeout=TIMEOUT)
        self.assertEqual(farm_run.returncode, 1, err)
        self.assertEqual(out, "")
        log = joblog(run_dir)
        lost = sorted(g for g in range(1, games + 1) if log.get(g, ("", 1))[1] != 0)
        self.assertTrue(lost)
        self.assertTrue(all(log[g][0] != ":" for g in lost if g in log))
        self.assertIn(f"games not complete: {farm.game_list(lost)};", err)
        self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))

        played = os.path.join(self.tmp, "played.log")
        self.assert_resume_replays_exactly(lost, run_dir, games, seed, played)

    def test_truncated_record_from_the_ssh_host(self):
        host = self.host
        run_dir = os.path.join(self.tmp, "run")
        games, seed = 3, 9000
        logins = self.login_file(host.login)
        played = os.path.join(host.home, "played.log")  # the account's own: the games run there
        second = game_seeds(games, seed)[1]
        env = dict(os.environ, FAKE_TRUNCATE=second, FAKE_LOG=played)
        result = run_farm("run", str(games), "--seed", str(seed), "--nodes", "20", "--dir",
                          run_dir, "--program", self.program, "--sshloginfile", logins,
                          *self.send_real, "--env", "FAKE_TRUNCATE", "--env", "FAKE_LOG", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr,
                         r"game 2: .*game-0002\.jsonl is set aside as \.bad \(.*\); "
                         r"it will be played again")
        self.assertIn("2 of 3 games complete; games not complete: 2;", result.stderr)
        self.assertTrue(os.path.exists(os.path.join(run_dir, "games", "game-0002.jsonl.bad")))
        self.assertFalse(os.path.exists(os.path.join(run_dir, "report.txt")))
        kept = {g: os.stat(os.path.join(run_dir, "games", farm.game_file_name(g, games))).st_ino
                for g in (1, 3)}

        host.ssh(f"rm -f {played}")
        resumed = run_farm("resume", run_dir, "--sshloginfile", logins, *self.send_real,
                           "--env", "FAKE_LOG", env=dict(os.environ, FAKE_LOG=played))
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(host.ssh(f"cat {played}").stdout, f"{second}\n")
        for game, inode in kept.items():
            self.assertEqual(
                os.stat(os.path.join(run_dir, "games", farm.game_file_name(game, games))).st_ino,
                inode)
        assert_run_is_the_long_run(self, run_dir, resumed.stdout, games, seed, "--nodes", "20")
        host.ssh(f"rm -f {played}")
        self.assert_remote_left_nothing(host)


def main():
    if os.geteuid() != 0:
        print("SKIPPED: the ssh farm test needs root: "
              "it adds a throwaway account and runs its own sshd")
        return SKIP
    missing = ssh_host.missing_tools() + (["parallel"] if shutil.which("parallel") is None else [])
    if missing:
        print(f"FAILED: the ssh farm test needs the Debian packages: {' '.join(missing)}")
        return 1
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
