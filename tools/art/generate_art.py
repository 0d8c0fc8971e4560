#!/usr/bin/env python3
"""Draws the app's screen art: backgrounds, buttons, covers, badges and icons.

Every picture is written as a small SVG document in layout units (the landscape canvas is
1280 x 720 units) and rasterised at 1x or 2x of its layout size with rsvg-convert; the
PNG is then re-encoded by ImageMagick without time stamps or other ancillary chunks, so
the same inputs give byte-identical files. Texts (logo, sign-in button, badges, unit
buttons) are set in Noto Sans CJK, Simplified face for the "cn" pictures and Traditional
face for the "tw" ones; fontconfig resolves the faces by family name.

Usage:
  tools/art/generate_art.py                 write every picture under <repo>/assets
  tools/art/generate_art.py --out DIR       write them under DIR instead
  tools/art/generate_art.py --only 'frame/*'   only the pictures whose path matches
  tools/art/generate_art.py --sheet FILE    also compose a contact sheet of the set
  tools/art/generate_art.py --list          print path, layout size and pixel size
  tools/art/generate_art.py --check         render to a scratch folder and compare with
                                            the committed files (exit 1 on a difference)

Needs: rsvg-convert (librsvg2-bin), convert and montage (imagemagick), fc-match
(fontconfig) and the Noto Sans CJK fonts (fonts-noto-cjk). Standard library only.
"""

import argparse
import concurrent.futures
import fnmatch
import math
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable
from xml.sax.saxutils import escape

# ---------------------------------------------------------------------------------------
# Palette. One set of hues for the whole app: each hue has a main tone, a deep tone (lips
# under buttons, backgrounds of white text) and a light tint (fills under dark text).

INK = "#25324a"       # text and glyphs on light surfaces
INK_SOFT = "#5a6270"
GREY = "#a3aec0"      # "off" states
GREY_DEEP = "#7f8ba0"
LINE = "#dfe6f0"      # quiet borders
PAPER = "#ffffff"
MIST = "#eef2f8"

HUES = {
    #          main       deep       light
    "blue":   ("#3d8bfd", "#2467d1", "#dcebff"),
    "coral":  ("#ff8a5c", "#e0623a", "#ffe4d8"),
    "mint":   ("#34c7a0", "#1c9a7a", "#d3f4ea"),
    "purple": ("#9b7bff", "#7354e0", "#ebe4ff"),
    "yellow": ("#ffc93c", "#e09b00", "#fff2c7"),
    "pink":   ("#ff6fa8", "#dc4b86", "#ffe0ee"),
}
BUTTON_BLUE = ("#2f7de1", "#1d5fb8")   # solid buttons that carry white text

# Books A-F, phonics books 1-6, advance books 1-6 and song books A-F use the hues in this
# order, so book n has the same colour wherever it appears.
BOOK_HUES = ["blue", "coral", "mint", "purple", "yellow", "pink"]
BOOK_MOTIFS = ["star", "heart", "leaf", "moon", "sun", "flower"]

FONT_SC = "Noto Sans CJK SC"
FONT_TC = "Noto Sans CJK TC"


def main_(hue):
    return HUES[hue][0]


def deep(hue):
    return HUES[hue][1]


def light(hue):
    return HUES[hue][2]


# ---------------------------------------------------------------------------------------
# SVG building blocks. Coordinates are layout units; each document sets its viewBox to the
# layout size and its pixel size to layout size x scale.

class Doc:
    """Collects the <defs> of one document and hands out ids unique inside it."""

    def __init__(self):
        self.defs = []
        self.n = 0

    def uid(self, stem):
        self.n += 1
        return f"{stem}{self.n}"

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1):
        gid = self.uid("g")
        s = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
        self.defs.append(f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>')
        return f"url(#{gid})"

    def fade(self, color, a0, a1):
        """Vertical gradient of one colour from opacity a0 at the top to a1 at the bottom."""
        gid = self.uid("f")
        self.defs.append(f'<linearGradient id="{gid}" x1="0" y1="0" x2="0" y2="1">'
                         f'<stop offset="0" stop-color="{color}" stop-opacity="{a0}"/>'
                         f'<stop offset="1" stop-color="{color}" stop-opacity="{a1}"/></linearGradient>')
        return f"url(#{gid})"

    def radial(self, stops, cx=0.5, cy=0.5, r=0.5):
        gid = self.uid("r")
        s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
        self.defs.append(f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>')
        return f"url(#{gid})"

    def clip(self, inner):
        cid = self.uid("c")
        self.defs.append(f'<clipPath id="{cid}">{inner}</clipPath>')
        return f'clip-path="url(#{cid})"'

    def mask(self, inner, w, h):
        mid = self.uid("m")
        self.defs.append(f'<mask id="{mid}" maskUnits="userSpaceOnUse" x="0" y="0" width="{w}" height="{h}">{inner}</mask>')
        return f'mask="url(#{mid})"'


def f(v):
    """Number as short text."""
    return f"{v:.2f}".rstrip("0").rstrip(".") if isinstance(v, float) else str(v)


def rrect(x, y, w, h, r, fill, extra=""):
    r = min(r, w / 2, h / 2)
    return f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}" rx="{f(r)}" fill="{fill}" {extra}/>'


def circle(cx, cy, r, fill, extra=""):
    return f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{fill}" {extra}/>'


def text(x, y, s, size, fill, font=FONT_SC, anchor="middle", weight="bold", extra=""):
    return (f'<text x="{f(x)}" y="{f(y)}" font-family="{font}" font-weight="{weight}" font-size="{f(size)}" '
            f'text-anchor="{anchor}" fill="{fill}" {extra}>{escape(s)}</text>')


CURRENT = []   # the document being drawn; documents are built one at a time, before rendering


def shine(x, y, w, h, r, alpha=0.22):
    """The soft highlight across the top of a raised shape: white fading out downwards."""
    d = CURRENT[-1]
    inset = min(r * 0.45, w * 0.2)
    return rrect(x + inset, y + h * 0.06, w - 2 * inset, h * 0.42, min(r, h * 0.21), d.fade("#ffffff", alpha * 1.3, 0))


def raised(x, y, w, h, r, fill, lip_fill, lip, border=None, border_w=0, gloss=True):
    """A flat shape resting on its darker lip: the app's button and card look."""
    out = [rrect(x, y + lip, w, h, r, lip_fill), rrect(x, y, w, h, r, fill)]
    if border:
        b = border_w
        out.append(rrect(x + b / 2, y + b / 2, w - b, h - b, r - b / 2, "none",
                         f'stroke="{border}" stroke-width="{f(b)}"'))
    if gloss:
        out.append(shine(x, y, w, h, r))
    return "".join(out)


def place(glyph_svg, cx, cy, size):
    """Puts a glyph drawn in a 100 x 100 box centred on (cx, cy), size units wide."""
    s = size / 100
    return f'<g transform="translate({f(cx - size / 2)} {f(cy - size / 2)}) scale({f(s)})">{glyph_svg}</g>'


def star_points(cx, cy, ro, ri, n=5, rot=-90):
    pts = []
    for i in range(n * 2):
        r = ro if i % 2 == 0 else ri
        a = math.radians(rot + i * 180 / n)
        pts.append(f"{f(cx + r * math.cos(a))},{f(cy + r * math.sin(a))}")
    return " ".join(pts)


# ---------------------------------------------------------------------------------------
# Glyphs, each in a 100 x 100 box, in one colour c (hole: colour of cut-outs).

def stroke(c, w):
    return f'fill="none" stroke="{c}" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"'


def g_play(c, hole=None):
    return f'<path d="M38 25 L77 50 L38 75 Z" fill="{c}" stroke="{c}" stroke-width="10" stroke-linejoin="round"/>'


def g_pause(c, hole=None):
    return rrect(28, 24, 16, 52, 6, c) + rrect(56, 24, 16, 52, 6, c)


def g_stop(c, hole=None):
    return rrect(27, 27, 46, 46, 9, c)


def g_next(c, hole=None):
    return (f'<path d="M26 28 L60 50 L26 72 Z" fill="{c}" stroke="{c}" stroke-width="9" stroke-linejoin="round"/>'
            + rrect(64, 25, 12, 50, 6, c))


def g_previous(c, hole=None):
    return f'<g transform="translate(100 0) scale(-1 1)">{g_next(c)}</g>'


def _loop_arrows(c):
    return (f'<path d="M20 58 V42 Q20 28 34 28 H64" {stroke(c, 9)}/>'
            f'<path d="M80 42 V58 Q80 72 66 72 H36" {stroke(c, 9)}/>'
            f'<path d="M62 16 L79 28 L62 40 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            f'<path d="M38 60 L21 72 L38 84 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>')


def g_loop(c, hole=None):
    return _loop_arrows(c)


def g_loop_one(c, hole=None):
    return _loop_arrows(c) + text(50, 62.5, "1", 34, c)


def g_loop_off(c, hole=None):
    # Straight on: plays the list through once.
    return (f'<path d="M20 50 H70" {stroke(c, 9)}/>'
            f'<path d="M62 36 L80 50 L62 64 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            + rrect(83, 33, 7, 34, 3.5, c))


def g_shuffle(c, hole=None):
    return (f'<path d="M16 34 H30 C48 34 50 66 68 66 H72" {stroke(c, 9)}/>'
            f'<path d="M16 66 H30 C48 66 50 34 68 34 H72" {stroke(c, 9)}/>'
            f'<path d="M70 23 L85 34 L70 45 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            f'<path d="M70 55 L85 66 L70 77 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>')


def _speaker(c):
    return f'<path d="M14 40 H27 L45 25 V75 L27 60 H14 Z" fill="{c}" stroke="{c}" stroke-width="6" stroke-linejoin="round"/>'


def _arc(cx, cy, r, a0, a1):
    x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
    x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
    return f"M{f(x0)} {f(y0)} A{f(r)} {f(r)} 0 0 1 {f(x1)} {f(y1)}"


def _waves(c, count):
    return "".join(f'<path d="{_arc(48, 50, r, -48, 48)}" {stroke(c, 7.5)}/>' for r in (13, 24, 35)[:count])


def g_volume_loud(c, hole=None):
    return _speaker(c) + _waves(c, 3)


def g_volume_medium(c, hole=None):
    return _speaker(c) + _waves(c, 2)


def g_volume_low(c, hole=None):
    return _speaker(c) + _waves(c, 1)


def g_volume_muted(c, hole=None):
    return _speaker(c) + f'<path d="M60 40 L80 60 M80 40 L60 60" {stroke(c, 8)}/>'


def g_fullscreen(c, hole=None):
    return (f'<path d="M24 42 V24 H42 M58 24 H76 V42 M76 58 V76 H58 M42 76 H24 V58" {stroke(c, 10)}/>')


def g_close(c, hole=None):
    return f'<path d="M31 31 L69 69 M69 31 L31 69" {stroke(c, 12)}/>'


def g_rotate(c, hole=None):
    return (f'<path d="M50 21 A29 29 0 1 1 21 50" {stroke(c, 8)}/>'
            f'<path d="M9 52 L21 35 L33 52 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            + rrect(40, 36, 20, 28, 4, "none", f'stroke="{c}" stroke-width="5"'))


def g_back(c, hole=None):
    return f'<path d="M54 24 L28 50 L54 76 M31 50 H76" {stroke(c, 12)}/>'


def g_next_arrow(c, hole=None):
    return f'<path d="M40 24 L66 50 L40 76" {stroke(c, 12)}/>'


def g_prev_arrow(c, hole=None):
    return f'<path d="M60 24 L34 50 L60 76" {stroke(c, 12)}/>'


def g_home(c, hole=None):
    return (f'<path d="M16 50 L50 21 L84 50" {stroke(c, 10)}/>'
            f'<path d="M27 44 V79 H73 V44" {stroke(c, 10)}/>' + rrect(43, 56, 14, 23, 4, c))


def g_calendar(c, hole=None):
    return (rrect(19, 25, 62, 56, 11, "none", f'stroke="{c}" stroke-width="8"')
            + f'<path d="M19 38 Q19 25 30 25 H70 Q81 25 81 38 V43 H19 Z" fill="{c}"/>'
            + f'<path d="M35 16 V31 M65 16 V31" {stroke(c, 8)}/>'
            + "".join(rrect(x - 4.5, y - 4.5, 9, 9, 2.5, c) for x, y in
                      ((36, 57), (50, 57), (64, 57), (36, 69), (50, 69))))


def g_book(c, hole=None):
    return (f'<path d="M50 30 Q36 21 16 25 V75 Q36 71 50 79 Q64 71 84 75 V25 Q64 21 50 30 Z" {stroke(c, 8)}/>'
            f'<path d="M50 31 V77" {stroke(c, 7)}/>')


def g_gear(c, hole=None):
    teeth_r = 31
    period = 2 * math.pi * teeth_r / 8
    return (f'<circle cx="50" cy="50" r="{teeth_r}" fill="none" stroke="{c}" stroke-width="13" '
            f'stroke-dasharray="{f(period / 2)} {f(period / 2)}" stroke-dashoffset="{f(period / 4)}"/>'
            f'<circle cx="50" cy="50" r="19" fill="none" stroke="{c}" stroke-width="17"/>')


def g_person(c, hole=None):
    return (circle(50, 34, 15, c)
            + f'<path d="M20 82 Q20 56 50 56 Q80 56 80 82 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>')


def g_logout(c, hole=None):
    return (f'<path d="M50 22 H30 Q22 22 22 30 V70 Q22 78 30 78 H50" {stroke(c, 9)}/>'
            f'<path d="M42 50 H80 M66 36 L80 50 L66 64" {stroke(c, 9)}/>')


def g_lock(c, hole="#ffffff"):
    return (f'<path d="M35 46 V35 A15 15 0 0 1 65 35 V46" {stroke(c, 9)}/>'
            + rrect(22, 43, 56, 40, 10, c)
            + circle(50, 59, 6, hole) + rrect(47, 59, 6, 13, 3, hole))


def g_download(c, hole=None):
    return f'<path d="M50 18 V58 M33 42 L50 59 L67 42 M26 78 H74" {stroke(c, 10)}/>'


def g_globe(c, hole=None):
    return (circle(50, 50, 31, "none", f'stroke="{c}" stroke-width="7"')
            + f'<ellipse cx="50" cy="50" rx="13" ry="31" fill="none" stroke="{c}" stroke-width="6"/>'
            + f'<path d="M20 50 H80 M26 33 Q50 40 74 33 M26 67 Q50 60 74 67" {stroke(c, 5)}/>')


def g_star(c, hole=None):
    return f'<polygon points="{star_points(50, 53, 42, 19)}" fill="{c}" stroke="{c}" stroke-width="6" stroke-linejoin="round"/>'


def g_heart(c, hole=None):
    return (f'<path d="M50 82 C22 62 12 46 20 32 C28 19 45 21 50 34 C55 21 72 19 80 32 C88 46 78 62 50 82 Z" '
            f'fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>')


def g_leaf(c, hole="#ffffff"):
    return (f'<path d="M22 78 C20 42 42 20 80 20 C82 58 60 80 22 78 Z" fill="{c}"/>'
            f'<path d="M30 70 L62 38" {stroke(hole, 5)} opacity="0.7"/>')


def g_moon(c, hole=None):
    # Crescent: a disc with a second disc taken out of its upper right.
    return f'<path d="M62 17 A34 34 0 1 0 83 60 A27 27 0 1 1 62 17 Z" fill="{c}"/>'


def g_sun(c, hole=None):
    rays = "".join(
        f'<path d="M{f(50 + 27 * math.cos(math.radians(a)))} {f(50 + 27 * math.sin(math.radians(a)))} '
        f'L{f(50 + 40 * math.cos(math.radians(a)))} {f(50 + 40 * math.sin(math.radians(a)))}" {stroke(c, 8)}/>'
        for a in range(0, 360, 45))
    return circle(50, 50, 19, c) + rays


def g_flower(c, hole="#ffc93c"):
    petals = "".join(circle(50 + 20 * math.cos(math.radians(a)), 50 + 20 * math.sin(math.radians(a)), 15, c)
                     for a in range(-90, 270, 72))
    return petals + circle(50, 50, 11, hole)


def g_note(c, hole=None):
    return (f'<ellipse cx="33" cy="72" rx="12" ry="9" transform="rotate(-20 33 72)" fill="{c}"/>'
            f'<ellipse cx="70" cy="64" rx="12" ry="9" transform="rotate(-20 70 64)" fill="{c}"/>'
            f'<path d="M43 70 V27 M80 62 V19" {stroke(c, 7)}/>'
            f'<path d="M43 24 L80 16 V30 L43 38 Z" fill="{c}" stroke="{c}" stroke-width="5" stroke-linejoin="round"/>')


def g_chat(c, hole="#ffffff"):
    return (f'<path d="M22 20 H78 Q88 20 88 30 V60 Q88 70 78 70 H46 L30 84 V70 H22 Q12 70 12 60 V30 Q12 20 22 20 Z" '
            f'fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            + circle(33, 45, 6, hole) + circle(50, 45, 6, hole) + circle(67, 45, 6, hole))


def g_key(c, hole="#ffffff"):
    return (circle(32, 50, 18, c) + circle(32, 50, 7, hole)
            + f'<path d="M46 50 H86 M74 50 V64 M84 50 V60" {stroke(c, 9)}/>')


def g_check(c, hole=None):
    return f'<path d="M24 52 L42 70 L76 32" {stroke(c, 12)}/>'


GLYPHS = {
    "play": g_play, "pause": g_pause, "stop": g_stop, "next": g_next, "previous": g_previous,
    "loop": g_loop, "loop_one": g_loop_one, "loop_off": g_loop_off, "shuffle": g_shuffle,
    "volume_loud": g_volume_loud, "volume_medium": g_volume_medium, "volume_low": g_volume_low,
    "volume_muted": g_volume_muted, "fullscreen": g_fullscreen, "close": g_close, "rotate": g_rotate,
    "back": g_back, "home": g_home, "calendar": g_calendar, "book": g_book, "gear": g_gear,
    "person": g_person, "logout": g_logout, "lock": g_lock, "download": g_download, "globe": g_globe,
    "star": g_star, "heart": g_heart, "leaf": g_leaf, "moon": g_moon, "sun": g_sun, "flower": g_flower,
    "note": g_note, "chat": g_chat, "key": g_key, "check": g_check,
    "next_arrow": g_next_arrow, "prev_arrow": g_prev_arrow,
}


def glyph(name, c, cx, cy, size, hole="#ffffff"):
    return place(GLYPHS[name](c, hole), cx, cy, size)


# ---------------------------------------------------------------------------------------
# Registry of pictures.

@dataclass
class Art:
    path: str                 # under assets/
    w: int                    # layout size in units
    h: int
    scale: int                # pixels per unit
    draw: Callable            # (doc) -> svg body
    opaque: bool = False
    note: str = ""            # what it is for (README)


ARTS: list[Art] = []


def art(path, w, h, scale=2, opaque=False, note=""):
    def reg(fn):
        ARTS.append(Art(path, w, h, scale, fn, opaque, note))
        return fn
    return reg


def add(path, w, h, draw, scale=2, opaque=False, note=""):
    ARTS.append(Art(path, w, h, scale, draw, opaque, note))


# ---------------------------------------------------------------------------------------
# Backgrounds. One composition for the whole app (sky, sun, clouds, two rows of hills);
# the "cn" pictures are a morning sky over green hills, the "tw" ones a warm evening sky
# over lilac hills. Screen families add their own small motifs.

SKIES = {
    "cn": {"sky": ("#9fd3ff", "#e6f5ff"), "sun": "#ffd25a", "halo": "#fff1b8",
           "hill_back": "#bfeedd", "hill_front": "#8edcbd", "hill_deep": "#2f9a86",
           "dots": ["#ffffff", "#ffe58a", "#c9e6ff"]},
    "tw": {"sky": ("#ffc9b3", "#fff2e8"), "sun": "#ff9563", "halo": "#ffd9c2",
           "hill_back": "#eadfff", "hill_front": "#cdb9ff", "hill_deep": "#7d62cf",
           "dots": ["#ffffff", "#ffe3a3", "#ffd6e6"]},
    # The pages that keep their own background in both editions: a pale sky of neither
    # edition's colour, so neither edition switches to the other's theme on them.
    "plain": {"sky": ("#e7eef8", "#fbfcfe"), "sun": "#fff1c9", "halo": "#ffffff",
              "hill_back": "#e3eaf4", "hill_front": "#d6e0ed", "hill_deep": "#a3aec0",
              "dots": ["#cfe0fb", "#ffd9c9", "#d3f4ea", "#e6ddff"]},
}


def cloud(x, y, s, fill="#ffffff", alpha=0.92):
    parts = (circle(x, y, 30 * s, fill) + circle(x + 38 * s, y - 20 * s, 40 * s, fill)
             + circle(x + 80 * s, y - 2 * s, 30 * s, fill) + rrect(x - 30 * s, y - 4 * s, 140 * s, 34 * s, 17 * s, fill))
    return f'<g opacity="{alpha}">{parts}</g>'


def hills(back, front, back_y=0, front_y=0):
    return (f'<path d="M0 {530 + back_y} C 180 470 360 470 560 522 S 900 600 1080 520 S 1250 470 1280 490 V720 H0 Z" fill="{back}"/>'
            f'<path d="M0 {612 + front_y} C 220 560 420 575 640 612 S 1040 650 1280 588 V720 H0 Z" fill="{front}"/>')


def sky_base(d, pal, sun=True):
    top, bottom = pal["sky"]
    out = [f'<rect width="1280" height="720" fill="{d.linear([(0, top), (1, bottom)])}"/>']
    if sun:
        out.append(circle(1125, 170, 120, d.radial([(0, pal["halo"], 0.9), (1, pal["halo"], 0)])))
        out.append(circle(1125, 170, 62, pal["sun"]))
    return out


def sprinkle(points, pal, kind="dot"):
    out = []
    for i, (x, y, r) in enumerate(points):
        c = pal["dots"][i % len(pal["dots"])]
        if kind == "star":
            out.append(f'<polygon points="{star_points(x, y, r, r * 0.45)}" fill="{c}" opacity="0.85"/>')
        else:
            out.append(circle(x, y, r, c, 'opacity="0.7"'))
    return "".join(out)


def bg_frame(ed):
    def draw(d):
        pal = SKIES[ed]
        out = sky_base(d, pal)
        out += [cloud(150, 210, 1.0), cloud(560, 160, 0.75), cloud(860, 300, 0.9, alpha=0.8)]
        out.append(sprinkle([(330, 330, 5), (700, 380, 4), (980, 420, 6), (90, 420, 4), (1210, 360, 5)], pal))
        out.append(hills(pal["hill_back"], pal["hill_front"]))
        return "".join(out)
    return draw


def bg_login(ed):
    def draw(d):
        pal = SKIES[ed]
        out = sky_base(d, pal)
        # The logo sits at the top centre and the form in the middle: keep both clear.
        out += [cloud(90, 250, 1.15), cloud(980, 330, 1.0, alpha=0.85), cloud(250, 120, 0.7, alpha=0.8)]
        out.append(sprinkle([(392, 62, 12), (1010, 70, 9), (180, 430, 10), (1180, 470, 11), (900, 200, 7),
                             (60, 110, 8)], pal, kind="star"))
        out.append(hills(pal["hill_back"], pal["hill_front"], back_y=-30, front_y=-40))
        # A deeper band at the foot, under the white version and device texts.
        out.append(f'<path d="M0 660 C 260 630 520 640 760 660 S 1120 680 1280 650 V720 H0 Z" fill="{pal["hill_deep"]}"/>')
        return "".join(out)
    return draw


def bg_calendar(ed):
    def draw(d):
        pal = SKIES[ed]
        out = sky_base(d, pal, sun=False)
        out += [cloud(80, 200, 0.8, alpha=0.85), cloud(1060, 240, 0.9, alpha=0.85)]
        conf = []
        hues = ["blue", "coral", "mint", "purple", "yellow", "pink"]
        for i, (x, y, a) in enumerate([(240, 130, 20), (420, 420, -30), (700, 140, 40), (930, 440, 10),
                                       (1180, 150, -20), (120, 470, 35), (560, 300, -10), (1220, 470, 25)]):
            conf.append(rrect(x - 9, y - 4, 18, 8, 4, main_(hues[i % 6]),
                              f'opacity="0.55" transform="rotate({a} {x} {y})"'))
        out.append("".join(conf))
        out.append(hills(pal["hill_back"], pal["hill_front"], back_y=40, front_y=30))
        return "".join(out)
    return draw


def bg_player(ed):
    def draw(d):
        pal = SKIES[ed]
        out = sky_base(d, pal)
        out += [cloud(120, 190, 0.85, alpha=0.85), cloud(760, 260, 0.7, alpha=0.75)]
        notes = [(300, 380, 46, -12), (1000, 420, 40, 10), (560, 140, 34, 8), (120, 470, 30, -6)]
        for x, y, s, a in notes:
            out.append(f'<g opacity="0.45" transform="rotate({a} {x} {y})">{glyph("note", "#ffffff", x, y, s)}</g>')
        out.append(hills(pal["hill_back"], pal["hill_front"], back_y=20, front_y=10))
        return "".join(out)
    return draw


def bg_setting(ed):
    def draw(d):
        pal = SKIES[ed]
        out = sky_base(d, pal)
        out += [cloud(200, 230, 0.9, alpha=0.85), cloud(900, 170, 0.7, alpha=0.8)]
        out.append(sprinkle([(80, 140, 5), (420, 360, 4), (640, 200, 6), (1000, 420, 5), (1240, 330, 4)], pal))
        out.append(hills(pal["hill_back"], pal["hill_front"], back_y=50, front_y=40))
        return "".join(out)
    return draw


for _ed in ("cn", "tw"):
    add(f"login/bg_{_ed}.png", 1280, 720, bg_login(_ed), scale=1, opaque=True,
        note=f"login background, {'Simplified' if _ed == 'cn' else 'Traditional'} edition (imgBg{_ed.title()})")
for _fam, _fn, _what in (("frame", bg_frame, "course pages, menus and lists"), ("calendar", bg_calendar, "study calendar"),
                         ("player", bg_player, "audio players and the video player"), ("setting", bg_setting, "account screen")):
    add(f"{_fam}/bg.png", 1280, 720, _fn("cn"), scale=1, opaque=True, note=f"background of the {_what} (cn / default)")
    add(f"{_fam}/bg_tw.png", 1280, 720, _fn("tw"), scale=1, opaque=True, note=f"background of the {_what}, Traditional edition (imgBgTw)")
add("frame/bg_plain.png", 1280, 720, bg_frame("plain"), scale=1, opaque=True,
    note="background of the pages that keep their laid-out background in both editions (unit pages, choosers, lists)")


# ---------------------------------------------------------------------------------------
# Login pictures.

def logo(ed):
    font = FONT_SC if ed == "cn" else FONT_TC
    word = "英语" if ed == "cn" else "英語"

    def draw(d):
        out = []
        # Emblem: an open book on a coral disc, a star above it.
        out.append(circle(70, 76, 58, deep("coral")))
        out.append(circle(70, 70, 58, main_("coral")))
        out.append(circle(70, 70, 58, "none", 'stroke="#ffffff" stroke-width="5"'))
        out.append(place(f'<path d="M50 34 Q34 24 12 29 V77 Q34 72 50 81 Q66 72 88 77 V29 Q66 24 50 34 Z" '
                         f'fill="#ffffff" stroke="#ffffff" stroke-width="6" stroke-linejoin="round"/>'
                         f'<path d="M50 36 V78" {stroke(main_("coral"), 4)}/>'
                         f'<path d="M22 42 Q33 39 42 43 M22 54 Q33 51 42 55 M58 43 Q67 39 78 42 M58 55 Q67 51 78 54" '
                         f'{stroke(light("coral"), 4)}/>', 70, 80, 74))
        out.append(f'<polygon points="{star_points(70, 34, 15, 7)}" fill="{main_("yellow")}" '
                   f'stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>')
        # Brand: each Latin letter in its own colour, the Chinese word in ink.
        outline = 'stroke="#ffffff" stroke-width="9" stroke-linejoin="round" paint-order="stroke"'
        x = 142
        for ch, hue in zip("Kalo", ["blue", "coral", "mint", "purple"]):
            out.append(text(x, 97, ch, 70, deep(hue), font, anchor="start", extra=outline))
            x += {"K": 40, "a": 36, "l": 18, "o": 38}[ch]
        out.append(text(x + 6, 95, word, 62, INK, font, anchor="start", extra=outline))
        return "".join(out)
    return draw


def submit(label, font):
    def draw(d):
        top, lip = BUTTON_BLUE
        return (raised(4, 2, 492, 58, 29, top, lip, 6)
                + text(255, 42, label, 30, "#ffffff", font, extra='letter-spacing="10"'))
    return draw


def emblem():
    # The logo's emblem alone, in a 128-unit square: the app's icon.
    return (circle(64, 68, 58, deep("coral")) + circle(64, 62, 58, main_("coral"))
            + circle(64, 62, 58, "none", 'stroke="#ffffff" stroke-width="5"')
            + place(f'<path d="M50 34 Q34 24 12 29 V77 Q34 72 50 81 Q66 72 88 77 V29 Q66 24 50 34 Z" '
                    f'fill="#ffffff" stroke="#ffffff" stroke-width="6" stroke-linejoin="round"/>'
                    f'<path d="M50 36 V78" {stroke(main_("coral"), 4)}/>'
                    f'<path d="M22 42 Q33 39 42 43 M22 54 Q33 51 42 55 M58 43 Q67 39 78 42 M58 55 Q67 51 78 54" '
                    f'{stroke(light("coral"), 4)}/>', 64, 72, 74)
            + f'<polygon points="{star_points(64, 26, 15, 7)}" fill="{main_("yellow")}" '
              f'stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>')


def app_icon(size):
    def draw(d):
        return f'<g transform="scale({f(size / 128)})">{emblem()}</g>'
    return draw


# The desktop's icon sizes (hicolor); the window takes the 128 one.
for _size in (48, 64, 128, 256):
    add(f"app/icon_{_size}.png", _size, _size, app_icon(_size), scale=1,
        note=f"application icon, {_size} pixels (window and desktop menus)")

add("login/logo_cn.png", 420, 140, logo("cn"), note='logo with the brand "Kalo英语" (imgLogoCn)')
add("login/logo_tw.png", 420, 140, logo("tw"), note='logo with the brand "Kalo英語" (imgLogoTw)')
add("login/submit_cn.png", 500, 68, submit("登录", FONT_SC), note='sign-in button "登录" (imgSubmitCn)')
add("login/submit_tw.png", 500, 68, submit("登入", FONT_TC), note='sign-in button "登入" (imgSubmitTw)')


# ---------------------------------------------------------------------------------------
# Common controls.

def switch(on):
    def draw(d):
        track = main_("mint") if on else "#c9d2de"
        track_lip = deep("mint") if on else "#aab5c4"
        out = [raised(2, 2, 64, 30, 15, track, track_lip, 3, gloss=False)]
        kx = 51 if on else 17
        out.append(circle(kx, 18.5, 12.5, "#000000", 'opacity="0.12"'))
        out.append(circle(kx, 17, 12.5, "#ffffff"))
        if on:
            out.append(glyph("check", main_("mint"), kx, 17, 15))
        return "".join(out)
    return draw


@art("common/lang.png", 120, 52, note="language button: globe and 简/繁")
def _lang(d):
    return (raised(2, 2, 116, 44, 22, "#ffffff", "#c6d3e6", 5)
            + glyph("globe", BUTTON_BLUE[0], 28, 24, 30)
            + text(78, 33, "简/繁", 22, INK, FONT_SC))


@art("common/loading.png", 96, 96, note="loading spinner; the screens turn it")
def _loading(d):
    out = []
    hues = ["blue", "mint", "yellow", "coral", "pink", "purple", "blue", "mint"]
    for i in range(8):
        a = math.radians(-90 + i * 45)
        r = 5 + i * 0.9
        out.append(circle(48 + 33 * math.cos(a), 48 + 33 * math.sin(a), r, main_(hues[i]), f'opacity="{f(0.35 + i * 0.09)}"'))
    return "".join(out)


@art("common/update.png", 80, 40, note='"更新" update badge with a download arrow')
def _update(d):
    return (raised(2, 2, 76, 32, 16, deep("coral"), "#b94a26", 4)
            + glyph("download", "#ffffff", 20, 18, 22) + text(51, 26, "更新", 18, "#ffffff", FONT_SC))


@art("common/lock.png", 64, 64, note="padlock badge, for covers drawn by the layout")
def _lock(d):
    return (circle(32, 34, 28, deep("yellow")) + circle(32, 31, 28, main_("yellow"))
            + circle(32, 31, 28, "none", 'stroke="#ffffff" stroke-width="3"')
            + glyph("lock", INK, 32, 31, 36, hole=main_("yellow")))


add("common/switch_on.png", 68, 36, switch(True), note="toggle switch, on (imgRememberOn, chosen edition)")
add("common/switch_off.png", 68, 36, switch(False), note="toggle switch, off (imgRememberOff)")


# ---------------------------------------------------------------------------------------
# Screen frame: header buttons and icons, logout panel.

FRAME_BUTTONS = [
    # name        glyph        hue
    ("back",       "back",       "blue"),
    ("home",       "home",       "yellow"),
    ("calendar",   "calendar",   "mint"),
    ("book",       "book",       "yellow"),
    ("setting",    "gear",       "purple"),
    ("logout",     "logout",     "coral"),
    ("fullscreen", "fullscreen", "blue"),
]


def round_button(g, top, lip, size=68, glyph_c="#ffffff", glyph_scale=0.6, border=None):
    def draw(d):
        lip_h = size * 0.07
        r = (size - lip_h - 2) / 2
        cy = 1 + r
        out = [circle(size / 2, cy + lip_h, r, lip), circle(size / 2, cy, r, top)]
        if border:
            out.append(circle(size / 2, cy, r - 1.5, "none", f'stroke="{border}" stroke-width="3"'))
        out.append(f'<ellipse cx="{f(size / 2)}" cy="{f(cy - r * 0.52)}" rx="{f(r * 0.62)}" ry="{f(r * 0.3)}" '
                   f'fill="{d.fade("#ffffff", 0.32, 0)}"/>')
        out.append(glyph(g, glyph_c, size / 2, cy, size * glyph_scale, hole=top))
        return "".join(out)
    return draw


for _name, _g, _hue in FRAME_BUTTONS:
    _glyph_c = INK if _hue == "yellow" else "#ffffff"
    add(f"frame/btn_{_name}.png", 68, 68, round_button(_g, main_(_hue), deep(_hue), glyph_c=_glyph_c),
        note=f"round header button: {_name}")
    add(f"frame/icon_{_name}.png", 40, 40, (lambda g: lambda d: glyph(g, INK, 20, 20, 40))(_g),
        note=f"{_name} icon in ink, for light header pills")
    add(f"frame/icon_{_name}_white.png", 40, 40, (lambda g: lambda d: glyph(g, "#ffffff", 20, 20, 40, hole=INK))(_g),
        note=f"{_name} icon in white, for coloured header pills")


@art("frame/panel_logout.png", 560, 380, note="logout panel card (three buttons go on it)")
def _panel(d):
    out = [rrect(0, 8, 560, 372, 28, "#0b1a30", 'opacity="0.14"'),
           rrect(0, 0, 560, 372, 28, "#ffffff"),
           f'<path d="M0 28 Q0 0 28 0 H532 Q560 0 560 28 V46 Q420 66 280 46 Q140 26 0 46 Z" fill="{light("blue")}"/>']
    for x, hue in ((40, "coral"), (80, "yellow"), (480, "mint"), (520, "purple")):
        out.append(circle(x, 26, 7, main_(hue)))
    return "".join(out)


def pill(top, lip, border=None):
    def draw(d):
        return raised(2, 2, 436, 62, 31, top, lip, 6, border=border, border_w=3)
    return draw


add("frame/panel_btn_quit.png", 440, 72, pill(MIST, "#cfd8e6"), note="panel button: quit the app (ink text)")
add("frame/panel_btn_logout.png", 440, 72, pill(main_("coral"), deep("coral")), note="panel button: log out (white text)")
add("frame/panel_btn_cancel.png", 440, 72, pill(BUTTON_BLUE[0], BUTTON_BLUE[1]), note="panel button: cancel (white text)")


# ---------------------------------------------------------------------------------------
# Course menu: five entry cards and their lock cover.

def course_card(hue, illus):
    def draw(d):
        out = [rrect(6, 14, 188, 220, 28, deep(hue)),
               rrect(6, 6, 188, 220, 28, d.linear([(0, light(hue)), (1, main_(hue))]))]
        out.append(circle(100, 112, 70, "#ffffff", 'opacity="0.55"'))
        for x, y, r in ((34, 38, 6), (170, 60, 4), (160, 196, 7), (40, 190, 4)):
            out.append(circle(x, y, r, "#ffffff", 'opacity="0.7"'))
        out.append(illus(d, hue))
        out.append(shine(6, 6, 188, 220, 28, 0.12))
        return "".join(out)
    return draw


def il_books(d, hue):
    pages = (f'<path d="M100 92 Q70 74 40 82 V152 Q70 144 100 160 Q130 144 160 152 V82 Q130 74 100 92 Z" '
             f'fill="#ffffff" stroke="{deep(hue)}" stroke-width="5" stroke-linejoin="round"/>'
             f'<path d="M100 94 V156" {stroke(deep(hue), 4)}/>')
    lines = "".join(f'<path d="M{50} {y} Q70 {y - 5} 90 {y + 2}" {stroke(light(hue), 5)}/>'
                    f'<path d="M110 {y + 2} Q130 {y - 5} 150 {y}" {stroke(light(hue), 5)}/>' for y in (102, 116, 130))
    ribbon = f'<path d="M128 78 V104 L136 97 L144 104 V76" fill="{main_("coral")}"/>'
    return pages + lines + ribbon + f'<polygon points="{star_points(100, 60, 15, 7)}" fill="{main_("yellow")}" stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>'


def il_phonics(d, hue):
    def block(x, y, s, hue2, letter, rot):
        return (f'<g transform="rotate({rot} {x + s / 2} {y + s / 2})">'
                + rrect(x, y + 4, s, s, 10, deep(hue2)) + rrect(x, y, s, s, 10, main_(hue2))
                + rrect(x + 6, y + 6, s - 12, s - 12, 7, "#ffffff", 'opacity="0.9"')
                + text(x + s / 2, y + s * 0.72, letter, s * 0.58, deep(hue2)) + "</g>")
    return (block(42, 116, 54, "blue", "a", -4) + block(104, 116, 54, "coral", "b", 4)
            + block(72, 62, 54, "yellow", "c", -2))


def il_advance(d, hue):
    body = (f'<path d="M100 46 C124 62 130 96 124 130 H76 C70 96 76 62 100 46 Z" fill="#ffffff" '
            f'stroke="{deep(hue)}" stroke-width="5" stroke-linejoin="round"/>')
    fins = (f'<path d="M78 112 L58 140 L80 134 Z M122 112 L142 140 L120 134 Z" fill="{main_("coral")}" '
            f'stroke="{deep("coral")}" stroke-width="4" stroke-linejoin="round"/>')
    window = circle(100, 90, 12, light("blue"), f'stroke="{deep(hue)}" stroke-width="5"')
    flame = (f'<path d="M84 132 Q100 176 116 132 Z" fill="{main_("yellow")}"/>'
             f'<path d="M92 132 Q100 158 108 132 Z" fill="{main_("coral")}"/>')
    return flame + fins + body + window


def il_songs(d, hue):
    return (glyph("note", deep(hue), 96, 108, 96)
            + f'<g transform="rotate(12 148 70)">{glyph("note", main_("coral"), 148, 70, 40)}</g>'
            + f'<polygon points="{star_points(52, 70, 11, 5)}" fill="{main_("yellow")}"/>')


def il_everyday(d, hue):
    left = place(g_chat("#ffffff", deep(hue)).replace('fill="#ffffff" stroke="#ffffff"',
                                                     f'fill="#ffffff" stroke="{deep(hue)}"'), 80, 98, 90)
    right = (f'<g transform="translate(200 0) scale(-1 1)">'
             + place(g_chat(main_("coral"), "#ffffff").replace(f'stroke="{main_("coral")}"', f'stroke="{deep("coral")}"'),
                     78, 140, 70) + "</g>")
    return left + right


COURSES = [
    ("books", "blue", il_books, "picture-book videos (entry 1)"),
    ("phonics", "mint", il_phonics, "phonics (entry 2)"),
    ("advance", "purple", il_advance, "advance books (entry 3)"),
    ("songs", "coral", il_songs, "songs (entry 4)"),
    ("everyday", "yellow", il_everyday, "everyday-English videos (entry 5)"),
]
for _name, _hue, _il, _what in COURSES:
    add(f"menu/course_{_name}.png", 200, 240, course_card(_hue, _il), note=f"course menu card: {_what}")


def lock_cover(w, h, r, badge_cy=None):
    def draw(d):
        cy = badge_cy if badge_cy is not None else h / 2 - 6
        out = [rrect(6, 6, w - 12, h - 10, r, "#1b2538", 'opacity="0.55"')]
        # Diagonal stripes, faint, so a covered entry reads as closed even at a glance.
        stripes = "".join(f'<path d="M{x} {h} L{x + h} 0" stroke="#ffffff" stroke-width="10" opacity="0.06"/>'
                          for x in range(-h, w, 34))
        clip = d.clip(rrect(6, 6, w - 12, h - 10, r, "#000"))
        out.append(f'<g {clip}>{stripes}</g>')
        out.append(circle(w / 2, cy + 4, 34, deep("yellow")))
        out.append(circle(w / 2, cy, 34, main_("yellow")))
        out.append(circle(w / 2, cy, 34, "none", 'stroke="#ffffff" stroke-width="4"'))
        out.append(glyph("lock", INK, w / 2, cy, 42, hole=main_("yellow")))
        return "".join(out)
    return draw


add("menu/lock_cover.png", 200, 240, lock_cover(200, 240, 28), note="lock cover over a course card (same size)")


# ---------------------------------------------------------------------------------------
# Page buttons of the book units (one of five is picked per visit) and book covers.
# The page buttons serve every book's units, so none may carry a book's colour or motif
# (BOOK_HUES, BOOK_MOTIFS): five neutral looks, greys of the palette with plain shapes.

def _pm_ring(c):
    return circle(50, 50, 30, "none", f'stroke="{c}" stroke-width="14"')


def _pm_diamond(c):
    return f'<polygon points="50,12 88,50 50,88 12,50" fill="{c}" stroke="{c}" stroke-width="6" stroke-linejoin="round"/>'


def _pm_dots(c):
    return circle(22, 50, 13, c) + circle(50, 50, 13, c) + circle(78, 50, 13, c)


def _pm_triangle(c):
    return f'<polygon points="50,14 88,82 12,82" fill="{c}" stroke="{c}" stroke-width="8" stroke-linejoin="round"/>'


def _pm_square(c):
    return rrect(18, 18, 64, 64, 14, c)


PAGE_BTNS = [  # fill, rim and motif colour, motif
    ("#ffffff", GREY, _pm_ring),
    (MIST, GREY, _pm_diamond),
    ("#ffffff", GREY_DEEP, _pm_dots),
    (MIST, GREY_DEEP, _pm_triangle),
    ("#f6f8fb", GREY, _pm_square),
]


def page_btn(fill, rim, motif):
    def draw(d):
        out = [raised(3, 3, 194, 88, 24, fill, rim, 6, border=rim, border_w=4, gloss=False)]
        out.append(place(motif(rim), 174, 24, 20))
        out.append(circle(22, 74, 4, rim, 'opacity="0.6"'))
        return "".join(out)
    return draw


for _i, (_fill, _rim, _motif) in enumerate(PAGE_BTNS, 1):
    add(f"menu/page_btn{_i}.png", 200, 96, page_btn(_fill, _rim, _motif),
        note=f"page button look {_i} (img{_i}), neutral grey: it serves every book; ink label on top")


def book_shape(d, hue, w=180, h=240):
    """A closed book: page block, cover, spine. Returns the parts and the cover clip."""
    out = [rrect(12, 14, w - 14, h - 16, 18, "#000000", 'opacity="0.10"'),
           rrect(12, 8, w - 16, h - 18, 16, "#ffffff"),
           rrect(12, 8, w - 16, h - 18, 16, "none", f'stroke="{LINE}" stroke-width="2"'),
           rrect(4, 4, w - 18, h - 14, 18, main_(hue))]
    clip = d.clip(rrect(4, 4, w - 18, h - 14, 18, "#000"))
    out.append(f'<g {clip}>' + f'<rect x="4" y="4" width="24" height="{h}" fill="{deep(hue)}"/>'
               + f'<rect x="28" y="4" width="4" height="{h}" fill="#ffffff" opacity="0.35"/>'
               + circle(w - 20, 30, 40, "#ffffff", 'opacity="0.14"') + "</g>")
    return out


def book_cover(i):
    hue, motif, letter = BOOK_HUES[i], BOOK_MOTIFS[i], "ABCDEF"[i]

    def draw(d):
        out = book_shape(d, hue)
        cx = 95
        out.append(circle(cx, 98, 50, deep(hue)))
        out.append(circle(cx, 94, 50, "#ffffff"))
        out.append(text(cx, 118, letter, 70, deep(hue)))
        out.append(glyph(motif, "#ffffff", cx, 178, 40, hole=main_(hue)))
        return "".join(out)
    return draw


for _i in range(6):
    _l = "ABCDEF"[_i]
    add(f"books/cover_{_l}.png", 180, 240, book_cover(_i), note=f"picture book {_l} cover (letter badge)")
add("books/lock_cover.png", 180, 240, lock_cover(180, 240, 18, badge_cy=112),
    note="lock cover over a book cover (books, phonics books)")


def unit_btn(hue, motif):
    def draw(d):
        return (raised(3, 3, 174, 48, 24, light(hue), main_(hue), 6, border=main_(hue), border_w=3, gloss=False)
                + glyph(motif, main_(hue), 28, 27, 22, hole=light(hue)))
    return draw


for _i in range(6):
    _l = "ABCDEF"[_i]
    add(f"books/unit_{_l}.png", 180, 60, unit_btn(BOOK_HUES[_i], BOOK_MOTIFS[_i]),
        note=f"unit button of book {_l}; ink label (A1 ...) right of the motif")


# ---------------------------------------------------------------------------------------
# Phonics books and unit buttons.

def phonics_book(i):
    hue = BOOK_HUES[i]

    def draw(d):
        out = book_shape(d, hue)
        cx = 95
        # Speech bubble with the book number.
        out.append(f'<path d="M50 50 H140 Q156 50 156 66 V128 Q156 144 140 144 H92 L70 166 V144 H50 '
                   f'Q34 144 34 128 V66 Q34 50 50 50 Z" fill="#ffffff"/>')
        out.append(text(cx, 124, str(i + 1), 72, deep(hue)))
        for k, h2 in enumerate(("blue", "coral", "yellow")):
            if h2 == hue:
                h2 = "mint"
            x = 58 + k * 34
            out.append(rrect(x, 184, 26, 26, 7, main_(h2) if h2 != hue else "#ffffff"))
            out.append(rrect(x, 184, 26, 26, 7, "none", 'stroke="#ffffff" stroke-width="3"'))
        return "".join(out)
    return draw


for _i in range(6):
    add(f"phonics/book{_i + 1}.png", 180, 240, phonics_book(_i), note=f"phonics book {_i + 1} (number badge)")


def phonics_unit(hue, g):
    def draw(d):
        return (raised(3, 3, 194, 62, 31, light(hue), main_(hue), 6, border=main_(hue), border_w=3, gloss=False)
                + circle(35, 34, 21, main_(hue)) + glyph(g, "#ffffff", 35, 34, 26, hole=main_(hue)))
    return draw


add("phonics/unit_btn.png", 200, 72, phonics_unit("mint", "volume_low"), note="phonics unit button; ink label right of the badge")
add("phonics/review_btn.png", 200, 72, phonics_unit("purple", "star"), note="phonics review button (units 19, 20)")


def phonics_track(i, label, review):
    hue = BOOK_HUES[i]

    def draw(d):
        g = "star" if review else "volume_loud"
        return (raised(3, 3, 514, 52, 26, "#ffffff", light(hue), 6, border=main_(hue), border_w=3, gloss=False)
                + circle(34, 29, 21, main_(hue)) + glyph(g, "#ffffff", 34, 29, 26, hole=main_(hue))
                + text(78, 40, label, 26, INK, anchor="start"))
    return draw


# The track buttons of the phonics player: the track names are part of the pictures.
for _i in range(4):
    for _k in range(1, 6):
        add(f"phonics/B{_i + 1}/play-{_k:02d}.png", 520, 64, phonics_track(_i, f"Track {_k}", False),
            note=f"phonics book {_i + 1}, unit track {_k} (m_playA ... m_playE)")
    for _k in range(1, 5):
        add(f"phonics/B{_i + 1}/play-r{_k:02d}.png", 520, 64, phonics_track(_i, f"Review track {_k}", True),
            note=f"phonics book {_i + 1}, review track {_k} (units 19 and 20)")


# ---------------------------------------------------------------------------------------
# Advance books: covers, number badges, unit buttons.

def advance_cover(i):
    hue = BOOK_HUES[i]

    def draw(d):
        w, h = 240, 320
        out = book_shape(d, hue, w, h)
        clip = d.clip(rrect(4, 4, w - 18, h - 14, 18, "#000"))
        sky = d.linear([(0, deep(hue)), (1, main_(hue))])
        scene = [f'<rect x="32" y="4" width="{w}" height="190" fill="{sky}"/>']
        for k, (x, y, r) in enumerate(((62, 40, 6), (190, 54, 5), (120, 30, 4), (80, 150, 4), (200, 140, 6), (150, 92, 3))):
            scene.append(f'<polygon points="{star_points(x, y, r * 1.6, r * 0.7)}" fill="#ffffff" opacity="0.9"/>')
        planet_hue = BOOK_HUES[(i + 4) % 6]
        # Ring: the whole ellipse behind the planet, its lower half again in front.
        ring = 'fill="none" stroke="#ffffff" stroke-width="7" transform="rotate(-14 128 108)"'
        scene.append(f'<ellipse cx="128" cy="108" rx="70" ry="16" {ring} opacity="0.6"/>')
        scene.append(circle(128, 106, 44, main_(planet_hue)))
        scene.append(circle(112, 90, 10, "#ffffff", 'opacity="0.35"'))
        scene.append(f'<path d="M58 108 A70 16 0 0 0 198 108" {ring}/>')
        # Rolling ground and a white band below.
        scene.append(f'<path d="M32 176 Q100 150 160 170 T{w} 160 V{h} H32 Z" fill="#ffffff"/>')
        for k in range(3):
            y = 222 + k * 26
            scene.append(rrect(54, y, 150 - k * 36, 12, 6, light(hue)))
        out.append(f'<g {clip}>{"".join(scene)}</g>')
        out.append(rrect(4, 4, w - 18, h - 14, 18, "none", f'stroke="{deep(hue)}" stroke-width="2" opacity="0.5"'))
        return "".join(out)
    return draw


def number_badge(i):
    hue = BOOK_HUES[i]

    def draw(d):
        return (circle(36, 39, 32, deep(hue)) + circle(36, 35, 32, main_(hue)) + circle(36, 35, 24, "#ffffff")
                + text(36, 50, str(i + 1), 40, INK))
    return draw


def advance_unit(label, top, lip, icon=None):
    def draw(d):
        out = [raised(3, 3, 234, 76, 24, top, lip, 7)]
        if icon:
            out.append(circle(38, 40, 21, "#ffffff", 'opacity="0.22"'))
            out.append(glyph(icon, "#ffffff", 38, 40, 28, hole=top))
            out.append(text(142, 52, label, 30, "#ffffff"))
        else:
            out.append(text(120, 53, label, 34, "#ffffff"))
        return "".join(out)
    return draw


for _i in range(6):
    add(f"advance/B{_i + 1}/cover.png", 240, 320, advance_cover(_i), note=f"advance book {_i + 1} cover")
    add(f"advance/img/{_i + 1}.png", 72, 72, number_badge(_i), note=f"number badge {_i + 1} (ImageNum of the cover)")
for _i in range(1, 7):
    add(f"advance/img/unit{_i}.png", 240, 88, advance_unit(f"Unit {_i}", *BUTTON_BLUE), note=f'unit button "Unit {_i}"')
for _i in (1, 2):
    add(f"advance/img/review{_i}.png", 240, 88, advance_unit(f"Review {_i}", main_("purple"), deep("purple")),
        note=f'unit button "Review {_i}" (books 3-5)')
add("advance/img/workbook.png", 240, 88, advance_unit("Workbook", deep("mint"), "#137a60", icon="book"),
    note='unit button "Workbook"')


# ---------------------------------------------------------------------------------------
# Song and everyday-English lists.

@art("list/item.png", 560, 72, note='list button (ButtonTS (i)); play icon at the left, ink title')
def _item(d):
    return raised(3, 3, 554, 60, 30, "#ffffff", "#c9d6ea", 6, border=LINE, border_w=2, gloss=False)


@art("list/item_alt.png", 560, 72, note="list button, second tint for alternating rows")
def _item_alt(d):
    return raised(3, 3, 554, 60, 30, light("blue"), "#b9cfef", 6, gloss=False)


@art("list/play.png", 56, 56, note="play icon of list buttons and note videos (imgPlay)")
def _play(d):
    return (circle(28, 30, 25, deep("coral")) + circle(28, 27, 25, main_("coral"))
            + glyph("play", "#ffffff", 29, 27, 32))


def tile(hue, g, badge=None):
    def draw(d):
        out = [rrect(6, 14, 188, 180, 32, deep(hue)),
               rrect(6, 6, 188, 180, 32, d.linear([(0, light(hue)), (1, main_(hue))])),
               circle(100, 98, 58, "#ffffff", 'opacity="0.5"'),
               glyph(g, deep(hue), 100, 100, 86, hole="#ffffff"),
               shine(6, 6, 188, 180, 32, 0.12)]
        if badge:
            out.append(circle(44, 46, 25, "#ffffff"))
            out.append(text(44, 58, badge, 32, deep(hue)))
        return "".join(out)
    return draw


for _i in range(6):
    _l = "ABCDEF"[_i]
    add(f"list/song_book_{_l}.png", 200, 200, tile(BOOK_HUES[_i], "note", badge=_l), note=f"song book {_l} tile")
    add(f"list/category{_i + 1}.png", 200, 200, tile(BOOK_HUES[_i], "chat"),
        note=f"everyday-English category {_i + 1} tile (name from the login reply)")


# ---------------------------------------------------------------------------------------
# Players.

PLAYER_ICONS = [
    ("play", "play", "blue"), ("pause", "pause", "blue"), ("stop", "stop", "blue"),
    ("next", "next", "blue"), ("previous", "previous", "blue"),
    ("loop0", "loop_off", "grey"), ("loop1", "loop_one", "mint"), ("loop2", "loop", "mint"),
    ("shuffle_off", "shuffle", "grey"), ("shuffle_on", "shuffle", "mint"),
    ("volume_loud", "volume_loud", "blue"), ("volume_medium", "volume_medium", "blue"),
    ("volume_low", "volume_low", "blue"), ("volume_muted", "volume_muted", "grey"),
    ("fullscreen", "fullscreen", "blue"), ("quit", "close", "coral"), ("rotate", "rotate", "purple"),
]
PLAYER_NOTES = {
    "play": "play face (playIcon, m_btnPlay)", "pause": "pause face (pauseIcon, m_btnPause)",
    "stop": "stop", "next": "next clip", "previous": "previous clip / restart",
    "loop0": "loop mode 0: no loop (loopIcons[0])", "loop1": "loop mode 1: repeat one clip (loopIcons[1])",
    "loop2": "loop mode 2: repeat the playlist (loopIcons[2])",
    "shuffle_off": "shuffle off (shuffleIcons[0])", "shuffle_on": "shuffle on (shuffleIcons[1])",
    "volume_loud": "volume loud (soundVolumeIcons[0])", "volume_medium": "volume medium (soundVolumeIcons[1])",
    "volume_low": "volume low (soundVolumeIcons[2])", "volume_muted": "muted or zero (soundVolumeIcons[3])",
    "fullscreen": "full screen", "quit": "quit the player", "rotate": "rotate the video (VideoT)",
}
for _name, _g, _hue in PLAYER_ICONS:
    _top, _lip = (GREY, GREY_DEEP) if _hue == "grey" else (main_(_hue), deep(_hue))
    if _hue == "blue":
        _top, _lip = BUTTON_BLUE
    add(f"player/{_name}.png", 64, 64, round_button(_g, _top, _lip, size=64), note=PLAYER_NOTES[_name])


@art("player/pause_resume.png", 64, 64, note="resume face of the audio players (m_btnPausePlay)")
def _resume(d):
    return round_button("play", main_("mint"), deep("mint"), size=64)(d)


@art("player/track_bg1.png", 520, 64, note="track button, normal (imgBgPlay1); ink title")
def _track1(d):
    return raised(3, 3, 514, 52, 26, "#ffffff", "#c9d6ea", 6, border=LINE, border_w=2, gloss=False)


@art("player/track_bg2.png", 520, 64, note="track button, current track (imgBgPlay2); ink title")
def _track2(d):
    return (raised(3, 3, 514, 52, 26, light("yellow"), main_("yellow"), 6, border=main_("yellow"), border_w=3, gloss=False)
            + glyph("note", deep("yellow"), 490, 29, 28))


@art("player/disc.png", 200, 200, note="record that turns while audio plays (m_imgLoading)")
def _disc(d):
    out = [circle(100, 100, 96, INK), circle(100, 100, 96, "none", f'stroke="{INK_SOFT}" stroke-width="3"')]
    for r in (84, 74, 64):
        out.append(circle(100, 100, r, "none", 'stroke="#ffffff" stroke-width="1.5" opacity="0.12"'))
    # Label in four colours, so the turning shows.
    for k, hue in enumerate(("blue", "coral", "mint", "yellow")):
        a0, a1 = math.radians(k * 90), math.radians(k * 90 + 90)
        out.append(f'<path d="M100 100 L{f(100 + 44 * math.cos(a0))} {f(100 + 44 * math.sin(a0))} '
                   f'A44 44 0 0 1 {f(100 + 44 * math.cos(a1))} {f(100 + 44 * math.sin(a1))} Z" fill="{main_(hue)}"/>')
    out.append(circle(100, 100, 44, "none", 'stroke="#ffffff" stroke-width="4"'))
    out.append(circle(100, 100, 9, "#ffffff"))
    out.append(f'<path d="M40 58 A70 70 0 0 1 70 34" {stroke("#ffffff", 6)} opacity="0.35"/>')
    return "".join(out)


@art("player/current.png", 40, 40, note="marker of the current track (m_iconPlayA ... E)")
def _current(d):
    return circle(20, 21.5, 18, deep("coral")) + circle(20, 20, 18, main_("coral")) + glyph("note", "#ffffff", 20, 20, 24)


# ---------------------------------------------------------------------------------------
# Book video playlist player (MoviePlayer/Scenes/VideoPlayer): the set around the video
# and the retry button of a clip that failed; its control faces are the player icons above.

@art("player/tv_frame.png", 1000, 580, scale=1, note="set around the windowed video (TVImage)")
def _tv_frame(d):
    out = [rrect(6, 16, 988, 560, 40, "#0b1a30", 'opacity="0.18"'),
           rrect(0, 0, 1000, 566, 40, INK),
           rrect(10, 10, 980, 546, 32, "none", f'stroke="{INK_SOFT}" stroke-width="4"'),
           f'<path d="M40 14 H960 Q986 14 986 40 V60 Q500 20 14 60 V40 Q14 14 40 14 Z" fill="#ffffff" opacity="0.08"/>']
    return "".join(out)


def g_retry(c, hole=None):
    # A circular arrow: three quarters of a ring and its head, turning clockwise.
    return (f'<path d="M86 50 A36 36 0 1 1 71 21" {stroke(c, 12)}/>'
            f'<path d="M56 6 L88 20 L64 44 Z" fill="{c}"/>')


@art("player/retry.png", 96, 96, note="try the clip again after a playback error (m_retry)")
def _retry(d):
    size, lip_h = 96, 96 * 0.07
    r = (size - lip_h - 2) / 2
    return (circle(48, 1 + r + lip_h, r, deep("coral")) + circle(48, 1 + r, r, main_("coral"))
            + place(g_retry("#ffffff"), 48, 1 + r, 52))


def ab_face(top, lip, a_c, b_c, size=64):
    """The sentence-repeat button: a round button with "A-B", each letter in its own colour
    (a letter not yet set is dim)."""
    def draw(d):
        lip_h = size * 0.07
        r = (size - lip_h - 2) / 2
        cy = 1 + r
        return (circle(size / 2, cy + lip_h, r, lip) + circle(size / 2, cy, r, top)
                + f'<ellipse cx="{f(size / 2)}" cy="{f(cy - r * 0.52)}" rx="{f(r * 0.62)}" ry="{f(r * 0.3)}" '
                  f'fill="{d.fade("#ffffff", 0.32, 0)}"/>'
                + text(size / 2 - 13, cy + 8, "A", 23, a_c)
                + f'<path d="M{f(size / 2 - 4)} {f(cy + 1)} H{f(size / 2 + 4)}" {stroke(b_c, 3)}/>'
                + text(size / 2 + 13, cy + 8, "B", 23, b_c))
    return draw


add("player/ab_off.png", 64, 64, ab_face(GREY, GREY_DEEP, "#ffffff", "#ffffff"),
    note="sentence repeat off (m_abRepeat): a press sets point A")
add("player/ab_a.png", 64, 64, ab_face(main_("yellow"), deep("yellow"), INK, "#fff8e0"),
    note="sentence repeat, point A set: a press sets point B")
add("player/ab_on.png", 64, 64, ab_face(main_("yellow"), deep("yellow"), INK, INK),
    note="sentence repeat between A and B: a press clears it")
add("common/watched.png", 32, 32, round_button("check", main_("mint"), deep("mint"), size=32, glyph_scale=0.75),
    note="watched mark: a clip or track played to its end (m_watched)")


# ---------------------------------------------------------------------------------------
# Calendar.

def day_mark(fill, border, lip, dot=None):
    def draw(d):
        out = [rrect(3, 5, 58, 56, 16, lip), rrect(3, 3, 58, 56, 16, fill)]
        if border:
            out.append(rrect(4.5, 4.5, 55, 53, 14.5, "none", f'stroke="{border}" stroke-width="3"'))
        if dot:
            out.append(circle(32, 52, 3.5, dot))
        return "".join(out)
    return draw


add("calendar/space.png", 64, 64, day_mark("#ffffff", LINE, "#e6ecf4"), note="plain day cell (imgSpace)")
add("calendar/today.png", 64, 64, day_mark(main_("yellow"), deep("yellow"), deep("yellow")), note="selected day (imgToday); ink label")
add("calendar/note.png", 64, 64, day_mark(main_("coral"), None, deep("coral")),
    note="day with notes, and page button of the note pages (imgNote)")
add("calendar/active.png", 64, 64, day_mark(main_("blue"), None, deep("blue")), note="note page shown (imgActive)")
add("calendar/prev.png", 56, 56, round_button("prev_arrow", main_("blue"), deep("blue"), size=56, glyph_scale=0.5),
    note="previous month")
add("calendar/next.png", 56, 56, round_button("next_arrow", main_("blue"), deep("blue"), size=56, glyph_scale=0.5),
    note="next month")


# ---------------------------------------------------------------------------------------
# Account screen.

@art("setting/card.png", 360, 240, note="card shown in forced password-change mode (m_img_card)")
def _card(d):
    out = [rrect(30, 40, 270, 176, 24, deep("blue")), rrect(30, 32, 270, 176, 24, main_("blue")),
           f'<path d="M30 56 Q30 32 54 32 H276 Q300 32 300 56 V72 H30 Z" fill="{deep("blue")}"/>',
           circle(96, 134, 36, "#ffffff"), glyph("person", main_("blue"), 96, 136, 60)]
    for k, w in enumerate((120, 92, 108)):
        out.append(rrect(150, 106 + k * 24, w, 12, 6, "#ffffff", 'opacity="0.85"'))
    # Key in front, on a yellow disc.
    out.append(circle(292, 178, 50, deep("yellow")))
    out.append(circle(292, 174, 50, main_("yellow")))
    out.append(circle(292, 174, 50, "none", 'stroke="#ffffff" stroke-width="5"'))
    out.append(f'<g transform="rotate(-35 292 174)">{glyph("key", INK, 292, 174, 70, hole=main_("yellow"))}</g>')
    for x, y, r in ((40, 18, 7), (330, 40, 5), (18, 200, 5)):
        out.append(f'<polygon points="{star_points(x, y, r * 1.7, r * 0.75)}" fill="{main_("yellow")}"/>')
    return "".join(out)


@art("setting/row.png", 600, 64, note="course row of the account screen; ink texts")
def _row(d):
    return raised(3, 3, 594, 52, 20, "#ffffff", "#d3ddeb", 6, border=LINE, border_w=2, gloss=False)


@art("setting/row_cover.png", 600, 64, note="cover over a course row not held (m_bookA ... F)")
def _row_cover(d):
    return (rrect(3, 3, 594, 58, 20, "#1b2538", 'opacity="0.5"')
            + circle(560, 32, 20, main_("yellow")) + glyph("lock", INK, 560, 32, 26, hole=main_("yellow")))


# ---------------------------------------------------------------------------------------
# Calendar and account screens: their own controls.

def calendar_account_art():
    add("calendar/account.png", 56, 56, round_button("person", main_("mint"), deep("mint"), size=56, glyph_scale=0.55),
        note="opens the calendar's account box (name, account, expiry)")
    add("setting/avatar.png", 120, 120, _setting_avatar, note="student badge at the top of the account card")


def _setting_avatar(d):
    return (circle(60, 64, 54, deep("blue")) + circle(60, 60, 54, light("blue"))
            + circle(60, 60, 54, "none", f'stroke="{main_("blue")}" stroke-width="5"')
            + glyph("person", main_("blue"), 60, 62, 74)
            + f'<polygon points="{star_points(100, 22, 14, 6)}" fill="{main_("yellow")}"/>')


calendar_account_art()


# ---------------------------------------------------------------------------------------
# Single-video player ("VideoT"): the controls over the full-screen video. Its play and
# pause faces and the rotate button are the player icons; these are its own.

def videot_art():
    add("videot/back.png", 72, 72, _videot_back, note="leave the video for its list (stopVideo)")
    add("videot/replay.png", 60, 60, _videot_round(BUTTON_BLUE[0], BUTTON_BLUE[1], 60),
        note="play the video again from the start (replayVideo, control bar)")
    add("videot/retry.png", 88, 88, _videot_round(main_("coral"), deep("coral"), 88),
        note="replay after a network error (replayVideo, error box)")
    add("videot/no_signal.png", 72, 72, _videot_no_signal, note="icon of the network error box")
    add("videot/shade_top.png", 1280, 120, _videot_shade(0.6, 0), scale=1, note="shade behind the back button")
    add("videot/shade_bottom.png", 1280, 160, _videot_shade(0, 0.7), scale=1, note="shade behind the control bar")


def _videot_replay_glyph(c):
    """A circling arrow around a small play triangle, in a 100 x 100 box."""
    return (f'<path d="M30 30 A28 28 0 1 1 22 54" {stroke(c, 9)}/>'
            f'<path d="M14 22 L34 22 L30 42 Z" fill="{c}" stroke="{c}" stroke-width="4" stroke-linejoin="round"/>'
            f'<path d="M44 38 L64 50 L44 62 Z" fill="{c}" stroke="{c}" stroke-width="6" stroke-linejoin="round"/>')


def _videot_round(top, lip, size):
    def draw(d):
        lip_h = size * 0.07
        r = (size - lip_h - 2) / 2
        cy = 1 + r
        return (circle(size / 2, cy + lip_h, r, lip) + circle(size / 2, cy, r, top)
                + f'<ellipse cx="{f(size / 2)}" cy="{f(cy - r * 0.52)}" rx="{f(r * 0.62)}" ry="{f(r * 0.3)}" '
                  f'fill="{d.fade("#ffffff", 0.32, 0)}"/>'
                + place(_videot_replay_glyph("#ffffff"), size / 2, cy, size * 0.62))
    return draw


def _videot_back(d):
    return (circle(36, 36, 33, "#0b1a30", 'opacity="0.55"')
            + circle(36, 36, 31.5, "none", 'stroke="#ffffff" stroke-width="3" opacity="0.9"')
            + glyph("back", "#ffffff", 36, 36, 44))


def _videot_no_signal(d):
    # Three arcs of a wireless signal, the outer two faded, and a coral cross.
    out = [f'<path d="{_arc(36, 52, r, -135, -45)}" {stroke("#ffffff", 6)} opacity="{o}"/>'
           for r, o in ((36, 0.35), (24, 0.6), (12, 1))]
    out.append(circle(36, 52, 5, "#ffffff"))
    out.append(circle(56, 54, 13, main_("coral")))
    out.append(f'<path d="M51 49 L61 59 M61 49 L51 59" {stroke("#ffffff", 4)}/>')
    return "".join(out)


def _videot_shade(a_top, a_bottom):
    def draw(d):
        return f'<rect x="0" y="0" width="100%" height="100%" fill="{d.fade("#000000", a_top, a_bottom)}"/>'
    return draw


videot_art()


# ---------------------------------------------------------------------------------------
# Rendering.

def svg_document(a: Art) -> str:
    d = Doc()
    CURRENT.append(d)
    try:
        body = a.draw(d)
    finally:
        CURRENT.pop()
    defs = f"<defs>{''.join(d.defs)}</defs>" if d.defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{a.w * a.scale}" height="{a.h * a.scale}" '
            f'viewBox="0 0 {a.w} {a.h}">{defs}{body}</svg>\n')


# Ancillary chunks left out, so files depend on the pictures only.
PNG_CLEAN = ["-strip", "-define", "png:exclude-chunk=bKGD,cHRM,gAMA,iCCP,sRGB,tEXt,zTXt,iTXt,tIME,pHYs,date,time",
             "-define", "png:compression-level=9"]


def render(a: Art, source: str, out_dir: Path, work: Path, keep_svg: bool) -> Path:
    svg = work / (a.path.replace("/", "__") + ".svg")
    raw = svg.with_suffix(".raw.png")
    svg.write_text(source, encoding="utf-8")
    subprocess.run(["rsvg-convert", "-w", str(a.w * a.scale), "-h", str(a.h * a.scale), "-o", str(raw), str(svg)],
                   check=True, capture_output=True)
    target = out_dir / a.path
    target.parent.mkdir(parents=True, exist_ok=True)
    tmp = target.with_name(target.name + ".tmp.png")
    cmd = ["convert", str(raw)] + (["-alpha", "off"] if a.opaque else []) + PNG_CLEAN + ["PNG32:" + str(tmp) if not a.opaque else "PNG24:" + str(tmp)]
    subprocess.run(cmd, check=True, capture_output=True)
    os.replace(tmp, target)
    if keep_svg:
        shutil.copy(svg, target.with_suffix(".svg"))
    return target


def check_tools():
    missing = [t for t in ("rsvg-convert", "convert", "montage", "fc-match") if shutil.which(t) is None]
    if missing:
        sys.exit("generate_art: missing tools: " + ", ".join(missing)
                 + " (apt-get install librsvg2-bin imagemagick fontconfig)")
    for family in (FONT_SC, FONT_TC):
        for style in ("Regular", "Bold"):
            got = subprocess.run(["fc-match", "-f", "%{family}\t%{file}", f"{family}:style={style}"],
                                 capture_output=True, text=True).stdout
            fam, _, path = got.partition("\t")
            if family not in fam.split(","):
                sys.exit(f"generate_art: font '{family} {style}' not found (fontconfig gave '{fam}'); "
                         "apt-get install fonts-noto-cjk")


def contact_sheet(arts, out_dir: Path, sheet: Path):
    tiles = []
    with tempfile.TemporaryDirectory() as tmp:
        for k, a in enumerate(arts):
            # Each picture on a checkerboard so transparent parts show.
            t = Path(tmp) / f"{k:04d}.png"
            subprocess.run(["convert", "-size", "180x140", "pattern:checkerboard", "-fill", "#f4f6fa", "-colorize", "70%",
                            "(", str(out_dir / a.path), "-resize", "172x132", ")", "-gravity", "center", "-composite",
                            str(t)], check=True, capture_output=True)
            tiles.append((t, a.path))
        args = ["montage"]
        for t, label in tiles:
            args += ["-label", label, str(t)]
        # montage's built-in label font is not installed on Debian; any face of the CJK file will do.
        label_font = subprocess.run(["fc-match", "-f", "%{file}", f"{FONT_SC}:style=Regular"],
                                    capture_output=True, text=True).stdout
        args += ["-font", label_font, "-tile", "10x", "-geometry", "+6+6", "-pointsize", "11",
                 "-background", "#ffffff", str(sheet)]
        subprocess.run(args, check=True, capture_output=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    repo = Path(__file__).resolve().parents[2]
    ap.add_argument("--out", type=Path, default=repo / "assets", help="folder to write into (default: <repo>/assets)")
    ap.add_argument("--only", action="append", default=[], help="glob on the asset path, may repeat")
    ap.add_argument("--sheet", type=Path, help="also write a contact sheet of the pictures to this file")
    ap.add_argument("--list", action="store_true", help="print path, layout size and pixel size, then stop")
    ap.add_argument("--check", action="store_true", help="compare a fresh rendering with the files in --out")
    ap.add_argument("--keep-svg", action="store_true", help="write the SVG source beside each PNG")
    ap.add_argument("-j", "--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = ap.parse_args()

    paths = [a.path for a in ARTS]
    dup = {p for p in paths if paths.count(p) > 1}
    if dup:
        sys.exit(f"generate_art: picture defined twice: {sorted(dup)}")
    arts = [a for a in ARTS if not args.only or any(fnmatch.fnmatch(a.path, g) for g in args.only)]
    if args.list:
        for a in arts:
            print(f"{a.path}\t{a.w}x{a.h}\t{a.w * a.scale}x{a.h * a.scale}\t{a.note}")
        return 0
    if not arts:
        sys.exit("generate_art: --only matched no picture")
    check_tools()

    with tempfile.TemporaryDirectory(prefix="art-") as tmp:
        work = Path(tmp)
        out_dir = work / "fresh" if args.check else args.out
        sources = {a.path: svg_document(a) for a in arts}
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {pool.submit(render, a, sources[a.path], out_dir, work, args.keep_svg): a for a in arts}
            failed = 0
            for fut in concurrent.futures.as_completed(futures):
                try:
                    fut.result()
                except subprocess.CalledProcessError as e:
                    failed += 1
                    print(f"generate_art: {futures[fut].path}: {e.stderr.decode(errors='replace').strip()}", file=sys.stderr)
        if failed:
            return 1
        if args.check:
            differ = [a.path for a in arts
                      if not (args.out / a.path).is_file()
                      or (args.out / a.path).read_bytes() != (out_dir / a.path).read_bytes()]
            for p in differ:
                print(f"differs: {p}")
            extra = []
            if not args.only and args.out.is_dir():
                known = {a.path for a in arts}
                extra = sorted(str(q.relative_to(args.out)) for q in args.out.rglob("*.png")
                               if str(q.relative_to(args.out)) not in known)
                for p in extra:
                    print(f"not made by the generator: {p}")
            print(f"{len(arts) - len(differ)} same, {len(differ)} differ, {len(extra)} unknown")
            return 1 if differ or extra else 0
        if args.sheet:
            try:
                contact_sheet(arts, out_dir, args.sheet)
            except subprocess.CalledProcessError as e:
                sys.exit(f"generate_art: contact sheet: {e.stderr.decode(errors='replace').strip()}")
    total = sum((args.out / a.path).stat().st_size for a in arts)
    print(f"wrote {len(arts)} pictures, {total / 1024:.0f} KiB, under {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
