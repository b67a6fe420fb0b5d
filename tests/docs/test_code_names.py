"""Checks that the code names the docs give exist in the tree: in README.md, docs/*.md and
examples/*/README.md, every code span (text in single backticks, outside fenced blocks) that
looks like a code name must name something real.

- A file path under src/ tests/ tools/ web/ examples/ evals/ bench/ fuzz/ (or a path under
  src/ written without it, `serve/protocol.cpp`) must exist; `a.h/.cpp` names both files.
- A type (`SearchWorkspace`), a function (`parse_request`, `read_options()`), a constant
  (`MOVE_CAP`), qualified (`ServeSession::reply`) or a test's name (`Serve.PortablePath...`),
  must appear as a word in the sources: the C++ and Python code, the scripts and the build
  files of the tree.

Anything else in backticks is not a code name and is not checked: options (`--strong`),
protocol lines (`S|0.9|...`), shell commands, sample outputs, numbers and JSON fields written
with their values. The lists below name the deliberate exceptions.
"""

import glob
import os
import re
import subprocess
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FENCE = re.compile(r"^```.*?^```[ \t]*$", re.M | re.S)
CODE = re.compile(r"`([^`\n]+)`")
TOP_FOLDERS = ("src", "tests", "tools", "web", "examples", "evals", "bench", "fuzz")
SRC_FOLDERS = ("util", "board", "search", "serve", "selftest", "benchmark", "cli", "wasm")
PATH = re.compile(r"^(?:%s)/[\w./-]*$" % "|".join(TOP_FOLDERS + SRC_FOLDERS))
WORD = r"[A-Za-z_][A-Za-z0-9_]*"
# A type in CamelCase (two capitals at least), a snake_case name with an underscore, or an
# UPPER_CASE constant with one; any of them qualified by :: or . and followed by ().
NAME_PART = r"(?:[A-Z][a-z0-9]+[A-Z]\w*|[a-z][a-z0-9]*(?:_[a-z0-9]+)+|[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)"
NAME = re.compile(r"^(%s)(?:(?:::|\.)(%s))*(?:\(\))?$" % (WORD, WORD))

# Deliberate exceptions: names the docs give that are not in the tree, on purpose.
NOT_IN_THE_TREE = {
    # CTest's names of the web tests, which tests/web/CMakeLists.txt forms as web_${name}.
    "web_engine",
    "web_game",
    # Names of other programs: an ssh option and a browser's type.
    "ServerAliveCountMax",
    "SharedArrayBuffer",
    # What the browser example writes when it runs, not a file of the tree.
    "examples/browser/out/",
}

def documents():
    paths = [os.path.join(ROOT, "README.md")]
    paths += sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    paths += sorted(glob.glob(os.path.join(ROOT, "examples", "*", "README.md")))
    return [p for p in paths if os.path.exists(p)]


def source_text():
    """Every tracked file of code, scripts, build files and test data, and the tracked paths
    themselves (a folder's name is a name too), as one text."""
    listed = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True,
                            check=True).stdout.split("\n")
    kept = [name for name in listed if name and not name.startswith("docs/")
            and not name.endswith(".md") and not name.startswith("fuzz/corpus/")
            and (name.endswith((".h", ".cpp", ".py", ".js", ".txt", ".json", ".cmake", ".eval"))
                 or "/" in name and "." not in os.path.basename(name))]
    texts = ["\n".join(listed)]
    for name in kept:
        try:
            with open(os.path.join(ROOT, name), encoding="utf-8") as f:
                texts.append(f.read())
        except (OSError, UnicodeDecodeError):
            pass
    return "\n".join(texts)


def code_spans(path):
    """(line, span) of every code span outside fenced blocks."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    for number, line in enumerate(text.split("\n"), start=1):
        for match in CODE.finditer(line):
            yield number, match.group(1).strip()


def path_exists(span):
    """Whether the file or folder the path span names exists; `a.h/.cpp` names two."""
    path = span if span.split("/")[0] in TOP_FOLDERS else "src/" + span
    if re.search(r"\.\w+/\.\w+$", path):
        stem, _, other = path.rpartition("/")
        return path_exists_plain(stem) and path_exists_plain(
            os.path.splitext(stem)[0] + other)
    return path_exists_plain(path)


def path_exists_plain(path):
    """Whether the path exists; a module named without its extension (`benchmark/runner`) is
    its header or its source."""
    path = os.path.join(ROOT, path.rstrip("/"))
    return any(os.path.exists(path + ext) for ext in ("", ".h", ".cpp", ".py"))


def missing_names(span, sources):
    """The parts of a name span that no source gives as a word (a word of its own, or a
    compiler's setting -sNAME)."""
    parts = re.findall(WORD, span.removesuffix("()"))
    return [p for p in parts if re.fullmatch(NAME_PART, p)
            and not re.search(r"(?:(?<![A-Za-z0-9_])|(?<=-s))%s(?![A-Za-z0-9_])" % re.escape(p),
                              sources)]


class CodeNamesTest(unittest.TestCase):
    def test_every_code_name_in_the_docs_exists(self):
        sources = source_text()
        faults, checked = [], 0
        for path in documents():
            document = os.path.relpath(path, ROOT)
            for number, span in code_spans(path):
                if span in NOT_IN_THE_TREE or re.search(r"[<>*{}…]|\.\.\.", span):
                    continue
                if PATH.match(span) and "/" in span:
                    checked += 1
                    fault = None if path_exists(span) else "no such file"
                elif NAME.match(span) and re.search(NAME_PART, span):
                    checked += 1
                    missing = missing_names(span, sources)
                    fault = f"no source names {', '.join(missing)}" if missing else None
                else:
                    continue
                if fault:
                    faults.append(f"{document}:{number}: `{span}`: {fault}")
        self.assertGreater(checked, 100)  # the check found the docs' code names at all
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


if __name__ == "__main__":
    unittest.main()
