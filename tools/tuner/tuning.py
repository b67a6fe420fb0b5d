"""The tuning folder and its steps.

The folder holds:
  tune.json        the tuning: its options, its start, the constants now (theta), one
                   entry for each finished step (its seed, signs, candidates, mean moves
                   and the constants after it), the step under way, and the wall time of
                   every session; written anew, atomically, when a step starts and ends;
  steps/NNNN/      step NNNN: its candidates' files (plus.eval, minus.eval), their farm
                   runs (plus/, minus/: bench-farm run folders, resumed as the farm
                   resumes) and the farms' logs (plus.log, minus.log);
  candidates/step-NNNN.eval
                   the constants after step NNNN, every --write-every steps and after the
                   last, with their evidence at the top;
  judged.eval      the last file the program was asked to judge.

A step is planned (seed, signs, candidates) and saved before any of its games, so that
a session stopped in it resumes the same step: the farm plays only its games that are not
complete. A step's update is saved only once both of its runs are complete; a session
stopped after that and before tune.json was written does the update again from the same
complete runs.
"""

import json
import os
import sys
import time
from statistics import fmean

from bench_farm.parallel import hold_lock
from bench_farm.records import game_results
from bench_farm.rundir import load_config

from . import TuneError
from . import spsa
from .evaluation import Judge, constants_text, limited, read_file, value_text
from .evaluation import write_atomically, write_constants
from .evidence import game_options, made_lines
from .play import FarmRun, Progress, complete_files, play

STATE = "tune.json"


def load_state(folder):
    try:
        with open(os.path.join(folder, STATE), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        raise TuneError(f"{folder} is not a tuning folder (no {STATE})") from None


def save_state(folder, state):
    write_atomically(os.path.join(folder, STATE), json.dumps(state, indent=2) + "\n")


def lock_folder(folder):
    """Keeps any other tuner off the folder while the returned file is open."""
    lock = hold_lock(os.path.join(folder, "tune.lock"))
    if lock is None:
        raise TuneError(f"another tuner is working on {folder}")
    return lock


def number_width(state):
    return max(4, len(str(state["steps"])))


def step_folder(folder, state, step):
    return os.path.join(folder, "steps", f"{step:0{number_width(state)}d}")


def candidate_path(folder, state, step):
    return os.path.join(folder, "candidates", f"step-{step:0{number_width(state)}d}.eval")


def step_runs(folder, state, plan):
    """The plus and minus runs of the planned step `plan`."""
    runs = []
    for side in ("plus", "minus"):
        where = os.path.join(step_folder(folder, state, plan["step"]), side)
        options = ["--seed", str(plan["seed"]), *game_options(state["nodes"], state["p2"]),
                   "--eval", where + ".eval", "--program", state["program"]]
        runs.append(FarmRun(where, state["games"], options))
    return runs


def plan_step(state, judge, step):
    """Step `step`'s seed, signs and candidates, the candidates kept in the program's
    ranges."""
    keys, theta = state["keys"], state["theta"]
    signs = spsa.draw_signs(state["seed"], step, keys)
    plus, minus = spsa.candidates(theta, signs, state["scales"], step)
    return {"step": step, "seed": spsa.draw_seed(state["seed"], step), "signs": signs,
            "plus": limited(judge, theta, plus, state["scales"]),
            "minus": limited(judge, theta, minus, state["scales"])}


def mean_moves(run):
    """The mean moves per game of a complete farm run."""
    return fmean(r.moves for r in game_results(run.folder, load_config(run.folder)))


def write_candidate(folder, state, step, theta):
    """candidates/step-NNNN.eval: the constants after step `step` with how they were made.
    A file already there with these constants is kept as it is (it may hold a validation)."""
    path = candidate_path(folder, state, step)
    if os.path.exists(path) and read_file(path)[1] == theta:
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_atomically(path, "\n".join(made_lines(state, step)) + "\n" + constants_text(theta))
    return path


def step_line(state, entry):
    """What a finished step shows: its candidates' mean moves and the constants after it."""
    constants = ", ".join(f"{key} {value_text(entry['theta'][key])}" for key in state["keys"])
    return (f"tune: step {entry['step']}/{state['steps']}: mean moves {entry['moves_plus']:.1f} "
            f"(plus) and {entry['moves_minus']:.1f} (minus), {100 * entry['difference']:+.1f} %;"
            f" {constants}")


def tune(folder, state, session):
    """Plays the tuning's steps from the first that is not finished to the last."""
    with lock_folder(folder):
        judge = Judge(state["program"], folder, state["nodes"], state["p2"])
        steps, per_step = state["steps"], 2 * state["games"]
        first = len(state["done"]) + 1
        before = (first - 1) * per_step
        if state["pending"]:
            before += sum(complete_files(run) for run in step_runs(folder, state,
                                                                   state["pending"]))
        progress = Progress(steps * per_step, before)
        started = time.monotonic()
        state["sessions"].append({"started": time.strftime("%Y-%m-%dT%H:%M:%S%z"),
                                  "wall_seconds": 0.0})
        try:
            for step in range(first, steps + 1):
                plan = state["pending"] or plan_step(state, judge, step)
                state["pending"] = plan
                state["sessions"][-1]["wall_seconds"] = round(time.monotonic() - started, 3)
                save_state(folder, state)
                runs = step_runs(folder, state, plan)
                for run, side in zip(runs, ("plus", "minus")):
                    write_constants(run.folder + ".eval", plan[side])

                def show(done, step=step):
                    progress.update(f"step {step}/{steps}, {done}/{per_step} of its games",
                                    (step - 1) * per_step + done)

                play(runs, session, show)
                entry = finish_step(folder, state, judge, plan, runs)
                progress.message(step_line(state, entry))
        finally:
            progress.close()
            state["sessions"][-1]["wall_seconds"] = round(time.monotonic() - started, 3)
            save_state(folder, state)


def finish_step(folder, state, judge, plan, runs):
    """The update of the planned step whose runs are complete: the new constants, the
    step's entry, the candidate file when one is due, and tune.json."""
    step, scales = plan["step"], state["scales"]
    moves_plus, moves_minus = mean_moves(runs[0]), mean_moves(runs[1])
    difference = spsa.relative_difference(moves_plus, moves_minus)
    step_gain = spsa.gain(step, state["steps"], state["rate"])
    targets = spsa.updated(state["theta"], plan["plus"], plan["minus"], scales, difference,
                           step_gain)
    theta = limited(judge, state["theta"], targets, scales)
    entry = dict(plan, moves_plus=moves_plus, moves_minus=moves_minus, difference=difference,
                 gain=step_gain, theta=theta)
    if step % state["write_every"] == 0 or step == state["steps"]:
        write_candidate(folder, state, step, theta)
    state["done"].append(entry)
    state["theta"] = theta
    state["pending"] = None
    save_state(folder, state)
    return entry


def show_done(folder, state):
    """Tells where the tuning's result is when every step is done."""
    path = candidate_path(folder, state, state["steps"])
    print(f"tune: all {state['steps']} steps done; the tuned constants: {path}",
          file=sys.stderr)
    with open(path, encoding="utf-8") as f:
        sys.stdout.write(f.read())
