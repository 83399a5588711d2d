#!/usr/bin/python3
"""Checks the built page fonts against what the page needs of them.

usage: check_fonts.py <folder with the built fonts>
"""
import struct
import sys
import unittest
from pathlib import Path

from fontTools.ttLib import TTFont

FOLDER = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path(".")

BARLOW_TABLES = {"GDEF", "GPOS", "GSUB", "OS/2", "cmap", "gasp", "glyf", "loca", "head", "hhea",
                 "hmtx", "maxp", "name", "post"}
INTER_TABLES = BARLOW_TABLES | {"fvar", "gvar", "avar", "HVAR", "MVAR", "STAT", "prep"}
DIGITS = "0123456789"
# ∞ is in none of the npm package's Inter subsets, so the canvas takes it from the fallback family.
INTER_CODEPOINTS = {*range(0x20, 0x7F), 0xA0, 0xB0, 0x394, 0x2013, 0x2014, 0x2026, 0x2212}


def tables(font):
    return {tag for tag in font.keys() if tag != "GlyphOrder"}


def advances(font, text):
    cmap = font.getBestCmap()
    return [font["hmtx"][cmap[ord(c)]][0] for c in text]


class Woff2Container(unittest.TestCase):
    def test_every_font_is_a_plain_woff2_with_truetype_outlines(self):
        for name in ("barlow500", "barlow600", "barlow700", "inter"):
            with self.subTest(name):
                data = (FOLDER / f"{name}.woff2").read_bytes()
                signature, flavour, length = struct.unpack(">4sII", data[:12])
                meta_offset, meta_length, _, priv_offset, priv_length = struct.unpack(">IIIII", data[28:48])
                self.assertEqual(signature, b"wOF2")
                self.assertEqual(flavour, 0x00010000)
                self.assertEqual(length, len(data))
                self.assertEqual((meta_offset, meta_length, priv_offset, priv_length), (0, 0, 0, 0))


class Barlow(unittest.TestCase):
    def test_weights_tables_glyphs_and_proportional_digits(self):
        for weight in (500, 600, 700):
            with self.subTest(weight):
                font = TTFont(FOLDER / f"barlow{weight}.woff2")
                self.assertEqual(tables(font), BARLOW_TABLES)
                self.assertEqual(len(font.getGlyphOrder()), 272)
                self.assertEqual(font["OS/2"].usWeightClass, weight)
                self.assertEqual(font["OS/2"].usWidthClass, 4)
                self.assertAlmostEqual(font["head"].fontRevision, 1.408, places=3)
                self.assertEqual(font["name"].getDebugName(1).split()[:3], ["Barlow", "Semi", "Condensed"])
                self.assertTrue(all(g.program.getBytecode() == b"" for g in font["glyf"].glyphs.values()
                                    if hasattr(g, "program")))
                self.assertGreater(len(set(advances(font, DIGITS))), 1)
                cmap = font.getBestCmap()
                self.assertTrue({0x131, 0x152, 0x153, 0x2013, 0x2014, 0x2026, 0x20AC, 0x2122, 0x2212} <= cmap.keys())
                self.assertIn("tnum", {r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord})


class Inter(unittest.TestCase):
    font = None

    @classmethod
    def setUpClass(cls):
        cls.font = TTFont(FOLDER / "inter.woff2")

    def test_tables_and_version(self):
        self.assertEqual(tables(self.font), INTER_TABLES)
        self.assertAlmostEqual(self.font["head"].fontRevision, 4.001, places=3)
        self.assertEqual(self.font["name"].getDebugName(1).split()[0], "Inter")

    def test_both_axes_with_their_ranges(self):
        axes = {a.axisTag: (a.minValue, a.defaultValue, a.maxValue) for a in self.font["fvar"].axes}
        self.assertEqual(axes, {"wght": (100, 400, 900), "opsz": (14, 14, 32)})

    def test_subset_to_the_page_characters(self):
        self.assertEqual(set(self.font.getBestCmap()), INTER_CODEPOINTS)
        self.assertLess(len(self.font.getGlyphOrder()), 250)

    def test_digits_plus_and_minus_share_one_advance_by_default(self):
        self.assertEqual(set(advances(self.font, DIGITS + "+-\u2212")), {1328})
        self.assertNotEqual(advances(self.font, ".")[0], 1328)


if __name__ == "__main__":
    unittest.main(verbosity=2)
