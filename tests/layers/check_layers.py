#!/usr/bin/env python3
"""The layer rule of the source tree: a folder includes only from folders below it.

It also holds the one rule that goes with it: only the front end (src/cli/)
touches standard error, so failures have to travel up to it as values.

The folders of src/ are layers, lowest first:

    util < board < network < search < serve, selftest, benchmark, train < cli, wasm < main.cpp

A file may include headers from its own folder and from lower layers. It may
never include from a higher layer, nor from another folder of its own layer
(serve, selftest, benchmark and train are four modes that know nothing of each other;
cli and wasm are two front ends, the program's and the web page's engine's).

The search's own folders are layers too, lowest first:

    search/tables < search/recursion < search/threads, search/control < search/

(the tables; the recursion and one iteration; the threaded iteration and the
deepening loop with its policies, which know nothing of each other; and the
files of search/ itself, which put them together for the modes).
The tests of a folder (tests/<folder>/) stand in that folder's layer, and the
shared test helpers (tests/support/) in the board layer. The fuzz and benchmark
programs (fuzz/, bench/) stand beside cli: they may use every mode, but not the
front end.

Run it to list the offending includes and uses of standard error (exit status 1
when there are any).
"""
import pathlib
import re
import sys

LAYERS = {
    "util": 0,
    "board": 1,
    "network": 2,
    "search": 3,
    "serve": 4,
    "selftest": 4,
    "benchmark": 4,
    "train": 4,
    "cli": 5,
    "wasm": 5,
    "main": 6,
}
# The search's folders, lowest first, and the rank of the files of search/ itself.
SEARCH_PARTS = {
    "tables": 0,
    "recursion": 1,
    "threads": 2,
    "control": 2,
}
SEARCH_TOP = 3
# Where the files outside src/ stand: tests/support with the board layer, the
# fuzz and benchmark programs with cli (as a folder of their own).
TEST_SUPPORT_LAYER = "board"
CLIENT_RANK = LAYERS["cli"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp"}
STANDARD_ERROR = re.compile(r"\b(STDERR_FILENO|stderr|std::cerr|std::clog|perror)\b")


def folder_of(root, path):
    """(folder, rank, is_test) of a source file, or None when no rule applies."""
    parts = path.relative_to(root).parts
    if parts[0] == "src":
        folder = "main" if len(parts) == 2 else parts[1]
        return (folder, LAYERS[folder], False) if folder in LAYERS else None
    if parts[0] == "tests" and len(parts) >= 3:
        if parts[1] == "support":
            return (TEST_SUPPORT_LAYER, LAYERS[TEST_SUPPORT_LAYER], True)
        if parts[1] in LAYERS:
            return (parts[1], LAYERS[parts[1]], True)
        return None
    if parts[0] in ("fuzz", "bench"):
        return (parts[0], CLIENT_RANK, False)
    return None


def violations(root):
    """Each include that breaks the rule, as 'path:line: text (why)'."""
    root = pathlib.Path(root)
    found = []
    for top in ("src", "tests", "fuzz", "bench"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            own = folder_of(root, path)
            if own is None:
                continue
            folder, rank, is_test = own
            part = search_part(root, path) if folder == "search" and not is_test else None
            text = path.read_text(encoding="utf-8")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                why = judge(folder, rank, is_test, target) or judge_search_part(part, target)
                if why:
                    where = path.relative_to(root)
                    found.append(f'{where}:{line}: #include "{target}" ({why})')
    return found


def judge(folder, rank, is_test, target):
    """Why `folder` may not include `target`, or None when it may."""
    head = target.split("/")[0]
    if is_test and head == "support":
        return None
    if head == folder:
        return None
    if head not in LAYERS or head == "main":
        return f"{head} is not a layer"
    if LAYERS[head] > rank:
        return f"{head} is a layer above {folder}"
    if LAYERS[head] == rank:
        return f"{head} is beside {folder} in the same layer"
    return None


def search_part(root, path):
    """The search folder of a file under src/search/: its subfolder, or "" for search/ itself."""
    parts = path.relative_to(root).parts
    return parts[2] if len(parts) > 3 else ""


def judge_search_part(part, target):
    """Why a file of the search's folder `part` may not include `target`, or None when it may."""
    if part is None or not target.startswith("search/"):
        return None
    pieces = target.split("/")
    wanted = pieces[1] if len(pieces) > 2 else ""
    if wanted == part:
        return None
    own = SEARCH_PARTS.get(part, SEARCH_TOP)
    if wanted not in SEARCH_PARTS:
        return None if own == SEARCH_TOP else f"search/{pieces[1]} is above search/{part}"
    if SEARCH_PARTS[wanted] > own:
        return f"search/{wanted} is above search/{part}"
    if SEARCH_PARTS[wanted] == own:
        return f"search/{wanted} is beside search/{part}"
    return None


def standard_error_uses(root):
    """Each line under src/, outside src/cli/, that names standard error."""
    root = pathlib.Path(root)
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        if path.relative_to(root).parts[:2] == ("src", "cli"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if STANDARD_ERROR.search(line):
                where = path.relative_to(root)
                found.append(f"{where}:{number}: {line.strip()} (only cli writes standard error)")
    return found


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
    found = violations(root) + standard_error_uses(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
