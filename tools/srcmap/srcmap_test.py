#!/usr/bin/env python3
"""Tests of srcmap.py: each fault it is there to catch, planted in a small
tree of its own and in a copy of the real src/, and the shapes it must let
pass. Every tree lives in a temporary folder of the test."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRCMAP = os.path.join(HERE, "srcmap.py")
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))


def run(*args):
    p = subprocess.run([sys.executable, SRCMAP, *args], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


# A product in miniature: one module per layer, each including only downward.
BASE = {
    "src/os/os.h": "#pragma once\nint os_read(int fd);\n",
    "src/os/os_posix.cpp": '#include "src/os/os.h"\nint os_read(int fd) { return fd; }\n',
    "src/display/fb.h": "#pragma once\nstruct Canvas {\n    int width;\n};\nint fb_open(Canvas *c);\n",
    "src/display/fb.cpp": '#include "src/display/fb.h"\n#include "src/os/os.h"\n'
                          "int fb_open(Canvas *c) { return os_read(c->width); }\n",
    "src/sound/beep.h": "#pragma once\nvoid beep();\n",
    "src/sound/beep.cpp": '#include "src/sound/beep.h"\nvoid beep() {}\n',
    "src/input/keys.h": "#pragma once\nconstexpr int KEY_NONE = 8;\nint keys_read();\n",
    "src/input/keys.cpp": '#include "src/input/keys.h"\nint keys_read() { return KEY_NONE; }\n',
    "src/game/game.h": "#pragma once\nstruct Game {\n    int score;\n};\nextern Game game;\n",
    "src/game/game.cpp": '#include "src/game/game.h"\nGame game;\n',
    "src/game/play.h": "#pragma once\nvoid play_step();\n",
    "src/game/play.cpp": '#include "src/game/play.h"\n#include "src/game/game.h"\n#include "src/input/keys.h"\n'
                         '#include "src/sound/beep.h"\nvoid play_step() {\n    if (keys_read() != KEY_NONE) beep();\n'
                         "    game.score++;\n}\n",
    "src/app/main.cpp": '#include "src/game/play.h"\n#include "src/display/fb.h"\n'
                        "int main() {\n    Canvas c{};\n    fb_open(&c);\n    play_step();\n}\n",
}


class LayersTest(unittest.TestCase):
    def check(self, changes):
        with tempfile.TemporaryDirectory() as root:
            files = dict(BASE)
            files.update(changes)
            write_tree(root, files)
            return run("layers", root)

    def test_the_faults(self):
        cases = [
            ("an include up a layer",
             {"src/display/fb.cpp": '#include "src/display/fb.h"\n#include "src/game/game.h"\n'},
             "src/display/fb.cpp includes src/game/game.h: src/game is above src/display"),
            ("the game including the app",
             {"src/game/game.cpp": '#include "src/game/game.h"\n#include "src/app/app.h"\nGame game;\n',
              "src/app/app.h": "#pragma once\nint app_main();\n"},
             "src/game/game.cpp includes src/app/app.h: src/app is above src/game"),
            ("two middle layers",
             {"src/input/keys.cpp": '#include "src/input/keys.h"\n#include "src/sound/beep.h"\n'
                                    "int keys_read() { beep(); return KEY_NONE; }\n"},
             "src/input/keys.cpp includes src/sound/beep.h: src/input and src/sound are side by side"),
            ("the product using the simulator",
             {"src/sound/beep.cpp": '#include "src/sound/beep.h"\n#include "sim/fake_pwm.h"\nvoid beep() {}\n',
              "sim/fake_pwm.h": "#pragma once\n"},
             "the product never uses sim/"),
            ("another folder's internal header",
             {"src/input/keys_internal.h": "#pragma once\nint keys_classify(int mv);\n",
              "src/game/play.cpp": BASE["src/game/play.cpp"] + '#include "src/input/keys_internal.h"\n'},
             "an internal header of another folder"),
            ("an include of a file that is not there",
             {"src/sound/beep.cpp": '#include "src/sound/gone.h"\nvoid beep() {}\n'},
             "no such file"),
            ("two modules calling each other",
             {"src/game/score.h": "#pragma once\nvoid score_add();\n",
              "src/game/score.cpp": '#include "src/game/score.h"\n#include "src/game/play.h"\n'
                                    "void score_add() { play_step(); }\n",
              "src/game/play.cpp": '#include "src/game/play.h"\n#include "src/game/score.h"\n'
                                   "void play_step() { score_add(); }\n"},
             "src/game: a circle among play, score"),
            # The shape app.cpp and main_loop.cpp once had: the loop reads
            # globals that the start-up's file defines, and start-up calls
            # the loop.
            ("globals defined by a caller of their user",
             {"src/app/globals.h": "#pragma once\nextern int app_canvas;\n",
              "src/app/loop.h": "#pragma once\nvoid loop_run();\n",
              "src/app/loop.cpp": '#include "src/app/loop.h"\n#include "src/app/globals.h"\n'
                                  "void loop_run() { app_canvas++; }\n",
              "src/app/main.cpp": '#include "src/app/loop.h"\n#include "src/app/globals.h"\n'
                                  "int app_canvas;\nint main() { loop_run(); }\n"},
             "src/app: a circle among loop, main"),
            ("a call through a header included by another",
             {"src/game/rules.h": '#pragma once\n#include "src/game/play.h"\nint rules_limit();\n',
              "src/game/rules.cpp": '#include "src/game/rules.h"\nint rules_limit() { play_step(); return 1; }\n',
              "src/game/play.cpp": BASE["src/game/play.cpp"] + '#include "src/game/rules.h"\n'
                                   "int play_limit() { return rules_limit(); }\n"},
             "src/game: a circle among play, rules"),
            ("two headers that include each other",
             {"src/game/a.h": '#pragma once\n#include "src/game/b.h"\n',
              "src/game/b.h": '#pragma once\n#include "src/game/a.h"\n'},
             "src/game: a circle among a, b"),
        ]
        for what, changes, fault in cases:
            with self.subTest(what):
                status, out = self.check(changes)
                self.assertEqual(status, 1, out)
                self.assertIn(fault, out)

    def test_shapes_that_pass(self):
        cases = [
            ("the tree as it is", {}),
            # Records shared both ways are shapes, not calls.
            ("records used both ways",
             {"src/game/ball.h": '#pragma once\nstruct Ball {\n    int x;\n};\nstruct Wall;\nvoid ball_move(Ball *b);\n',
              "src/game/ball.cpp": '#include "src/game/ball.h"\n#include "src/game/wall.h"\n'
                                   "void ball_move(Ball *b) { Wall w{}; b->x = w.x; }\n",
              "src/game/wall.h": '#pragma once\n#include "src/game/ball.h"\nstruct Wall {\n    int x;\n    Ball last;\n};\n'}),
            ("a module including its own header and internal header",
             {"src/input/keys_internal.h": '#pragma once\n#include "src/input/keys.h"\nint keys_classify(int mv);\n',
              "src/input/keys.cpp": '#include "src/input/keys.h"\n#include "src/input/keys_internal.h"\n'
                                    "int keys_classify(int mv) { return mv; }\nint keys_read() { return keys_classify(KEY_NONE); }\n"}),
            ("the compiled-in data",
             {"assets/assets.h": "#pragma once\nextern const unsigned char logo[];\n",
              "src/display/fb.cpp": '#include "src/display/fb.h"\n#include "assets/assets.h"\n'
                                    "int fb_open(Canvas *c) { return c->width + logo[0]; }\n"}),
        ]
        for what, changes in cases:
            with self.subTest(what):
                status, out = self.check(changes)
                self.assertEqual(status, 0, out)


class RealTreeTest(unittest.TestCase):
    """The faults planted in a copy of the real src/."""

    def plant(self, path, text):
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(REPO, "src"), os.path.join(root, "src"))
            shutil.copytree(os.path.join(REPO, "assets"), os.path.join(root, "assets"))
            with open(os.path.join(root, path), "a") as f:
                f.write(text)
            return run("layers", root)

    def test_an_upward_include(self):
        status, out = self.plant("src/display/fb.cpp", '#include "src/game/game.h"\n')
        self.assertEqual(status, 1, out)
        self.assertIn("src/display/fb.cpp includes src/game/game.h: src/game is above src/display", out)

    def test_a_circle_in_the_game(self):
        # The wall calling the state machine, which loads levels.
        status, out = self.plant("src/game/levels.cpp",
                                 '#include "src/game/state.h"\nvoid levels_planted() { game_step(nullptr, 0.0f, 0); }\n')
        self.assertEqual(status, 1, out)
        self.assertRegex(out, r"src/game: a circle among [a-z_, ]*levels[a-z_, ]*state")

    def test_the_old_circle_of_the_app(self):
        # The globals back in the file that calls the main loop, as they
        # once were in app.cpp.
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(REPO, "src"), os.path.join(root, "src"))
            shutil.copytree(os.path.join(REPO, "assets"), os.path.join(root, "assets"))
            globals_cpp = os.path.join(root, "src/app/globals.cpp")
            with open(globals_cpp) as f:
                definitions = f.read().split('#include "src/app/globals.h"\n', 1)[1]
            os.remove(globals_cpp)
            with open(os.path.join(root, "src/app/app_main.cpp"), "a") as f:
                f.write(definitions)
            status, out = run("layers", root)
        self.assertEqual(status, 1, out)
        self.assertIn("src/app: a circle among app, app_main, main_loop", out)


class NamesTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            return run("names", "--check", root)

    def test_names_by_their_users(self):
        # PHYS_MAX is needed by the header itself; phys_run is main's.
        header = ("#pragma once\nconstexpr int PHYS_STEP = 6;\nconstexpr int PHYS_MAX = 4;\n"
                  "enum Mode : int {\n    MODE_A = 0,\n    MODE_B = 1,\n};\n"
                  "struct Phys {\n    int slots[PHYS_MAX];\n};\nvoid phys_run(Phys *p);\n")
        own = '#include "src/game/phys.h"\nvoid phys_run(Phys *) { int s = PHYS_STEP; (void)s; (void)MODE_B; }\n'
        cases = [
            # (what, the other users' files, flagged names, names not flagged)
            ("used only by its own .cpp", {}, ["PHYS_STEP", "Mode", "MODE_A", "MODE_B"], ["PHYS_MAX", "phys_run", "Phys"]),
            ("used by a test besides", {"tests/game/phys_test.cpp": "int t = PHYS_STEP + MODE_A;\n"},
             ["PHYS_STEP", "MODE_A"], []),
            ("used by the bench, the fuzzers and the soak", {"bench/b.cpp": "int b = PHYS_STEP;\n",
                                                              "fuzz/f.cpp": "int f = PHYS_STEP;\n",
                                                              "soak/s.cpp": "int s = PHYS_STEP;\n"},
             ["PHYS_STEP"], []),
            ("used by another module", {"src/game/wall.cpp": "int w = PHYS_STEP;\n"}, ["Mode"], ["PHYS_STEP"]),
            ("used by the simulator", {"sim/frontend/sim.cpp": "int s = PHYS_STEP;\n"}, ["Mode"], ["PHYS_STEP"]),
            # The browser build's backend calls the product; its tests, its
            # bench and its scene page are test side.
            ("used by the page's backend", {"web/os_web.cpp": "int w = PHYS_STEP;\n"}, ["Mode"], ["PHYS_STEP"]),
            ("used by the page's tests, bench and scenes", {"web/tests/backend_test.cpp": "int t = PHYS_STEP;\n",
                                                            "web/bench_frames.cpp": "int b = PHYS_STEP;\n",
                                                            "web/web_scenes.cpp": "int s = PHYS_STEP;\n"},
             ["PHYS_STEP"], []),
            # One value of an enum used outside keeps the enum and its values.
            ("an enum's value used outside", {"src/app/app.cpp": "int a = MODE_A;\n"}, ["PHYS_STEP"], ["MODE_B", "Mode"]),
            ("named only in a comment or a string", {"src/game/wall.cpp": "// PHYS_STEP\nconst char *s = \"PHYS_STEP\";\n"},
             ["PHYS_STEP"], []),
        ]
        for what, others, flagged, kept in cases:
            with self.subTest(what):
                files = {"src/game/phys.h": header, "src/game/phys.cpp": own,
                         "src/app/main.cpp": '#include "src/game/phys.h"\nint main() { Phys p{}; phys_run(&p); }\n'}
                files.update(others)
                status, out = self.check(files)
                self.assertEqual(status, 1, out)
                for name in flagged:
                    self.assertIn(": %s: used only by" % name, out)
                for name in kept:
                    self.assertNotIn(": %s: used only by" % name, out)

    def test_internal_headers_are_for_tests(self):
        files = {
            "src/game/phys.h": "#pragma once\nvoid phys_run();\n",
            "src/game/phys_internal.h": "#pragma once\nconstexpr int PHYS_STEP = 6;\n",
            "src/game/phys.cpp": '#include "src/game/phys.h"\n#include "src/game/phys_internal.h"\n'
                                 "void phys_run() { (void)PHYS_STEP; }\n",
            "tests/game/phys_test.cpp": '#include "src/game/phys_internal.h"\nint t = PHYS_STEP;\n',
            "src/app/main.cpp": '#include "src/game/phys.h"\nint main() { phys_run(); }\n',
        }
        status, out = self.check(files)
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
