"""Screenshot-like images with their true text, for the OCR tests and the
OCR benchmark. Rendered with Pillow and the DejaVu fonts; deterministic.

    fixtures.py <folder>      writes <name>.png and <name>.txt (true lines)
"""
import os
import random
import sys

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:  # the comparison helpers below work without Pillow
    Image = ImageDraw = ImageFont = None

FONTS = "/usr/share/fonts/truetype/dejavu/"
SANS = FONTS + "DejaVuSans.ttf"
SANS_BOLD = FONTS + "DejaVuSans-Bold.ttf"
MONO = FONTS + "DejaVuSansMono.ttf"
SERIF = FONTS + "DejaVuSerif.ttf"

LIGHT = {"bg": (246, 246, 248), "panel": (255, 255, 255), "text": (28, 28, 32), "muted": (96, 96, 110),
         "accent": (40, 110, 220), "line": (220, 220, 228)}
DARK = {"bg": (24, 25, 30), "panel": (36, 38, 46), "text": (232, 232, 238), "muted": (160, 162, 176),
        "accent": (255, 122, 60), "line": (60, 62, 72)}

EN_PARAGRAPH = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Screenshots often hold text that people want to copy and reuse.",
    "This tool reads the text on the device and puts it on the clipboard.",
    "Nothing leaves the computer, and no network access is needed.",
    "Version 1.5.3 was released on 12 March 2025 with 47 fixes.",
    "Contact support@example.com or call +998 71 200 3040 for help.",
]
UZ_PARAGRAPH = [
    "O'zbekiston Respublikasining poytaxti Toshkent shahridir.",
    "Bugun ob-havo iliq bo'ladi, kechqurun yomg'ir yog'ishi mumkin.",
    "Kitob o'qish insonning bilimini oshiradi va dunyoqarashini kengaytiradi.",
    "Yangi dastur ekrandagi matnni tanib, uni nusxalab beradi.",
    "Sozlamalar bo'limida tugmalar birikmasini o'zgartirishingiz mumkin.",
    "G'alaba qozongan jamoa o'yinchilari mukofot oldi.",
]
UZ_OKINA = [line.replace("o'", "o\u02bb").replace("g'", "g\u02bb").replace("O'", "O\u02bb").replace("G'", "G\u02bb")
            for line in UZ_PARAGRAPH]
CODE = [
    "def parse_line(text: str) -> dict:",
    "    key, _, value = text.partition('=')",
    "    if not key.strip():",
    "        raise ValueError(f\"bad line: {text!r}\")",
    "    return {key.strip(): value.strip()}",
    "",
    "for i in range(10):",
    "    print(i * 2, parse_line(\"a = b\"))",
]


def font(path, size):
    return ImageFont.truetype(path, size)


def draw_lines(d, x, y, lines, f, fill, spacing):
    for line in lines:
        d.text((x, y), line, font=f, fill=fill)
        y += spacing
    return y


def dialog(theme):
    c = LIGHT if theme == "light" else DARK
    im = Image.new("RGB", (600, 300), c["bg"])
    d = ImageDraw.Draw(im)
    d.rounded_rectangle((10, 10, 590, 290), 12, fill=c["panel"], outline=c["line"])
    title = "Save changes to the document?"
    body = ["Your changes will be lost if you close", "the window without saving them first."]
    d.text((34, 34), title, font=font(SANS_BOLD, 20), fill=c["text"])
    draw_lines(d, 34, 84, body, font(SANS, 15), c["muted"], 26)
    d.rounded_rectangle((250, 220, 400, 262), 8, fill=c["bg"], outline=c["line"])
    d.text((290, 230), "Cancel", font=font(SANS, 15), fill=c["text"])
    d.rounded_rectangle((420, 220, 570, 262), 8, fill=c["accent"])
    d.text((468, 230), "Save", font=font(SANS_BOLD, 15), fill=(255, 255, 255))
    return im, [title] + body + ["Cancel Save"]


def paragraph(lines, theme, path=SANS, size=16, width=760, title=None):
    c = LIGHT if theme == "light" else DARK
    f = font(path, size)
    pitch = int(size * 1.6)
    height = 40 + pitch * len(lines) + (50 if title else 0) + 20
    im = Image.new("RGB", (width, height), c["panel"])
    d = ImageDraw.Draw(im)
    y = 24
    if title:
        d.text((28, y), title, font=font(SANS_BOLD, 24), fill=c["text"])
        y += 50
    draw_lines(d, 28, y, lines, f, c["text"], pitch)
    return im, ([title] if title else []) + lines


def code(theme):
    c = LIGHT if theme == "light" else DARK
    f = font(MONO, 15)
    im = Image.new("RGB", (640, 40 + 24 * len(CODE)), (30, 30, 36) if theme == "dark" else (250, 250, 245))
    d = ImageDraw.Draw(im)
    fill = (212, 212, 200) if theme == "dark" else (30, 30, 30)
    draw_lines(d, 20, 20, CODE, f, fill, 24)
    return im, [line.strip() for line in CODE if line.strip()]


def small_text():
    lines = [
        "Last modified: 14 Feb 2025, 09:41",
        "File size: 2.4 MB (2,516,582 bytes)",
        "Location: /home/user/Pictures/Ostrel",
        "Dimensions: 1920 x 1080 pixels",
        "Created by the screenshot tool",
    ]
    return paragraph(lines, "light", SANS, 11, 420)


def two_columns():
    left = [
        "The left column starts",
        "with a short story about",
        "a city by the mountains",
        "where the rivers meet.",
        "People came from afar",
    ]
    right = [
        "The right column tells",
        "another tale entirely,",
        "of ships on the open sea",
        "and winds from the west.",
        "Sailors sang at night.",
    ]
    c = LIGHT
    im = Image.new("RGB", (820, 330), c["panel"])
    d = ImageDraw.Draw(im)
    title = "Stories of Two Places"
    d.text((260, 20), title, font=font(SANS_BOLD, 24), fill=c["text"])
    f = font(SERIF, 17)
    draw_lines(d, 30, 90, left, f, c["text"], 40)
    draw_lines(d, 440, 90, right, f, c["text"], 40)
    return im, [title] + left + right


def sidebar(theme):
    c = LIGHT if theme == "light" else DARK
    im = Image.new("RGB", (900, 420), c["bg"])
    d = ImageDraw.Draw(im)
    d.rectangle((0, 0, 210, 420), fill=c["panel"])
    items = ["Home", "Recent captures", "Settings", "Shortcuts", "About"]
    f = font(SANS, 15)
    for i, item in enumerate(items):
        d.text((28, 40 + 48 * i), item, font=f, fill=c["text"] if i else c["accent"])
    heading = "Recent captures"
    body = [
        "Your last screenshots are kept in the history folder.",
        "Open one to annotate it again or copy it to the clipboard.",
        "Older items are removed after thirty days by default.",
        "Change the retention period in the settings page.",
    ]
    d.text((250, 36), heading, font=font(SANS_BOLD, 22), fill=c["text"])
    draw_lines(d, 250, 96, body, font(SANS, 15), c["text"], 48)
    return im, items + [heading] + body


def photo_caption():
    rnd = random.Random(7)
    im = Image.new("RGB", (640, 440), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for y in range(360):  # sky to ground
        t = y / 360
        d.line((20, 20 + y, 620, 20 + y), fill=(int(90 + 120 * t), int(150 + 40 * t), int(220 - 150 * t)))
    for _ in range(60):
        x, y, r = rnd.randint(30, 600), rnd.randint(200, 370), rnd.randint(4, 26)
        d.ellipse((x - r, y - r, x + r, y + r), fill=(rnd.randint(20, 90), rnd.randint(90, 160), rnd.randint(20, 70)))
    d.polygon([(120, 200), (260, 60), (400, 200)], fill=(120, 110, 120))
    caption = "Figure 3. Spring morning in the Chimgan mountains."
    d.text((24, 396), caption, font=font(SANS, 16), fill=(40, 40, 40))
    return im, [caption]


def blank(theme):
    c = LIGHT if theme == "light" else DARK
    im = Image.new("RGB", (500, 260), c["bg"])
    d = ImageDraw.Draw(im)
    d.rounded_rectangle((30, 30, 470, 230), 16, fill=c["panel"], outline=c["line"])
    d.ellipse((200, 80, 300, 180), outline=c["accent"], width=4)
    return im, []


def menu_bar():
    c = DARK
    im = Image.new("RGB", (760, 200), c["bg"])
    d = ImageDraw.Draw(im)
    d.rectangle((0, 0, 760, 36), fill=c["panel"])
    d.text((14, 9), "File   Edit   View   Insert   Help", font=font(SANS, 14), fill=c["text"])
    lines = ["Welcome back, Dilnoza!", "You have 3 unread messages and 1 invitation."]
    d.text((24, 70), lines[0], font=font(SANS_BOLD, 20), fill=c["text"])
    d.text((24, 120), lines[1], font=font(SANS, 15), fill=c["muted"])
    return im, ["File Edit View Insert Help"] + lines


def terminal():
    lines = [
        "user@host:~$ ls -la /var/log",
        "total 2048",
        "drwxr-xr-x 12 root root 4096 Mar 3 10:15 .",
        "-rw-r----- 1 syslog adm 81234 Mar 3 10:14 syslog",
        "user@host:~$ echo $HOME",
        "/home/user",
    ]
    im = Image.new("RGB", (620, 40 + 22 * len(lines)), (12, 12, 12))
    d = ImageDraw.Draw(im)
    draw_lines(d, 16, 20, lines, font(MONO, 14), (200, 230, 200), 22)
    return im, lines


def tight_terminal_line(margin=1):
    """One terminal line cut a pixel from its ink, as a user selects it."""
    line = "user@host:~$ sudo apt install tesseract-ocr"
    f = font(MONO, 15)
    im = Image.new("RGB", (int(f.getlength(line)) + 40, 60), (12, 12, 12))
    ImageDraw.Draw(im).text((20, 20), line, font=f, fill=(204, 204, 204))
    x0, y0, x1, y1 = im.point(lambda v: 255 if v > 60 else 0).getbbox()
    return im.crop((x0 - margin, y0 - margin, x1 + margin, y1 + margin)), [line]


def long_strip(width=6000, height=30):
    """One line of text across a strip far wider than any screen."""
    f = font(SANS, 16)
    words = (EN_PARAGRAPH[0] + " " + UZ_PARAGRAPH[0]).split()
    line = ""
    for i in range(10000):
        word = words[i % len(words)]
        if f.getlength(line + " " + word) > width - 20:
            break
        line = (line + " " + word).strip()
    im = Image.new("RGB", (width, height), LIGHT["panel"])
    ImageDraw.Draw(im).text((10, 6), line, font=f, fill=LIGHT["text"])
    return im, [line]


def full_hd():
    """A full-HD screen with 32 lines in a side bar and a content area."""
    c = LIGHT
    im = Image.new("RGB", (1920, 1080), c["bg"])
    d = ImageDraw.Draw(im)
    d.rectangle((0, 0, 300, 1080), fill=c["panel"])
    side = ["Inbox", "Starred", "Sent mail", "Drafts", "Spam", "Trash"]
    for i, item in enumerate(side):
        d.text((40, 60 + 56 * i), item, font=font(SANS, 18), fill=c["text"])
    text = (EN_PARAGRAPH + UZ_PARAGRAPH) * 3
    body = text[:26]
    draw_lines(d, 360, 48, body, font(SANS, 18), c["text"], 39)
    return im, side + body


def fixtures():
    """(name, image, true lines) of every fixture."""
    out = []
    for theme in ("light", "dark"):
        out.append(("dialog-" + theme,) + dialog(theme))
    out.append(("english-light",) + paragraph(EN_PARAGRAPH, "light", title="Release notes"))
    out.append(("english-dark",) + paragraph(EN_PARAGRAPH, "dark"))
    out.append(("uzbek-light",) + paragraph(UZ_PARAGRAPH, "light", title="Yangiliklar"))
    out.append(("uzbek-okina-dark",) + paragraph(UZ_OKINA, "dark", SERIF, 17))
    out.append(("code-light",) + code("light"))
    out.append(("code-dark",) + code("dark"))
    out.append(("small-11px",) + small_text())
    out.append(("two-columns",) + two_columns())
    out.append(("sidebar-light",) + sidebar("light"))
    out.append(("sidebar-dark",) + sidebar("dark"))
    out.append(("photo-caption",) + photo_caption())
    out.append(("menu-bar-dark",) + menu_bar())
    out.append(("terminal",) + terminal())
    out.append(("tight-terminal-line",) + tight_terminal_line())
    out.append(("blank-light",) + blank("light"))
    out.append(("blank-dark",) + blank("dark"))
    out.append(("full-hd-32-lines",) + full_hd())
    out.append(("long-strip",) + long_strip())
    out.append(("extreme-strip",) + long_strip(200000, 30))
    return out


def write(folder, names=None):
    os.makedirs(folder, exist_ok=True)
    written = []
    for name, im, lines in fixtures():
        if names and name not in names:
            continue
        png = os.path.join(folder, name + ".png")
        im.save(png)
        with open(os.path.join(folder, name + ".txt"), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        written.append((name, png, lines))
    return written


# Comparison shared by the tests and the benchmark: apostrophes and runs of
# white space do not count.
def normalise(text):
    for mark in ("\u2018", "\u02bb", "\u2019", "\u02bc"):
        text = text.replace(mark, "'")
    return " ".join(text.split())


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def line_accuracy(truth, text):
    """Mean over true lines of 1 − edit distance ÷ length against the best
    matching output line (0 for a line not found)."""
    got = [normalise(line) for line in text.splitlines() if line.strip()]
    scores = []
    for line in truth:
        t = normalise(line)
        best = min((edit_distance(t, g) for g in got), default=len(t))
        scores.append(max(0.0, 1 - best / max(1, len(t))))
    return sum(scores) / len(scores) if scores else (1.0 if not got else 0.0)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, png, lines in write(sys.argv[1]):
        print(png)
