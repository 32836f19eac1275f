#!/usr/bin/env python3
"""Makes Nimbrel's artwork in resources/: the window background, the bulb and the
pointing hand (32 and 16 pixels) drawn here; the about box's banner and the program icon
(at the sizes of the hicolor icon theme) through ImageMagick's convert; the click through sox. The results are committed, so the
build needs none of these tools."""
import math
import os
import struct
import subprocess
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(int(max(0, min(255, round(c)))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
           + chunk(b"IEND", b""))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


def supersampled(shade, n=4):
    """Averages shade(fx, fy) -> (r, g, b, a) over n x n points of each pixel."""
    def pixel(x, y):
        acc = [0.0] * 4
        for j in range(n):
            for i in range(n):
                r, g, b, a = shade(x + (i + 0.5) / n, y + (j + 0.5) / n)
                acc[0] += r * a
                acc[1] += g * a
                acc[2] += b * a
                acc[3] += a
        if acc[3] == 0:
            return (0, 0, 0, 0)
        return (acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3] / (n * n))
    return pixel


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# Window background, 634 x 462: white, with a pale blue glow and faint ripples in the top
# right corner and a soft edge on the right. The side menu (left) stays white.
def background(x, y):
    white = (255, 255, 255)
    pale = (222, 231, 246)
    d = math.hypot(634 - x, y + 40)
    glow = max(0.0, 1 - d / 300) ** 2 * 0.9
    ripple = 0.0
    if 120 < d < 420:
        ripple = max(0.0, math.cos(d / 9.0)) ** 12 * 0.35 * (1 - (d - 120) / 300)
    edge = max(0.0, 1 - (634 - x) / 28) ** 2 * 0.6
    fade = max(0.0, min(1.0, (x - 250) / 120))  # nothing left of the side menu's edge
    return mix(white, pale, (glow + ripple + edge) * fade) + (255,)


# Light bulb, 17 x 17: yellow glass over a grey screw base.
def bulb(fx, fy):
    cx, cy, r = 8.5, 6.6, 5.6
    d = math.hypot(fx - cx, fy - cy)
    in_neck = 10.0 <= fy <= 12.0 and abs(fx - cx) <= 3.2 - (fy - 10.0) * 0.35
    if d <= r or in_neck:
        if d > r - 0.9 and not (in_neck and fy > cy + 3):
            return (196, 138, 0, 255)                      # rim of the glass
        if in_neck and abs(fx - cx) > 3.2 - (fy - 10.0) * 0.35 - 0.9:
            return (196, 138, 0, 255)
        hl = math.hypot(fx - (cx - 2.0), fy - (cy - 2.2))
        glass = mix((255, 252, 190), (250, 200, 20), hl / 7.0)
        if hl < 1.4:
            glass = mix((255, 255, 255), glass, hl / 1.4)
        return glass + (255,)
    if 12.0 < fy <= 15.0 and abs(fx - cx) <= 2.9:
        ridge = int(fy - 12.0) % 2 == 0
        grey = (170, 170, 172) if ridge else (118, 118, 122)
        if abs(fx - cx) > 2.2:
            grey = mix(grey, (70, 70, 74), 0.5)
        return grey + (255,)
    if 15.0 < fy <= 16.4 and abs(fx - cx) <= 1.6:
        return (60, 60, 64, 255)                           # contact at the bottom
    return (0, 0, 0, 0)


# Pointing hand: the white inside of the hand as rectangles; the black outline is every
# transparent pixel beside it, and the gaps between the fingers come out as lines.
HAND32 = [
    (10, 1, 13, 19),    # index finger; its tip is the hot spot
    (15, 9, 18, 19),    # middle finger
    (20, 11, 23, 19),   # ring finger
    (25, 13, 27, 20),   # little finger
    (8, 18, 27, 24), (9, 25, 26, 25),                           # palm
    (4, 14, 6, 17), (5, 18, 7, 18), (6, 19, 9, 20), (7, 21, 9, 22),  # thumb
    (10, 27, 25, 30),   # cuff
]
HAND16 = [
    (5, 1, 6, 9), (8, 5, 9, 9), (11, 6, 12, 9), (14, 7, 14, 10),
    (4, 9, 14, 11), (5, 12, 13, 12),
    (2, 7, 2, 9), (3, 9, 3, 10),
    (5, 14, 13, 14),
]


def hand(size, boxes):
    inside = set()
    for x0, y0, x1, y1 in boxes:
        inside.update((x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1))

    def pixel(x, y):
        if (x, y) in inside:
            return (255, 255, 255, 255)
        if any(n in inside for n in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))):
            return (0, 0, 0, 255)
        return (0, 0, 0, 0)
    return pixel


def convert(*args, out):
    subprocess.run(["convert", *args, "-depth", "8", "-strip", "-define", "png:exclude-chunks=date,time",
                    os.path.join(OUT, out)], check=True)


def banner():
    convert("(", "-size", "452x201", "gradient:#0d2e72-#2f74d4", "-rotate", "180", ")",
            "(", "-size", "452x201", "xc:black", "-fill", "white",
            "-draw", "roundrectangle 1,1 450,199 18,18", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite",
            "-compose", "Over", "-fill", "none", "-stroke", "#9fc0f0", "-strokewidth", "2",
            "-draw", "roundrectangle 5,5 446,195 15,15", "-stroke", "none",
            "-gravity", "North", "-font", "Liberation-Sans-Bold-Italic", "-pointsize", "80",
            "-fill", "#061a48", "-annotate", "+4+24", "Nimbrel",
            "-fill", "white", "-annotate", "+0+20", "Nimbrel",
            "-font", "Liberation-Sans-Italic", "-pointsize", "23", "-fill", "#ffe680",
            "-annotate", "+0+115", "lower-case file names for the web",
            "-font", "Liberation-Mono", "-pointsize", "14", "-fill", "#b9d0f5",
            "-annotate", "+0+160", "INDEX.HTM -> index.htm    Logo.GIF -> logo.gif",
            out="banner.png")


def icon(size, name):
    s = 256
    convert("(", "-size", f"{s}x{s}", "gradient:#3d84e6-#123a8c", ")",
            "(", "-size", f"{s}x{s}", "xc:black", "-fill", "white",
            "-draw", "roundrectangle 8,8 247,247 44,44", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
            "-font", "Liberation-Sans-Bold", "-gravity", "NorthWest",
            "-pointsize", "96", "-fill", "#a9c4f2", "-annotate", "+30+14", "A",
            "-gravity", "Center", "-pointsize", "210", "-fill", "white",
            "-annotate", "+22+2", "a",
            "-resize", f"{size}x{size}", out=name)


def click():
    # 50 ms: a tone with a little noise, gone after about 15 ms.
    subprocess.run(["sox", "-R", "-n", "-r", "22050", "-b", "16", "-c", "1", "-e", "signed-integer",
                    os.path.join(OUT, "click.wav"), "synth", "0.05", "sine", "1100",
                    "synth", "0.05", "pinknoise", "mix", "fade", "l", "0.0005", "0.05", "0.049",
                    "lowpass", "3500", "gain", "-n", "-9"], check=True)


if __name__ == "__main__":
    write_png("background.png", 634, 462, background)
    write_png("bulb.png", 17, 17, supersampled(bulb))
    write_png("hand32.png", 32, 32, hand(32, HAND32))
    write_png("hand16.png", 16, 16, hand(16, HAND16))
    banner()
    icon(64, "nimbrel.png")  # the window's own icon, compiled in
    for size in (16, 32, 48, 128, 256):  # the menu's icons, installed into the hicolor theme
        icon(size, f"nimbrel-{size}.png")
    click()
