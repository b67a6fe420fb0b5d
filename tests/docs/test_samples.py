"""Checks the sample outputs in README.md, docs/ and examples/ against the built program.

A sample is a fenced code block right after the comment line `<!-- sample -->`; two kinds:

- a command: the block's first line is `$ build/release/tessmarin2048 ARGS`, the rest is what
  the program writes to standard output for ARGS (the run's wall time `Thời gian` is not
  compared), or, when it starts with `Error: `, the error line it writes to standard error,
  ending with status 1 and nothing on standard output;
- a serve session: `< ` lines are replies and `> ` lines requests (`>` alone is an empty
  line), starting with READY; the requests are sent to `--serve` and every reply must match
  (an R reply's elapsed microseconds, field 5, are not compared).

After `<!-- sample: shape -->` a command's output is compared with its numbers and move names
blanked out: the run depends on timing, so only its form is checked. After
`<!-- sample: serve ARGS -->` a session runs with `--serve ARGS`. Samples of the browser
example (`$ node examples/browser/play.js ...`) need its packages and Chromium:
tests/docs/browser_samples.py checks them, in the browser step of tools/run-tests.

The program is the one named by TESSMARIN_PROGRAM (CTest sets it).
"""

import glob
import os
import re
import shlex
import subprocess
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROGRAM = os.environ.get("TESSMARIN_PROGRAM",
                         os.path.join(ROOT, "build", "release", "tessmarin2048"))
PROGRAM_IN_DOCS = "build/release/tessmarin2048"
BROWSER_IN_DOCS = "node examples/browser/play.js"
SAMPLE = re.compile(r"^<!-- sample(?:: (shape|serve [^>]*?))? -->\n+```[a-z]*\n(.*?)^```$",
                    re.M | re.S)


def documents():
    paths = [os.path.join(ROOT, "README.md")]
    paths += sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    paths += sorted(glob.glob(os.path.join(ROOT, "examples", "*", "README.md")))
    return [p for p in paths if os.path.exists(p)]


def samples():
    """(document, line number, modifier, block text) of every marked sample; the modifier is
    "shape", "serve ARGS" or empty."""
    found = []
    for path in documents():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in SAMPLE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            found.append((os.path.relpath(path, ROOT), line, match.group(1) or "",
                          match.group(2)))
    return found


def without_wall_time(text):
    return re.sub(r"^Thời gian: [\d.]+s$", "Thời gian: ?s", text, flags=re.M)


def shape(text):
    text = re.sub(r"\b(UP|DOWN|LEFT|RIGHT)\b", "MOVE", text)
    return re.sub(r"\d+(\.\d+)?", "N", text)


def without_elapsed(reply):
    fields = reply.split("|")
    if fields[0] == "R" and len(fields) == 7:
        fields[5] = "?"
    return "|".join(fields)


def run(args, stdin=""):
    return subprocess.run([PROGRAM, *args], input=stdin.encode(), capture_output=True,
                          timeout=120, check=False)


class SamplesTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(PROGRAM, os.X_OK), f"no program at {PROGRAM}")
        self.samples = samples()

    def of_kind(self, first_line_prefix):
        return [s for s in self.samples if s[3].startswith(first_line_prefix)]

    def test_every_sample_is_a_command_or_a_session(self):
        for doc, line, _, block in self.samples:
            with self.subTest(f"{doc}:{line}"):
                self.assertTrue(block.startswith((f"$ {PROGRAM_IN_DOCS}", "< READY",
                                                  f"$ {BROWSER_IN_DOCS}")),
                                f"unknown sample kind: {block.splitlines()[0]!r}")

    def test_the_samples_the_readers_rely_on_are_marked(self):
        blocks = [s[3] for s in self.samples]
        wanted = {
            "usage text": f"$ {PROGRAM_IN_DOCS}\n",
            "0-game benchmark": f"$ {PROGRAM_IN_DOCS} --benchmark 0",
            "self-test": f"$ {PROGRAM_IN_DOCS} --selftest",
            "serve session": "< READY",
        }
        for what, prefix in wanted.items():
            with self.subTest(what):
                self.assertTrue(any(b.startswith(prefix) for b in blocks), f"no {what} sample")
        readme = [s for s in self.samples if s[0] == "README.md"]
        self.assertGreaterEqual(len(readme), 3, "README.md lost its marked samples")
        e_replies = [r for b in blocks for r in b.splitlines() if r.startswith("< E|")]
        self.assertGreaterEqual(len(e_replies), 8, "the E replies have no marked session")

    def test_commands(self):
        for doc, line, modifier, block in self.of_kind(f"$ {PROGRAM_IN_DOCS}"):
            with self.subTest(f"{doc}:{line}"):
                command, _, expected = block.partition("\n")
                words = shlex.split(command[2:])
                self.assertEqual(words[0], PROGRAM_IN_DOCS)
                result = run(words[1:])
                if expected.startswith("Error: "):
                    self.assertEqual((result.returncode, result.stdout.decode("utf-8"),
                                      result.stderr.decode("utf-8")), (1, "", expected))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                actual = result.stdout.decode("utf-8")
                if modifier == "shape":
                    self.assertEqual(shape(expected), shape(actual))
                else:
                    self.assertEqual(without_wall_time(expected), without_wall_time(actual))

    def test_serve_sessions(self):
        for doc, line, modifier, block in self.of_kind("< READY"):
            with self.subTest(f"{doc}:{line}"):
                lines = block.splitlines()
                bad = [x for x in lines if not x.startswith(("< ", "> ")) and x != ">"]
                self.assertEqual(bad, [], "a session line is neither '< ' nor '> '")
                requests = "".join(x[2:] + "\n" for x in lines if x.startswith(">"))
                expected = [without_elapsed(x[2:]) for x in lines if x.startswith("< ")]
                extra = shlex.split(modifier)[1:] if modifier.startswith("serve ") else []
                result = run(["--serve", *extra], requests)
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                actual = [without_elapsed(x) for x in result.stdout.decode("utf-8").splitlines()]
                self.assertEqual(expected, actual)


if __name__ == "__main__":
    unittest.main()
