"""The GNU parallel side of a run: the command of each game, the options that
carry the program to other machines and the records back, --jobs, and one
session of parallel on the run folder.

With --threads T every game searches on T threads (the program's 0, one
per core, is refused: the machines of a run may differ in cores, and
its games must agree). Unless --jobs is given, each machine then plays a game
per T of its cores, through parallel's --jobs 100/T %. parallel rounds that
up: a machine with fewer than T cores plays one game, and one whose cores are
not a multiple of T one game more than its cores hold (3 cores, T = 2: two
games, four threads).

A game on another machine (a login of --sshloginfile other than ':') runs
there in a working folder of its own that parallel makes (--workdir ...),
with a copy of the program and of the files of its options (--eval FILE) that
parallel sends (--transferfile); its record comes back into games/ (--return),
after which parallel removes the folder (--cleanup). rsync writes a returned
file under a temporary name and renames it once it is whole, and the farm has
the program's records tool check every game file before it counts.
"""

import fcntl
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

from . import FarmError
from .progress import Progress
from .program import check_program, game_files, game_options, search_threads
from .rundir import complete_games, games_folder, save_config


def prune_joblog(run_dir, complete):
    """Makes the job log hold one success line for every game whose file is
    complete and none for any other game, so that parallel's --resume-failed
    plays exactly the games still missing: those killed before parallel logged
    them, those that failed, and those whose file went missing or is broken. A
    game whose file is complete but whose job was killed before its line was
    written gets a line of its own."""
    path = os.path.join(run_dir, "joblog")
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    header = "\t".join(["Seq", "Host", "Starttime", "JobRuntime", "Send", "Receive", "Exitval",
                        "Signal", "Command"])
    kept = {}
    for line in lines[1:]:
        fields = line.split("\t")
        if len(fields) >= 9 and fields[0].isdigit() and fields[6] == "0" and fields[7] == "0":
            kept.setdefault(int(fields[0]), line)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(header + "\n")
        for game in sorted(complete):
            f.write(kept.get(game, f"{game}\t:\t0\t0\t0\t0\t0\t0\t"
                                   "bench-farm: game file complete") + "\n")
    os.replace(path + ".tmp", path)


def game_command(config, games, here):
    """The shell command that plays one game ({2} the seed, {3} the file, {4} the position of
    a run with --positions) into the folder
    `games` (a path that ends in "/", or "" for the working folder). `here`: with the
    program and files of this machine; else with their copies in the working folder.
    The record becomes {3} only when the program ended with status 0; $$ makes each
    attempt's partial file its own, should an attempt of a run whose parallel was killed
    outright still be going."""
    program = config["program"] if here else "./" + os.path.basename(config["program"])
    options = "".join(" " + shlex.quote(o) for o in game_options(config, here))
    if config.get("positions") is not None:
        options += " --position {4}"
    part, final = shlex.quote(games) + "{3}.part.$$", shlex.quote(games) + "{3}"
    return (f"{shlex.quote(program)} --benchmark 1 --seed {{2}}{options} --record {part} "
            f">/dev/null && mv {part} {final}")


def job_command(run_dir, config, remote):
    """The shell command parallel runs for one game ({1} number, {2} seed, {3} file). With
    `remote`, a job on another machine plays in its working folder and leaves the record
    there for --return; a job of this machine (login ':') writes into games/ as without
    other machines."""
    here = game_command(config, os.path.join(games_folder(run_dir), ""), here=True)
    if not remote:
        return here
    there = game_command(config, "", here=False)
    return f'if [ "$PARALLEL_SSHLOGIN" = : ]; then {here}; else {there}; fi'


def has_other_machines(sshloginfile):
    """Whether a login file names a machine other than this one (':'), after
    parallel's optional "@group/" and "N/" prefixes."""
    try:
        with open(sshloginfile, encoding="utf-8") as f:
            lines = [line.strip() for line in f]
    except OSError as error:
        raise FarmError(f"cannot read the login file: {error}") from None
    logins = [re.sub(r"^(@[^/]*/)?(\d+/)?", "", line)
              for line in lines if line and not line.startswith("#")]
    return any(login != ":" for login in logins)


def transfer_options(run_dir, config):
    """parallel's options that carry the program and the files of its options to other
    machines and the records back; "/./" makes the paths relative to the job's working
    folder."""
    sent = []
    for path in [config["program"], *game_files(config)]:
        folder, name = os.path.split(path)
        sent += ["--transferfile", os.path.join(folder, ".", name)]
    return ["--workdir", "...", *sent, "--return", os.path.join(games_folder(run_dir), ".", "{3}"),
            "--cleanup"]


def jobs_option(config, jobs):
    """parallel's --jobs: the user's `jobs`, else with --threads T one game per T
    cores of each machine. parallel runs ceil(cores * share / 100) jobs on a
    machine (cores: its CPU threads, or the N of an "N/" login), and the share
    is 100/T rounded down to 6 decimals: a multiple of T cores gets exactly
    cores/T games, any other number of cores one more, and never 0."""
    if jobs:
        return ["--jobs", jobs]
    if search_threads(config) == 1:
        return []
    whole, part = divmod(100_000_000 // search_threads(config), 1_000_000)
    return ["--jobs", f"{whole}.{part:06d}".rstrip("0").rstrip(".") + "%"]


def check_tools(args):
    """GNU parallel here, and rsync too when the login file names other machines."""
    if shutil.which("parallel") is None:
        raise FarmError("GNU parallel is not installed (Debian: apt-get install parallel)")
    if (args.sshloginfile and has_other_machines(args.sshloginfile)
            and shutil.which("rsync") is None):
        raise FarmError("rsync is not installed; parallel needs it here and on every other "
                        "machine to send the program and bring the records back "
                        "(Debian: apt-get install rsync)")


def hold_lock(path):
    """The lock file at `path`, open and held for as long as it stays open, or
    None when another process holds it."""
    lock = open(path, "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        lock.close()
        return None
    return lock


def lock_run(run_dir):
    """Keeps any other bench-farm off the run folder for as long as the returned file is open."""
    lock = hold_lock(os.path.join(run_dir, "farm.lock"))
    if lock is None:
        raise FarmError(f"another bench-farm is working on {run_dir}")
    return lock


def play_missing(run_dir, config, args):
    """Plays the games of the run that are not complete in one session of parallel
    and returns the set of complete games after it."""
    complete = complete_games(run_dir, config, set_aside=True)
    prune_joblog(run_dir, complete)
    for name in os.listdir(games_folder(run_dir)):
        # Partial records of this machine, and files rsync had not finished.
        if ".part." in name or name.startswith("."):
            os.remove(os.path.join(games_folder(run_dir), name))
    missing = [g for g in range(1, config["games"] + 1) if g not in complete]
    if missing:
        check_program(config["program"])
        print(f"bench-farm: {len(missing)} of {config['games']} games to play in {run_dir}",
              file=sys.stderr)
        command = ["parallel", "--will-cite", "--joblog", os.path.join(run_dir, "joblog"),
                   "--resume-failed", "--colsep", "\t",
                   "--arg-file", os.path.join(run_dir, "seeds.tsv")]
        command += jobs_option(config, args.jobs)
        remote = bool(args.sshloginfile) and has_other_machines(args.sshloginfile)
        if args.sshloginfile:
            command += ["--sshloginfile", args.sshloginfile]
        if remote:
            command += transfer_options(run_dir, config)
        command += args.parallel_options + [job_command(run_dir, config, remote)]
        started = time.monotonic()
        session = {"started": time.strftime("%Y-%m-%dT%H:%M:%S%z"), "wall_seconds": 0.0}
        config["sessions"].append(session)
        status = None
        progress = Progress(run_dir, config, complete)
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True, errors="replace")

        def relay():
            for line in child.stderr:
                progress.message(line)

        relay_thread = threading.Thread(target=relay, daemon=True)
        relay_thread.start()

        def record_time():
            session["wall_seconds"] = round(time.monotonic() - started, 3)
            save_config(run_dir, config)

        def on_term(signum, frame):
            child.send_signal(signum)

        ticks = 0

        def wait_a_second():
            """parallel's exit status, or None after a second's progress."""
            nonlocal ticks
            try:
                return child.wait(timeout=1)
            except subprocess.TimeoutExpired:
                ticks += 1
                progress.update()
                if ticks % 5 == 0:
                    record_time()
                return None

        previous = signal.signal(signal.SIGTERM, on_term)
        try:
            while status is None:
                try:
                    status = wait_a_second()
                except KeyboardInterrupt:
                    # Wherever the Ctrl-C lands, parallel is told and waited for, so
                    # that no game of this session outlives it. It stops its jobs,
                    # whether it saw the Ctrl-C itself or not.
                    child.send_signal(signal.SIGINT)
        finally:
            signal.signal(signal.SIGTERM, previous)
            record_time()
            relay_thread.join(timeout=10)
            progress.update()
            progress.close()
        complete = complete_games(run_dir, config, set_aside=True)
    return complete

