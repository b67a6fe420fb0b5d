"""95 % intervals for the farm's figures, in the standard library alone.

- A rate (games that reached a tile out of all games): the Wilson score
  interval, which stays inside 0 to 1 and keeps a sensible width at 0 % and
  100 %, where the usual p +- z * sqrt(p (1 - p) / n) shrinks to nothing.
"""

import math
from statistics import NormalDist

CONFIDENCE = 0.95
Z = NormalDist().inv_cdf(0.5 + CONFIDENCE / 2)


def wilson_interval(successes, trials, z=Z):
    """(low, high) of the Wilson score interval for successes / trials (trials > 0)."""
    p = successes / trials
    z2n = z * z / trials
    centre = (p + z2n / 2) / (1 + z2n)
    half = z * math.sqrt(p * (1 - p) / trials + z2n / (4 * trials)) / (1 + z2n)
    return max(0.0, centre - half), min(1.0, centre + half)
