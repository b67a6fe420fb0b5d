#!/usr/bin/env python3
"""Checks the samples of the browser example (`$ node examples/browser/play.js ...` after
`<!-- sample -->` or `<!-- sample: shape -->`) by running them from the repository root. They
need the example's packages (npm ci in examples/browser) and Chromium, so tools/run-tests runs
this in its browser step rather than with the other samples (tests/docs/test_samples.py).
"""

import os
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_samples import BROWSER_IN_DOCS, ROOT, samples, shape  # noqa: E402


class BrowserSamplesTest(unittest.TestCase):
    def test_browser_samples(self):
        found = [s for s in samples() if s[3].startswith(f"$ {BROWSER_IN_DOCS}")]
        self.assertTrue(found, "no browser sample")
        for doc, line, modifier, block in found:
            with self.subTest(f"{doc}:{line}"):
                command, _, expected = block.partition("\n")
                result = subprocess.run(shlex.split(command[2:]), cwd=ROOT, capture_output=True,
                                        timeout=600, check=False)
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                actual = result.stdout.decode("utf-8")
                if modifier == "shape":
                    self.assertEqual(shape(expected), shape(actual))
                else:
                    self.assertEqual(expected, actual)


if __name__ == "__main__":
    unittest.main()
