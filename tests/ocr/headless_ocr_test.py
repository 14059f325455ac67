"""ocr_region end to end in ostrel-headless on the real models: rendered
screenshots come back as text in reading order and on the clipboard; an
image without text, bytes that are no image and bad Base64 leave the
clipboard alone; the main loop answers other commands while OCR runs.

    headless_ocr_test.py <ostrel-headless>
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402

HEADLESS = sys.argv[1] if len(sys.argv) > 1 else "build/ostrel-headless"


def ordered_accuracy(truth, text):
    """Like the benchmark's line accuracy, but line i of the output is held
    against true line i: a wrong reading order fails it."""
    got = [fixtures.normalise(line) for line in text.splitlines() if line.strip()]
    scores = []
    for i, line in enumerate(truth):
        t = fixtures.normalise(line)
        g = got[i] if i < len(got) else ""
        scores.append(max(0.0, 1 - fixtures.edit_distance(t, g) / max(1, len(t))))
    return sum(scores) / len(scores)


def start(binary, root):
    env = {"HOME": root, "XDG_CONFIG_HOME": root + "/cfg", "XDG_DATA_HOME": root + "/data", "TMPDIR": root,
           "PATH": os.environ.get("PATH", "/usr/bin")}
    return subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env, text=True)


class OcrRegion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="ostrel-ocr-test-")
        root = cls.tmp.name
        names = {"dialog-light", "two-columns", "uzbek-okina-dark", "code-dark", "sidebar-dark", "blank-dark",
                 "tight-terminal-line", "long-strip", "extreme-strip"}
        cls.images = {name: (png, lines) for name, png, lines in fixtures.write(os.path.join(root, "img"), names)}
        cls.proc = start(HEADLESS, root)
        cls.next_id = 0

    @classmethod
    def tearDownClass(cls):
        cls.proc.stdin.close()
        cls.proc.wait(timeout=120)
        cls.proc.stdout.close()
        cls.tmp.cleanup()

    def send(self, cmd, args=None):
        type(self).next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        return self.next_id

    def replies(self, ids):
        """Replies to the given ids, in the order they arrive."""
        out = []
        while len(out) < len(ids):
            msg = json.loads(self.proc.stdout.readline())
            if msg.get("id") in ids:
                out.append(msg)
        return out

    def call(self, cmd, args=None):
        return self.replies([self.send(cmd, args)])[0]

    def b64(self, name):
        with open(self.images[name][0], "rb") as f:
            return base64.b64encode(f.read()).decode()

    def test_text_in_reading_order_goes_to_the_clipboard(self):
        for name in ("dialog-light", "two-columns", "uzbek-okina-dark", "code-dark", "sidebar-dark"):
            with self.subTest(name=name):
                reply = self.call("ocr_region", {"pngB64": self.b64(name)})
                text = reply.get("ok")
                self.assertIsInstance(text, str, reply)
                self.assertEqual(text, text.strip())
                # A broken decoder or reading order falls far below this.
                self.assertGreaterEqual(ordered_accuracy(self.images[name][1], text), 0.9, text)
                self.assertEqual(self.call("fake.clipboard")["ok"]["text"], text)

    def test_a_tight_terminal_crop_comes_out_whole(self):
        # Its edge letters were lost and its monospaced letters came apart.
        text = self.call("ocr_region", {"pngB64": self.b64("tight-terminal-line")})["ok"]
        self.assertEqual(text, self.images["tight-terminal-line"][1][0])

    def test_a_line_wider_than_any_screen_is_read_in_pieces(self):
        # Scaled down to a screen's size for detection its letters vanished,
        # and read as one picture the network's memory grew past gigabytes.
        text = self.call("ocr_region", {"pngB64": self.b64("long-strip")})["ok"]
        self.assertGreaterEqual(fixtures.line_accuracy(self.images["long-strip"][1], text), 0.97, text)

    def test_a_strip_too_long_to_read_is_refused(self):
        reply = self.call("ocr_region", {"pngB64": self.b64("extreme-strip")})
        self.assertEqual(reply.get("err"), "ocr prepare: rasm matnni o'qish uchun juda cho'ziq: 200000x30; "
                                           "uni qismlarga bo'lib o'qing", reply)

    def test_failures_and_empty_results_leave_the_clipboard_alone(self):
        self.assertEqual(self.call("copy_png", {"pngB64": self.b64("blank-dark")}), {"id": self.next_id, "ok": None})
        before = self.call("fake.clipboard")["ok"]
        self.assertIsNotNone(before["png_b64"])
        self.assertEqual(self.call("ocr_region", {"pngB64": self.b64("blank-dark")})["ok"], "")
        bad_bytes = self.call("ocr_region", {"pngB64": base64.b64encode(b"no image here").decode()})
        self.assertTrue(bad_bytes["err"].startswith("rasm o'qish: "), bad_bytes)
        bad_b64 = self.call("ocr_region", {"pngB64": "@@@"})
        self.assertNotIn("rasm", bad_b64["err"])
        self.assertNotIn("model", bad_b64["err"])
        self.assertEqual(self.call("fake.clipboard")["ok"], before)

    def test_other_commands_answer_while_ocr_runs(self):
        ocr = self.send("ocr_region", {"pngB64": self.b64("sidebar-dark")})
        settings = self.send("get_settings")
        first, second = self.replies([ocr, settings])
        self.assertEqual(first["id"], settings)
        self.assertIn("ok", second)


class InstalledResources(unittest.TestCase):
    def test_the_installed_folder_comes_before_the_build_time_one(self):
        with tempfile.TemporaryDirectory(prefix="ostrel-ocr-prefix-") as prefix:
            os.makedirs(prefix + "/bin")
            shutil.copy(HEADLESS, prefix + "/bin/ostrel-headless")
            installed = prefix + "/share/ostrel/resources"
            os.makedirs(installed)
            [(_, png, _)] = fixtures.write(prefix + "/img", {"blank-light"})
            with open(png, "rb") as f:
                b64 = base64.b64encode(f.read()).decode()
            request = json.dumps({"id": 1, "cmd": "ocr_region", "args": {"pngB64": b64}})
            proc = start(prefix + "/bin/ostrel-headless", prefix)
            try:
                def ask():
                    proc.stdin.write(request + "\n")
                    proc.stdin.flush()
                    while True:
                        msg = json.loads(proc.stdout.readline())
                        if msg.get("id") == 1:
                            return msg
                # Nothing installed: the models of the build serve.
                self.assertEqual(ask(), {"id": 1, "ok": ""})
                with open(installed + "/text-detection.onnx", "w") as f:
                    f.write("no network")
                reply = ask()
                self.assertTrue(reply["err"].startswith("detection model (%s/text-detection.onnx): " % installed),
                                reply)
            finally:
                proc.stdin.close()
                proc.wait(timeout=120)
                proc.stdout.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
