"""The layer check: the tree keeps the rules, and the check sees each kind of breach."""
import pathlib
import tempfile
import unittest

import check_layers

ROOT = pathlib.Path(__file__).resolve().parents[2]


def make_tree(files):
    """A temporary tree holding `files` (path -> text); the caller cleans it up."""
    tmp = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = pathlib.Path(tmp.name) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return tmp


class LayerRule(unittest.TestCase):
    def test_the_tree_keeps_the_rules(self):
        self.assertEqual(check_layers.violations(ROOT), [])
        self.assertEqual(check_layers.standard_error_uses(ROOT), [])

    def test_each_breach_is_reported_with_its_line(self):
        cases = [
            ("src/util/output.h", '#include "cli/error_line.h"', "cli is a layer above util"),
            ("src/board/board.h", '#include "search/search.h"', "search is a layer above board"),
            ("src/search/tables/strong_table.h", '#include "search/recursion/expectimax.h"',
             "search/recursion is above search/tables"),
            ("src/search/control/deepen.h", '#include "search/threads/thread_pool.h"',
             "search/threads is beside search/control"),
            ("src/search/recursion/iteration.h", '#include "search/search.h"',
             "search/search.h is above search/recursion"),
            ("src/serve/protocol.h", '#include "benchmark/options.h"',
             "benchmark is beside serve in the same layer"),
            ("src/cli/front_end.cpp", '#include "main.h"', "main.h is not a layer"),
            ("tests/search/x_test.cpp", '#include "serve/protocol.h"',
             "serve is a layer above search"),
            ("tests/support/helper.h", '#include "search/search.h"',
             "search is a layer above board"),
            ("bench/x_bench.cpp", '#include "cli/front_end.h"',
             "cli is beside bench in the same layer"),
            ("src/wasm/engine.cpp", '#include "cli/front_end.h"',
             "cli is beside wasm in the same layer"),
            ("src/serve/session.cpp", '#include "wasm/libcxx_compat.h"',
             "wasm is a layer above serve"),
            ("src/network/ntuple.h", '#include "search/search.h"',
             "search is a layer above network"),
            ("src/board/moves.h", '#include "network/ntuple.h"',
             "network is a layer above board"),
            ("src/train/training_run.cpp", '#include "benchmark/runner.h"',
             "benchmark is beside train in the same layer"),
        ]
        for path, include, why in cases:
            with self.subTest(path=path, include=include):
                with make_tree({path: "// first line\n" + include + "\n"}) as tmp:
                    found = check_layers.violations(tmp)
                self.assertEqual(found, [f"{path}:2: {include} ({why})"])

    def test_lower_and_own_layers_and_test_helpers_are_fine(self):
        files = {
            "src/main.cpp": '#include "cli/front_end.h"\n#include "board/tables.h"\n',
            "src/cli/front_end.cpp": '#include "serve/serve.h"\n#include "benchmark/runner.h"\n',
            "src/search/control/deepen.h": '#include "search/recursion/iteration.h"\n'
                                           '#include "util/clock.h"\n',
            "src/search/search.cpp": '#include "search/threads/parallel_iteration.h"\n'
                                     '#include "search/control/deepen.h"\n',
            "src/util/output.h": "#include <unistd.h>\n#include \"util/error.h\"\n",
            "tests/serve/x_test.cpp": '#include "support/run_program.h"\n#include "util/utf8.h"\n',
            "fuzz/x_fuzz.cpp": '#include "serve/protocol.h"\n#include "benchmark/options.h"\n',
            "src/wasm/engine.cpp": '#include "serve/session.h"\n#include "board/tables.h"\n',
            "src/search/expectimax.cpp": '#include "network/ntuple.h"\n',
            "src/train/td_learning.h": '#include "network/ntuple.h"\n#include "search/search.h"\n',
            "src/cli/train_tool.cpp": '#include "train/training_run.h"\n',
        }
        with make_tree(files) as tmp:
            self.assertEqual(check_layers.violations(tmp), [])

    def test_standard_error_outside_the_front_end_is_reported(self):
        files = {
            "src/serve/serve.cpp": "int f() {\n    return write_all(STDERR_FILENO, text);\n}\n",
            "src/util/log.cpp": '    std::fprintf(stderr, "x");\n',
            "src/cli/front_end.cpp": "    (void)write_all(STDERR_FILENO, line);\n",
            "src/board/board.h": "// Nothing here is written to standard error.\n",
        }
        with make_tree(files) as tmp:
            found = check_layers.standard_error_uses(tmp)
        self.assertEqual(found, [
            "src/serve/serve.cpp:2: return write_all(STDERR_FILENO, text); "
            "(only cli writes standard error)",
            'src/util/log.cpp:1: std::fprintf(stderr, "x"); (only cli writes standard error)',
        ])


if __name__ == "__main__":
    unittest.main()
