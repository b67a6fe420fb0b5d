"""Every source file is named in its folder's CMakeLists.txt.

The build lists its sources by hand, so a new file that is not added there is
never compiled: a test file would silently never run, a header would escape
the check that each header compiles on its own.
"""
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# (folder, files in it that the build must name, how the build names them)
LISTS = [
    ("src", "**/*.cpp", "path"),
    ("src", "**/*.h", "path"),
    ("tests", "*/*_test.cpp", "stem"),
    ("bench", "*_bench.cpp", "stem"),
    ("fuzz", "*_fuzz.cpp", "stem"),
]
# Included twice by search/recursion/compiled.h, never compiled on its own.
NOT_LISTED = {"src/search/recursion/expectimax_body.h"}


class BuildLists(unittest.TestCase):
    def test_every_source_is_named_in_its_cmake_lists(self):
        for folder, pattern, naming in LISTS:
            base = ROOT / folder
            words = set(re.findall(r"[\w./]+", (base / "CMakeLists.txt").read_text()))
            for path in sorted(base.glob(pattern)):
                if str(path.relative_to(ROOT)) in NOT_LISTED:
                    continue
                name = str(path.relative_to(base)) if naming == "path" else path.stem
                with self.subTest(path=str(path.relative_to(ROOT))):
                    self.assertIn(name, words, f"{folder}/CMakeLists.txt does not name it")


if __name__ == "__main__":
    unittest.main()
