"""95 % intervals for the farm's figures, in the standard library alone.

- A rate (games that reached a tile out of all games): the Wilson score
  interval, which stays inside 0 to 1 and keeps a sensible width at 0 % and
  100 %, where the usual p +- z * sqrt(p (1 - p) / n) shrinks to nothing.
- A difference of two rates on the same games (paired): Newcombe's hybrid
  score interval for paired data (Newcombe 1998, Statistics in Medicine 17,
  method 10), the two rates' Wilson intervals combined through the phi
  correlation of the pairs.
- A mean of per-game differences: Student's t with n - 1 degrees of freedom.
"""

import math
from statistics import NormalDist, fmean, stdev

CONFIDENCE = 0.95
Z = NormalDist().inv_cdf(0.5 + CONFIDENCE / 2)


def wilson_interval(successes, trials, z=Z):
    """(low, high) of the Wilson score interval for successes / trials (trials > 0)."""
    p = successes / trials
    z2n = z * z / trials
    centre = (p + z2n / 2) / (1 + z2n)
    half = z * math.sqrt(p * (1 - p) / trials + z2n / (4 * trials)) / (1 + z2n)
    return max(0.0, centre - half), min(1.0, centre + half)


def paired_difference_interval(both, a_only, b_only, neither, z=Z):
    """(low, high) of Newcombe's hybrid score interval for rate B - rate A over
    paired games: `both` reached the mark in both runs, `a_only` in A alone,
    `b_only` in B alone, `neither` in none."""
    n = both + a_only + b_only + neither
    a, b = both + a_only, both + b_only
    pa, pb = a / n, b / n
    la, ua = wilson_interval(a, n, z)
    lb, ub = wilson_interval(b, n, z)
    margins = a * (n - a) * b * (n - b)
    phi = (both * neither - a_only * b_only) / math.sqrt(margins) if margins else 0.0
    low = math.sqrt(max(0.0, (pb - lb) ** 2 - 2 * phi * (pb - lb) * (ua - pa) + (ua - pa) ** 2))
    high = math.sqrt(max(0.0, (ub - pb) ** 2 - 2 * phi * (ub - pb) * (pa - la) + (pa - la) ** 2))
    return pb - pa - low, pb - pa + high


def t_two_sided(t, df):
    """P(|T| <= t) for Student's T with a whole number `df` of degrees of freedom
    (t >= 0), by its finite series in theta = atan(t / sqrt(df))."""
    theta = math.atan(t / math.sqrt(df))
    c2 = math.cos(theta) ** 2
    if df % 2:
        term = total = math.cos(theta) if df > 1 else 0.0
        for k in range(3, df - 1, 2):
            term *= c2 * (k - 1) / k
            total += term
        return 2 / math.pi * (theta + math.sin(theta) * total)
    term = total = 1.0
    for k in range(2, df - 1, 2):
        term *= c2 * (k - 1) / k
        total += term
    return math.sin(theta) * total


def t_quantile(df, confidence=CONFIDENCE):
    """The t with P(|T| <= t) = `confidence`, df degrees of freedom: Newton's
    method from the normal quantile, below the root, where the two-sided
    probability is concave and each step stays below it."""
    density_scale = math.exp(math.lgamma((df + 1) / 2) - math.lgamma(df / 2)) / math.sqrt(
        df * math.pi)
    t = NormalDist().inv_cdf(0.5 + confidence / 2)
    for _ in range(200):
        density = density_scale * (1 + t * t / df) ** (-(df + 1) / 2)
        step = (confidence - t_two_sided(t, df)) / (2 * density)
        t += step
        if step < 1e-12 * t:
            break
    return t


def mean_interval(values, confidence=CONFIDENCE):
    """(mean, low, high): the mean of `values` with its Student's t interval;
    low and high are None for fewer than two values."""
    mean = fmean(values)
    if len(values) < 2:
        return mean, None, None
    half = t_quantile(len(values) - 1, confidence) * stdev(values) / math.sqrt(len(values))
    return mean, mean - half, mean + half
