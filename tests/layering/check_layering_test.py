#!/usr/bin/env python3
"""The layering check on small trees of its own: each upward or sideways include and link is
named with its file, line and arrow, and a tree that keeps to the layers passes."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")


def run_check(files, links=None):
    """Writes files ({path: text}) into a fresh tree and runs the check over it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        command = [sys.executable, CHECK, "--root", root, "--graph"]
        if links is not None:
            links_path = os.path.join(root, "links.txt")
            with open(links_path, "w", encoding="utf-8") as out:
                out.write(links)
            command += ["--links", links_path]
        return subprocess.run(command, capture_output=True, text=True, check=False)


class LayeringCheckTest(unittest.TestCase):
    def test_each_include_against_the_layers_fails_with_its_place_and_arrow(self):
        cases = [
            ("pcsim/machine.h", "editor/editor.h", "pcsim -> editor"),
            ("base/expected.h", "pcsim/types.h", "base -> pcsim"),
            ("drivers/playback.cpp", "textwin/boxes.h", "drivers -> textwin"),
            ("host/sound/sink.cpp", "drivers/playback.h", "host -> drivers"),
            ("editor/screen.cpp", "tools/clipplay/clipplay.h", "editor -> tools"),
            ("tools/clipconv/files.cpp", "editor/audio_signature.h", "tools -> editor"),
            ("host/web/page.cpp", "web/page.h", "host -> web"),
            ("pcsim/dos.cpp", "tests/support/fake.h", "pcsim -> tests"),
        ]
        for source, included, arrow in cases:
            with self.subTest(source=source, included=included):
                result = run_check({source: f'// a module\n#include "{included}"\n',
                                    included: "#pragma once\n"})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {arrow}", result.stderr)

    def test_includes_down_the_layers_pass_and_are_counted(self):
        result = run_check({
            "pcsim/machine.h": '#include "base/expected.h"\n',
            "host/sound/sink.cpp": '#include "pcsim/machine.h"\n#include "host/sound/sink.h"\n',
            "editor/main.cpp": '#include "host/sound/sink.h"\n#include "textwin/boxes.h"\n',
            "tools/clipplay/clipplay.cpp": '#include "drivers/playback.h"\n',
            "web/main.cpp": '#include "editor/main.h"\n#include <vector>\n#include "local.h"\n',
            # Code fetched for the page is no product code.
            "web/node_modules/lib/x.h": '#include "editor/main.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("editor   -> host         1", result.stdout)
        self.assertIn("web      -> editor       1", result.stdout)

    def test_a_link_against_the_layers_fails_with_its_targets(self):
        result = run_check({"pcsim/machine.h": "#pragma once\n"},
                           links="editor editor drivers drivers\npcsim pcsim host/sound host_sound\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("pcsim/CMakeLists.txt: pcsim links host_sound: pcsim -> host",
                      result.stderr)
        self.assertNotIn("editor links", result.stderr)


if __name__ == "__main__":
    unittest.main()
