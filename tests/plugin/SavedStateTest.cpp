/*
 * Tests saving and restoring the processor's parameters as a block of the magic "VC2!", a 4-byte
 * length, the XML text and a zero byte. blockFor builds such blocks, with an optional false
 * length, and textOf takes the XML back out. expectBlockChangesNothing and the case tables check
 * which blocks are rejected outright, which are accepted with clamping or defaults, how stored
 * text and root-name case carry into the next save, and that non-finite values leave their
 * parameter alone.
 */
#include "ProcessorFixture.h"
#include "support/DamagedStates.h"
#include "support/DecimalCommaLocale.h"

#include <vector>

namespace
{
const juce::String freshText = R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="reference" value="-18.0"/><PARAM id="target" value="0.0"/></Parameters>)";

juce::MemoryBlock blockFor (const juce::String& text, std::optional<juce::uint32> declaredLength = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    // writeInt stores the length with the low byte first; declaredLength lets a case state a
    // length that does not match the text.
    out.writeInt ((int) declaredLength.value_or ((juce::uint32) text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // Flushing trims the block to the bytes written before it is returned.
    out.flush();
    return block;
}

juce::MemoryBlock saved (VUMeterAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 8-byte header and drops the final zero byte, so it expects a block that ends with
    // the terminator.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::String xmlFor (const juce::String& rootAndChildren)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> )" + rootAndChildren;
}

float referenceOf (VUMeterAudioProcessor& p)
{
    auto* parameter = p.apvts.getParameter ("reference");
    return parameter->convertFrom0to1 (parameter->getValue());
}

int targetOf (VUMeterAudioProcessor& p)
{
    // The target has four choices, so the normalised value times 3, rounded, gives the index 0 to
    // 3.
    return juce::roundToInt (p.apvts.getParameter ("target")->getValue() * 3.0f);
}

void setParameters (VUMeterAudioProcessor& p, float referenceDb, int targetIndex)
{
    auto* reference = p.apvts.getParameter ("reference");
    reference->setValueNotifyingHost (reference->convertTo0to1 (referenceDb));
    p.apvts.getParameter ("target")->setValueNotifyingHost ((float) targetIndex / 3.0f);
}

// Restores the block onto a processor standing at -12 dBFS and "EBU -23", which must stand
// there still and save the same block as before.
void expectBlockChangesNothing (const juce::MemoryBlock& block, const juce::String& name)
{
    VUMeterAudioProcessor processor;
    setParameters (processor, -12.0f, 3);
    // The whole block is kept, not just the values, so even a changed stored text or root name
    // would show.
    const auto before = saved (processor);

    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (referenceOf (processor), -12.0f) << name;
    EXPECT_EQ (targetOf (processor), 3) << name;
    EXPECT_EQ (saved (processor), before) << name;
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

TEST (SavedState, FreshProcessorSavesTheExactBlock)
{
    VUMeterAudioProcessor processor;
    const auto block = saved (processor);

    // 4 bytes of magic, 4 of length, 133 of text and 1 terminator make 142.
    ASSERT_EQ (block.getSize(), 142u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // 133 in the low byte and zeros above it: the length is little-endian.
    EXPECT_EQ (bytes[4], 133);
    EXPECT_EQ (bytes[5] | bytes[6] | bytes[7], 0);
    EXPECT_EQ (bytes[141], 0);
    EXPECT_EQ (textOf (block), freshText);
    EXPECT_EQ (block, blockFor (freshText));

    EXPECT_EQ (saved (processor), block) << "saving twice without a change";
}

TEST (SavedState, ValuesAreWrittenAsTheFrameworkFormatsThem)
{
    struct Case { float referenceDb; int target; const char* referenceText; const char* targetText; };
    // -17.9 has no exact float, so its saved text carries the float's full digits, while -17.5 is
    // exact. Target indices are written as floats such as "3.0".
    const Case cases[] = {
        { -6.0f, 3, "-6.0", "3.0" },
        { -24.0f, 1, "-24.0", "1.0" },
        { -17.5f, 2, "-17.5", "2.0" },
        { -17.9f, 0, "-17.89999961853027", "0.0" },
    };

    for (const auto& c : cases)
    {
        VUMeterAudioProcessor processor;
        setParameters (processor, c.referenceDb, c.target);
        const auto expected = xmlFor (juce::String ("<Parameters><PARAM id=\"reference\" value=\"") + c.referenceText
                                      + "\"/><PARAM id=\"target\" value=\"" + c.targetText + "\"/></Parameters>");
        EXPECT_EQ (textOf (saved (processor)), expected);
    }
}

// A host may make a decimal-comma locale global: the block keeps its points, and reads back.
TEST (SavedState, DecimalCommaLocaleChangesNoByte)
{
    VUMeterAudioProcessor processor;
    setParameters (processor, -17.5f, 2);
    const auto block = saved (processor);

    const ScopedDecimalCommaLocale decimalComma;
    // The same bytes must come out while the comma locale is active.
    EXPECT_EQ (saved (processor), block);

    VUMeterAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (referenceOf (restored), -17.5f);
    EXPECT_EQ (targetOf (restored), 2);
    EXPECT_EQ (saved (restored), block);
}

// Blocks that must change nothing: the processor stands at -12 dBFS and "EBU -23" before and after.
TEST (SavedState, RejectedBlocksChangeNothing)
{
    const auto valid = blockFor (freshText);
    // Copies the valid block and overwrites only its first four bytes.
    auto withMagic = [&] (const char* magic) { auto b = valid; std::memcpy (b.getData(), magic, 4); return b; };

    struct Case { const char* name; juce::MemoryBlock block; };
    // Among these: a length of 0x80000085 is 133 with the top bit set, "cut xml" keeps only the
    // first 90 characters, and "length cuts the xml" declares 100 of its 133 bytes. The entity
    // case would expand to 2^20 x 2^20 = 2^40 characters.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withMagic ("VC1!") },
        { "magic in other case", withMagic ("vc2!") },
        { "length zero", blockFor (freshText, 0u) },
        { "length with top bit", blockFor (freshText, 0x80000085u) },
        { "length all ones", blockFor (freshText, 0xffffffffu) },
        { "not xml", blockFor ("this is not a parameter tree") },
        { "cut xml", blockFor (freshText.substring (0, 90)) },
        { "length cuts the xml", blockFor (freshText, 100u) },
        { "other root name", blockFor (xmlFor (R"(<OtherPlugin><PARAM id="reference" value="-18.0"/></OtherPlugin>)")) },
        { "root name with prefix", blockFor (xmlFor (R"(<XParameters><PARAM id="reference" value="-18.0"/></XParameters>)")) },
        { "bare bytes", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10) },
        { "nested past every stack", blockFor (xmlFor ("<Parameters>" + repeated ("<a>", 200000))) },
        { "a stray byte that decodes as a digit",
          blockFor (xmlFor (juce::String::fromUTF8 (R"(<Parameters><PARAM id="target" value="-)" "\xb7" R"(e99"/></Parameters>)"))) },
        { "a long entity referred to again and again",
          blockFor (xmlFor (R"(<!DOCTYPE Parameters [<!ENTITY a ")" + repeated ("x", 1 << 20) + R"(">]><Parameters>)"
                            + repeated ("&a;", 1 << 20) + "</Parameters>")) },
    };

    for (const auto& c : cases)
        expectBlockChangesNothing (c.block, c.name);
}

// The damaged states on file; a restore that never returns runs into the test's timeout.
TEST (SavedState, DamagedBlocksChangeNothing)
{
    const auto states = damagedStates();
    // The macro is printed when no damaged states are found, so a failure shows where they were
    // looked for.
    ASSERT_FALSE (states.empty()) << TARNWELL_DAMAGED_STATES;

    for (const auto& [name, block] : states)
        expectBlockChangesNothing (block, name);
}

struct RestoreCase
{
    const char* name;
    juce::MemoryBlock block;
    float referenceDb;
    int target;
    // The text the processor is expected to save after the restore.
    juce::String savedAfter;
};

TEST (SavedState, AcceptedBlocksRestoreAndSaveAsStored)
{
    const auto lowerRoot = xmlFor (R"(<parameters><PARAM id="reference" value="-7.0"/><PARAM id="target" value="2.0"/></parameters>)");
    const auto trailing = [&]
    {
        auto b = blockFor (freshText);
        // 28 bytes past the zero terminator, which the restore must ignore.
        b.append ("garbage after the terminator", 28);
        return b;
    }();

    // Accepted cases: a length beyond the data, no terminator, and any root-name case. A missing
    // target gets its default, and out-of-range values clamp (-30 to -24, 9 to 3, 1e39 to -6).
    // Text that still matches its value, such as "-17.90", is saved as it was. Unknown elements
    // and attributes stay. A processing instruction and stray text are dropped, and 1000 levels of
    // nesting are saved back with the innermost element written as <a/>.
    const RestoreCase cases[] = {
        { "fresh block", blockFor (freshText), -18.0f, 0, freshText },
        { "length beyond the data", blockFor (freshText, 5000u), -18.0f, 0, freshText },
        { "bytes after the terminator", trailing, -18.0f, 0, freshText },
        { "no terminator", juce::MemoryBlock (blockFor (freshText).getData(), 141), -18.0f, 0, freshText },
        { "lower-case root", blockFor (lowerRoot), -7.0f, 2, lowerRoot },
        { "upper-case root",
          blockFor (xmlFor (R"(<PARAMETERS><PARAM id="target" value="1.0"/><PARAM id="reference" value="-20.0"/></PARAMETERS>)")),
          -20.0f, 1,
          xmlFor (R"(<PARAMETERS><PARAM id="target" value="1.0"/><PARAM id="reference" value="-20.0"/></PARAMETERS>)") },
        { "only the reference", blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-12.0"/></Parameters>)")),
          -12.0f, 0,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-12.0"/><PARAM id="target" value="0.0"/></Parameters>)") },
        { "below the range", blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-30"/><PARAM id="target" value="9"/></Parameters>)")),
          -24.0f, 3,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-24.0"/><PARAM id="target" value="3.0"/></Parameters>)") },
        { "text kept while it agrees",
          blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-17.90"/><PARAM id="target" value="1"/></Parameters>)")),
          -17.9f, 1,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-17.90"/><PARAM id="target" value="1"/></Parameters>)") },
        { "between grid points",
          blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-17.96"/><PARAM id="target" value="0.0"/></Parameters>)")),
          -18.0f, 0,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-18.0"/><PARAM id="target" value="0.0"/></Parameters>)") },
        { "unknown elements kept",
          blockFor (xmlFor (R"(<Parameters note="x"><PARAM id="reference" value="-9.0"/><EXTRA a="1"/><PARAM id="target" value="0.0"/></Parameters>)")),
          -9.0f, 0,
          xmlFor (R"(<Parameters note="x"><PARAM id="reference" value="-9.0"/><EXTRA a="1"/><PARAM id="target" value="0.0"/></Parameters>)") },
        { "value missing", blockFor (xmlFor (R"(<Parameters><PARAM id="reference"/><PARAM id="target" value="3.0"/></Parameters>)")),
          -18.0f, 3,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-18.0"/><PARAM id="target" value="3.0"/></Parameters>)") },
        { "far beyond the range", blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="1e39"/><PARAM id="target" value="-1e39"/></Parameters>)")),
          -6.0f, 0,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-6.0"/><PARAM id="target" value="0.0"/></Parameters>)") },
        { "processing instruction before text",
          blockFor (xmlFor (R"(<Parameters><?note?>x<PARAM id="reference" value="-10.0"/><PARAM id="target" value="2.0"/></Parameters>)")),
          -10.0f, 2,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-10.0"/><PARAM id="target" value="2.0"/></Parameters>)") },
        { "nested deep but within bounds",
          blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-10.0"/><PARAM id="target" value="2.0"/>)"
                            + repeated ("<a>", 1000) + repeated ("</a>", 1000) + "</Parameters>")),
          -10.0f, 2,
          xmlFor (R"(<Parameters><PARAM id="reference" value="-10.0"/><PARAM id="target" value="2.0"/>)"
                  + repeated ("<a>", 999) + "<a/>" + repeated ("</a>", 999) + "</Parameters>") },
    };

    for (const auto& c : cases)
    {
        VUMeterAudioProcessor processor;
        // Starts from values that differ from every expected result, so a case that leaves them
        // alone fails.
        setParameters (processor, -12.0f, 3);

        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_NEAR (referenceOf (processor), c.referenceDb, 1.0e-5f) << c.name;
        EXPECT_EQ (targetOf (processor), c.target) << c.name;
        EXPECT_EQ (textOf (saved (processor)), c.savedAfter) << c.name;
        // A second save straight after the first must give the same bytes.
        EXPECT_EQ (saved (processor), saved (processor)) << c.name;
    }
}

// "nan" or "inf" in a stored value leaves that parameter as it was; the other one restores.
TEST (SavedState, ValuesThatAreNotFiniteLeaveTheirParameterAsItWas)
{
    struct Case { const char* reference; const char* target; float referenceDb; int targetIndex; const char* savedReference; const char* savedTarget; };
    // The parameter keeps -12 or index 3 from before. " NaN" with a leading space is caught too,
    // and "1e400" counts as not finite because it is out of float range.
    const Case cases[] = {
        { "nan", "1.0", -12.0f, 1, "-12.0", "1.0" },
        { "inf", "2.0", -12.0f, 2, "-12.0", "2.0" },
        { "-inf", "0.0", -12.0f, 0, "-12.0", "0.0" },
        { " NaN", "1.0", -12.0f, 1, "-12.0", "1.0" },
        { "1e400", "1.0", -12.0f, 1, "-12.0", "1.0" },
        { "-20.0", "nan", -20.0f, 3, "-20.0", "3.0" },
        { "-20.0", "-inf", -20.0f, 3, "-20.0", "3.0" },
    };

    const auto paramsFor = [] (const char* reference, const char* target)
    {
        return xmlFor (juce::String (R"(<Parameters><PARAM id="reference" value=")") + reference
                       + R"("/><PARAM id="target" value=")" + target + R"("/></Parameters>)");
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.reference) + " / " + c.target;
        VUMeterAudioProcessor processor;
        setParameters (processor, -12.0f, 3);

        const auto block = blockFor (paramsFor (c.reference, c.target));
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_NEAR (referenceOf (processor), c.referenceDb, 1.0e-5f) << name;
        EXPECT_EQ (targetOf (processor), c.targetIndex) << name;
        EXPECT_EQ (textOf (saved (processor)), paramsFor (c.savedReference, c.savedTarget)) << name;
    }
}

// The parameter keeps the text that stands for its value, unless the value has moved on.
TEST (SavedState, NotFiniteValueKeepsTheTextWhileItAgrees)
{
    const auto restoredText = blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-17.90"/><PARAM id="target" value="2"/></Parameters>)"));
    const auto nanBlock = blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="nan"/><PARAM id="target" value="nan"/></Parameters>)"));

    VUMeterAudioProcessor processor;
    processor.setStateInformation (restoredText.getData(), (int) restoredText.getSize());
    const auto before = saved (processor);

    // Both values are NaN, so both parameters stay, and the save still writes the restored text
    // "-17.90" and "2".
    processor.setStateInformation (nanBlock.getData(), (int) nanBlock.getSize());
    EXPECT_NEAR (referenceOf (processor), -17.9f, 1.0e-5f);
    EXPECT_EQ (saved (processor), before);

    // Set by the host after that restore, with no save since.
    processor.setStateInformation (restoredText.getData(), (int) restoredText.getSize());
    setParameters (processor, -10.0f, 1);

    processor.setStateInformation (nanBlock.getData(), (int) nanBlock.getSize());
    // The values set by the host stand, and the save formats them afresh because they no longer
    // agree with the stored text.
    EXPECT_EQ (referenceOf (processor), -10.0f);
    EXPECT_EQ (targetOf (processor), 1);
    EXPECT_EQ (textOf (saved (processor)),
               xmlFor (R"(<Parameters><PARAM id="reference" value="-10.0"/><PARAM id="target" value="1.0"/></Parameters>)"));
}

TEST (SavedState, RestoredRootCaseIsKeptForLaterRestores)
{
    VUMeterAudioProcessor processor;
    const auto lower = blockFor (xmlFor (R"(<parameters><PARAM id="reference" value="-10.0"/></parameters>)"));
    processor.setStateInformation (lower.getData(), (int) lower.getSize());

    const auto standard = blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-20.0"/></Parameters>)"));
    // The second restore has the standard root, and the case-sensitive contains shows that the
    // save writes that root rather than the earlier lower-case one.
    processor.setStateInformation (standard.getData(), (int) standard.getSize());
    EXPECT_EQ (referenceOf (processor), -20.0f);
    EXPECT_TRUE (textOf (saved (processor)).contains ("<Parameters>"));
}

TEST (SavedState, ChangedValueReplacesAStoredText)
{
    VUMeterAudioProcessor processor;
    const auto block = blockFor (xmlFor (R"(<Parameters><PARAM id="reference" value="-17.90"/><PARAM id="target" value="0.0"/></Parameters>)"));
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // -12 no longer agrees with the stored "-17.90", so the save writes the value formatted
    // afresh.
    setParameters (processor, -12.0f, 0);
    EXPECT_EQ (textOf (saved (processor)),
               xmlFor (R"(<Parameters><PARAM id="reference" value="-12.0"/><PARAM id="target" value="0.0"/></Parameters>)"));
}
} // namespace
