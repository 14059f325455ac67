"""Words found whole, in order, and character accuracy per kind of screen
text (ocr_eval_set.py), for ocr_region in ostrel-headless and for
Tesseract 5 on the same images in the same run.

    ocr_words_bench.py <build folder> [--outputs FILE] [--no-tesseract] [--kinds K1,K2]
    (FILE: every text read, as JSON)
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ocr"))
import fixtures  # noqa: E402
import ocr_eval_set  # noqa: E402
from ocr_bench import Headless  # noqa: E402


def words(text):
    return fixtures.normalise(text).split()


def words_in_order(truth, got):
    """How many true words come out whole, in order (longest common
    subsequence of the word lists)."""
    prev = [0] * (len(got) + 1)
    for t in truth:
        cur = [0]
        for j, g in enumerate(got, 1):
            cur.append(prev[j - 1] + 1 if t == g else max(prev[j], cur[j - 1]))
        prev = cur
    return prev[-1]


def tesseract(png):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    out = subprocess.run(["tesseract", png, "stdout", "-l", "eng+uzb"], capture_output=True, env=env)
    return out.stdout.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--outputs")
    parser.add_argument("--no-tesseract", action="store_true")
    parser.add_argument("--kinds", help="comma-separated kinds to read (all by default)")
    args = parser.parse_args()
    have_tesseract = not args.no_tesseract and subprocess.run(["which", "tesseract"], capture_output=True).returncode == 0
    engines = ["ostrel"] + (["tesseract"] if have_tesseract else [])
    totals = {}  # (kind, engine) → [words whole, true words, sum of line accuracy, true lines]
    outputs = []
    with tempfile.TemporaryDirectory(prefix="ostrel-ocr-words-") as root:
        headless = Headless(args.build, root)
        for kind, png, truth in ocr_eval_set.write(os.path.join(root, "set")):
            if args.kinds and kind not in args.kinds.split(","):
                continue
            with open(png, "rb") as f:
                reply = headless.call("ocr_region", {"pngB64": base64.b64encode(f.read()).decode()})
            if "err" in reply:
                raise SystemExit("ocr_region failed on %s: %s" % (png, reply["err"]))
            read = {"ostrel": reply["ok"]}
            if have_tesseract:
                read["tesseract"] = tesseract(png)
            true_words = words("\n".join(truth))
            for engine, text in read.items():
                t = totals.setdefault((kind, engine), [0, 0, 0.0, 0])
                t[0] += words_in_order(true_words, words(text))
                t[1] += len(true_words)
                t[2] += fixtures.line_accuracy(truth, text) * len(truth)
                t[3] += len(truth)
            outputs.append({"image": os.path.basename(png), "truth": truth, **read})
        headless.close()
    if args.outputs:
        with open(args.outputs, "w", encoding="utf-8") as f:
            json.dump(outputs, f, ensure_ascii=False, indent=1)
    kinds = list(dict.fromkeys(kind for kind, _ in totals))
    print("words whole in order / character accuracy per line, per kind of text")
    print("%-16s %6s | %7s %7s" % ("kind", "words", "ostrel", "chars") +
          (" | %7s %7s" % ("tess", "chars") if have_tesseract else ""))
    overall = {e: [0, 0, 0.0, 0] for e in engines}
    for kind in kinds:
        row = "%-16s %6d" % (kind, totals[(kind, "ostrel")][1])
        for engine in engines:
            t = totals[(kind, engine)]
            row += " | %7.3f %7.3f" % (t[0] / t[1], t[2] / t[3])
            overall[engine] = [a + b for a, b in zip(overall[engine], t)]
        print(row)
    row = "%-16s %6d" % ("all", overall["ostrel"][1])
    for engine in engines:
        t = overall[engine]
        row += " | %7.3f %7.3f" % (t[0] / t[1], t[2] / t[3])
    print(row)


if __name__ == "__main__":
    main()
