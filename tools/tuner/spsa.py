"""The method: simultaneous perturbation stochastic approximation (SPSA, Spall 1992).

Each constant i is measured in its step scale s_i. Step k of K (from 1):

  1. c_k = k^-0.101 step scales, and a random sign d_i = +1 or -1 for each constant;
  2. two candidates, theta + c_k s_i d_i and theta - c_k s_i d_i, each constant kept in the
     program's range;
  3. both play the same N games (one seed for the step): mean moves y+ and y-;
  4. r = (y+ - y-) / ((y+ + y-) / 2), the candidates' relative difference;
  5. each constant moves by a_k r / w_i step scales, w_i the candidates' spread in it (2 c_k
     d_i unless a range cut it), at most one step scale, and stays in its range;
     a_k = R ((1 + A) / (k + A))^0.602 with A = K / 10, so a_1 = R: the rate.

The exponents 0.602 and 0.101 are Spall's, the smallest that keep the steps' noise from
adding up; A holds the first tenth of the steps near the full rate. Measuring the
difference relative to the moves makes R mean the same in a game of 2,000 moves and in one
of 20,000: a first step moves each constant by R r / 2 step scales, so at R = 4 a candidate
with 10 % more moves draws the constants 0.2 step scales toward it. The cap bounds the
damage of one step whose few games were all lucky.
"""

import random

ALPHA = 0.602
GAMMA = 0.101
# The largest change of a constant in one step, in its step scales.
MOVE_CAP = 1.0


def perturbation(step):
    """c_k: the candidates' distance from theta at step k, in step scales."""
    return step ** -GAMMA


def gain(step, steps, rate):
    """a_k at step k of `steps`."""
    stability = steps / 10
    return rate * ((1 + stability) / (step + stability)) ** ALPHA


def draw_signs(seed, step, keys):
    """{key: +1 or -1}: the random directions of step k of the tuning with seed `seed`."""
    chance = random.Random(f"tune {seed} step {step} signs")
    return {key: chance.choice((1, -1)) for key in keys}


def draw_seed(seed, step):
    """The base seed of the games of step k: every step plays games of its own."""
    return random.Random(f"tune {seed} step {step} games").getrandbits(64)


def candidates(theta, signs, scales, step):
    """(plus, minus): the two candidates' targets, before the program's ranges."""
    c = perturbation(step)
    plus = {key: theta[key] + c * scales[key] * sign for key, sign in signs.items()}
    minus = {key: theta[key] - c * scales[key] * sign for key, sign in signs.items()}
    return plus, minus


def relative_difference(moves_plus, moves_minus):
    """r: how much more the plus candidate moved, relative to the mean of both."""
    mean = (moves_plus + moves_minus) / 2
    return (moves_plus - moves_minus) / mean if mean else 0.0


def updated(theta, plus, minus, scales, difference, step_gain):
    """theta's targets after a step whose candidates `plus` and `minus` (as played) differ
    by the relative `difference` (plus - minus): each tuned constant moves along the
    estimated gradient, at most MOVE_CAP step scales."""
    targets = {}
    for key, scale in scales.items():
        spread = (plus[key] - minus[key]) / scale
        move = step_gain * difference / spread if spread else 0.0
        targets[key] = theta[key] + max(-MOVE_CAP, min(MOVE_CAP, move)) * scale
    return targets
