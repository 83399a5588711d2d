#!/usr/bin/python3
"""Builds the page's four WOFF2 fonts from the npm font packages.

usage: build_fonts.py <node_modules> <output folder>
"""
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

BARLOW = "@fontsource/barlow-semi-condensed/files/barlow-semi-condensed-latin-{}-normal.woff2"
INTER = "@fontsource-variable/inter/files/inter-{}-opsz-normal.woff2"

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


def borrow_glyph(font, donor, codepoint):
    """Copies one simple glyph with its variations from another subset of the same font."""
    font.ensureDecompiled()
    name = donor.getBestCmap()[codepoint]
    glyph = donor["glyf"][name]
    assert not glyph.isComposite(), name
    font.setGlyphOrder(font.getGlyphOrder() + [name])
    font["glyf"].glyphOrder = font.getGlyphOrder()
    font["glyf"][name] = glyph
    font["hmtx"][name] = donor["hmtx"][name]
    font["gvar"].variations[name] = donor["gvar"].variations.get(name, [])

    # The advance width varies too: move its delta row into the matching VarData of our store.
    hvar, donor_hvar = font["HVAR"].table, donor["HVAR"].table
    donor_index = donor_hvar.AdvWidthMap.mapping[name]
    donor_data = donor_hvar.VarStore.VarData[donor_index >> 16]
    regions = [donor_hvar.VarStore.VarRegionList.Region[i] for i in donor_data.VarRegionIndex]
    ours = hvar.VarStore.VarRegionList.Region
    assert all(a.VarRegionAxis[k].__dict__ == b.VarRegionAxis[k].__dict__
               for a, b in zip(ours, donor_hvar.VarStore.VarRegionList.Region) for k in range(len(a.VarRegionAxis)))
    assert regions
    outer = next(i for i, d in enumerate(hvar.VarStore.VarData) if d.VarRegionIndex == donor_data.VarRegionIndex)
    data = hvar.VarStore.VarData[outer]
    data.Item.append(list(donor_data.Item[donor_index & 0xFFFF]))
    data.ItemCount = len(data.Item)
    hvar.AdvWidthMap.mapping[name] = (outer << 16) | (data.ItemCount - 1)

    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[codepoint] = name


def build_inter(modules, dst):
    font = TTFont(modules / INTER.format("latin"), recalcTimestamp=False)
    # Δ lives in the package's Greek subset of the same font.
    borrow_glyph(font, TTFont(modules / INTER.format("greek")), 0x394)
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
    build_inter(modules, out / "inter.woff2")


if __name__ == "__main__":
    main()
