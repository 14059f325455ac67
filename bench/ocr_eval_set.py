"""Evaluation set for text recognition: screen-like images of every kind of
text the tool meets, with their true text. Rendered with Pillow from the
fonts on the machine, deterministic; the images are made at bench time.

    ocr_eval_set.py <folder>      writes <kind>-<n>.png and .txt (true lines)
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS = DEJAVU + "DejaVuSans.ttf"
SANS_BOLD = DEJAVU + "DejaVuSans-Bold.ttf"
CONDENSED = DEJAVU + "DejaVuSansCondensed.ttf"
SERIF = DEJAVU + "DejaVuSerif.ttf"
MONO = DEJAVU + "DejaVuSansMono.ttf"

LIGHT = ((255, 255, 255), (28, 28, 32))
DARK = ((30, 31, 36), (230, 230, 236))
TERMINAL = ((12, 12, 12), (204, 204, 204))
TERMINAL_GREEN = ((0, 0, 0), (120, 230, 120))

UI = [
    "Save changes to the document?",
    "Cancel Save Don't save",
    "Settings Shortcuts History About",
    "Copy to clipboard (Ctrl+C)",
    "Narxi: $93.50 (chegirma 15%)",
    "Open file... Recent: report.pdf",
]
UI_UZ = [
    "Saqlash Bekor qilish Yopish",
    "Ekran rasmini olish",
    "Sozlamalar bo\u02bblimi",
    "Tugmalar birikmasi: Ctrl+Shift+S",
]
EN_PROSE = [
    "The quick brown fox jumps over the lazy dog.",
    "Screenshot annotation is easy: draw, type and copy.",
    "Version 2.4.1 was released on 12 March 2026, with 47 fixes.",
    "It costs $19.99 a year; students pay half.",
    "\"Nothing leaves the computer,\" she said, \"not even logs.\"",
]
UZ_PROSE = [
    "O\u02bbzbekiston Respublikasining poytaxti Toshkent shahri.",
    "Toshkent sh., 2026-yil 15-dekabr",
    "Bugun ob-havo iliq bo\u02bbladi, kechqurun yomg\u02bbir yog\u02bbishi mumkin.",
    "Ma'lumotlar bazasi qayta ishga tushirildi.",
    "Qo\u02bcshimcha ma\u02bclumot uchun: info@misol.uz",
    "G\u02bbalaba qozongan jamoa o\u02bbyinchilari mukofot oldi.",
]
TERMINAL_EN = [
    "user@host:~$ ls -la /var/log",
    "total 2048",
    "drwxr-xr-x 12 root root 4096 Mar 3 10:15 .",
    "-rw-r----- 1 syslog adm 81234 Mar 3 10:14 syslog",
    "user@host:~$ git commit -m \"Screenshot annotation\"",
    "[main 3f2a1c9] Screenshot annotation",
]
TERMINAL_UZ = [
    "foydalanuvchi@kompyuter:~$ cat eslatma.txt",
    "Ertaga soat 9:30 da yig\u02bbilish bor.",
    "Hisobot 2026-yil 20-dekabrgacha topshirilsin.",
    "O\u02bbzbekiston, Toshkent sh., Navoiy ko\u02bbchasi 12",
]
CODE = [
    "def parse_line(text: str) -> dict:",
    "key, _, value = text.partition('=')",
    "if not key.strip():",
    "raise ValueError(f\"bad line: {text!r}\")",
    "return {key.strip(): value.strip()}",
    "for (int i = 0; i < n; ++i) total += a[i];",
]
VALUES = {
    "prices": ["$93.50", "Narxi: 125 000 so'm", "Total: $1,249.99", "EUR 12,40", "-$5.00 (refund)"],
    "dates": ["2026-12-15", "15.12.2026", "Dec 15, 2026 10:42", "2026-yil 15-dekabr", "22:45:07 UTC"],
    "paths": ["/home/user/Pictures/Ostrel", "/usr/share/fonts/truetype", "C:\\Users\\Dilnoza\\Desktop",
              "~/.config/ostrel/settings.json"],
    "urls": ["https://example.com/docs/ocr", "http://127.0.0.1:8080/api/v2", "www.misol.uz/yangiliklar",
             "https://github.com/org/repo/pull/23"],
    "emails": ["support@example.com", "dilnoza.karimova@misol.uz", "info@ostrel.uz", "john_doe42@mail.example.org"],
}
TIGHT = [
    (MONO, 15, TERMINAL, "user@host:~$ sudo apt install tesseract-ocr"),
    (MONO, 14, TERMINAL_GREEN, "Screenshot annotation tool"),
    (SANS, 15, LIGHT, "Screenshot annotation"),
    (SANS, 14, DARK, "Toshkent sh., 2026-yil 15-dekabr"),
    (MONO, 13, LIGHT, "total 2048 $93.50 annotation"),
]


def font(path, size):
    return ImageFont.truetype(path, size)


def block(lines, path, size, colours, margin=24, pitch=1.6):
    """Lines in one font on a plain background."""
    f = font(path, size)
    bg, fg = colours
    width = max(int(f.getlength(line)) for line in lines) + 2 * margin
    step = int(size * pitch)
    im = Image.new("RGB", (width, 2 * margin + step * len(lines)), bg)
    d = ImageDraw.Draw(im)
    for i, line in enumerate(lines):
        d.text((margin, margin + i * step), line, font=f, fill=fg)
    return im


def tight(line, path, size, colours, margin):
    """One line cut at margin pixels around its ink."""
    im = block([line], path, size, colours, margin=20)
    bg = Image.new("RGB", im.size, colours[0])
    box = ImageChops.difference(im, bg).getbbox()
    return im.crop((box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin))


def subpixel(im):
    """Colour fringes of subpixel rendering: red and blue shifted a third of
    a pixel either way."""
    r, g, b = im.split()
    shift = lambda ch, dx: ch.transform(ch.size, Image.AFFINE, (1, 0, dx, 0, 1, 0), Image.BILINEAR)
    return Image.merge("RGB", (shift(r, -1 / 3), g, shift(b, 1 / 3)))




def evaluation_set():
    """(kind, image, true lines) of every image."""
    out = []
    for theme, colours in (("light", LIGHT), ("dark", DARK)):
        out.append(("ui-" + theme, block(UI, SANS, 14, colours, pitch=2.2), UI))
        out.append(("ui-" + theme, block(UI_UZ, SANS_BOLD, 13, colours, pitch=2.2), UI_UZ))
    out.append(("english", block(EN_PROSE, SANS, 16, LIGHT), EN_PROSE))
    out.append(("english", block(EN_PROSE, SERIF, 17, DARK), EN_PROSE))
    out.append(("uzbek", block(UZ_PROSE, SANS, 16, LIGHT), UZ_PROSE))
    out.append(("uzbek", block(UZ_PROSE, CONDENSED, 16, DARK), UZ_PROSE))
    out.append(("terminal", block(TERMINAL_EN, MONO, 14, TERMINAL, pitch=1.3), TERMINAL_EN))
    out.append(("terminal", block(TERMINAL_EN, MONO, 16, TERMINAL_GREEN, pitch=1.3), TERMINAL_EN))
    out.append(("terminal-uzbek", block(TERMINAL_UZ, MONO, 14, TERMINAL, pitch=1.3), TERMINAL_UZ))
    out.append(("terminal-uzbek", block(TERMINAL_UZ, MONO, 16, TERMINAL_GREEN, pitch=1.3), TERMINAL_UZ))
    out.append(("code", block(CODE, MONO, 15, LIGHT, pitch=1.5), CODE))
    out.append(("code", block(CODE, MONO, 14, DARK, pitch=1.5), CODE))
    for path, size, colours, line in TIGHT:
        for margin in (0, 1, 2):
            out.append(("tight-line", tight(line, path, size, colours, margin), [line]))
    for kind, lines in VALUES.items():
        out.append((kind, block(lines, SANS, 15, LIGHT, pitch=2), lines))
        out.append((kind, block(lines, MONO, 14, DARK, pitch=2), lines))
    for size in (10, 11):
        out.append(("small", block(EN_PROSE[:3] + UZ_PROSE[:2], SANS, size, LIGHT, margin=10), EN_PROSE[:3] + UZ_PROSE[:2]))
    out.append(("large", block(EN_PROSE[:2] + UZ_PROSE[1:3], SANS_BOLD, 32, DARK), EN_PROSE[:2] + UZ_PROSE[1:3]))
    out.append(("subpixel", subpixel(block(EN_PROSE[2:] + UI[3:5], SANS, 14, LIGHT)), EN_PROSE[2:] + UI[3:5]))
    return out


def write(folder):
    os.makedirs(folder, exist_ok=True)
    written = []
    count = {}
    for kind, im, lines in evaluation_set():
        count[kind] = count.get(kind, 0) + 1
        stem = os.path.join(folder, "%s-%d" % (kind, count[kind]))
        im.save(stem + ".png")
        with open(stem + ".txt", "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        written.append((kind, stem + ".png", lines))
    return written


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for kind, png, lines in write(sys.argv[1]):
        print(png)
