"""Checks that every relative link in README.md, docs/ and examples/*/README.md leads somewhere:
the file (or folder) it names exists, and a #fragment names a heading of that file, formed as the
repository's Markdown renderer forms heading anchors (lower case; letters, digits, spaces, hyphens
and underscores kept; spaces as hyphens; a repeated heading gets -1, -2, ...). Links inside code
are not links; links with a scheme (https:, mailto:) are not checked.
"""

import glob
import os
import re
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FENCE = re.compile(r"^```.*?^```[ \t]*$", re.M | re.S)
CODE = re.compile(r"`[^`\n]*`")
LINK = re.compile(r"!?\[(?:[^\]\n]|\][^(\n])*?\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})[ \t]+(.+?)[ \t]*#*[ \t]*$", re.M)


def documents():
    paths = [os.path.join(ROOT, "README.md")]
    paths += sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    paths += sorted(glob.glob(os.path.join(ROOT, "examples", "*", "README.md")))
    return [p for p in paths if os.path.exists(p)]


def without_code(text):
    """The text with fenced blocks and code spans blanked, line breaks kept."""
    text = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return CODE.sub("", text)


def anchors(path):
    """The anchors of a Markdown file's headings."""
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    seen = {}
    found = set()
    for match in HEADING.finditer(text):
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", match.group(2))  # a link's text
        slug = "".join(c for c in title.lower() if c.isalnum() or c in " -_").replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


class LinksTest(unittest.TestCase):
    def test_every_relative_link_and_anchor_resolves(self):
        checked = 0
        for path in documents():
            with open(path, encoding="utf-8") as f:
                text = without_code(f.read())
            for match in LINK.finditer(text):
                target = match.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                line = text.count("\n", 0, match.start()) + 1
                where = f"{os.path.relpath(path, ROOT)}:{line}: {target}"
                file_part, _, fragment = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                with self.subTest(where):
                    self.assertTrue(os.path.exists(linked), f"{where}: no such file")
                    if fragment and os.path.isfile(linked) and linked.endswith(".md"):
                        self.assertIn(fragment, anchors(linked), f"{where}: no such heading")
                checked += 1
        self.assertGreater(checked, 0, "no link found: the pattern no longer reads the docs")

    def test_anchor_rule(self):
        cases = {
            "## Standard rules (`--use-p2`)": "standard-rules---use-p2",
            "### Budgets in work, the strong search and evaluation files":
                "budgets-in-work-the-strong-search-and-evaluation-files",
            "## KẾT QUẢ": "kết-quả",
        }
        for heading, slug in cases.items():
            with self.subTest(heading), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "page.md")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(heading + "\n\n" + heading + "\n")
                self.assertEqual(anchors(path), {slug, slug + "-1"})


if __name__ == "__main__":
    unittest.main()
