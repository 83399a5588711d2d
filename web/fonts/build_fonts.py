#!/usr/bin/python3
"""Builds the page's four WOFF2 fonts from the npm font packages.

usage: build_fonts.py <node_modules> <output folder>
"""
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

BARLOW = "@fontsource/barlow-semi-condensed/files/barlow-semi-condensed-latin-{}-normal.woff2"
INTER = "@fontsource-variable/inter/files/inter-latin-opsz-normal.woff2"

INTER_CODEPOINTS = [*range(0x20, 0x7F), 0xA0, 0xB0, 0x394, 0x2013, 0x2014, 0x2026, 0x2212, 0x221E]

# The canvas cannot switch on tnum, so the tabular forms become the default glyphs.
TABULAR = {ord(c): n for c, n in zip("0123456789", ["zero", "one", "two", "three", "four",
                                                    "five", "six", "seven", "eight", "nine"])}
TABULAR |= {ord("+"): "plus", ord("-"): "hyphen", 0x2212: "minus"}


def options(hinting, all_features):
    o = subset.Options()
    o.flavor = "woff2"
    o.hinting = hinting
    if all_features:
        o.layout_features = ["*"]
    o.name_IDs = ["*"]
    o.name_languages = ["*"]
    o.name_legacy = True
    o.notdef_outline = True
    o.glyph_names = True
    o.drop_tables = []
    return o


def build_barlow(src, dst):
    font = TTFont(src, recalcTimestamp=False)
    # Hinting off drops cvt, fpgm and prep and the glyphs' instructions; every feature stays
    # so that tnum still switches the proportional digits to tabular ones.
    sub = subset.Subsetter(options(hinting=False, all_features=True))
    sub.populate(glyphs=font.getGlyphOrder())
    sub.subset(font)
    font.flavor = "woff2"
    font.save(dst)


def freeze_tabular(font):
    glyphs = set(font.getGlyphOrder())
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for cp, base in TABULAR.items():
            if cp in table.cmap and base + ".tf" in glyphs:
                table.cmap[cp] = base + ".tf"


def build_inter(src, dst):
    font = TTFont(src, recalcTimestamp=False)
    freeze_tabular(font)
    sub = subset.Subsetter(options(hinting=True, all_features=False))
    sub.populate(unicodes=INTER_CODEPOINTS)
    sub.subset(font)
    font.flavor = "woff2"
    font.save(dst)


def main():
    modules, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for weight in (500, 600, 700):
        build_barlow(modules / BARLOW.format(weight), out / f"barlow{weight}.woff2")
    build_inter(modules / INTER, out / "inter.woff2")


if __name__ == "__main__":
    main()
