/*
 * Loads the built VST3 bundle through HostedPlugin and checks what a host sees: factory and
 * controller info read from the module, the description, the parameters and their texts, the
 * accepted bus layouts, unchanged audio, and the component state block. Each HostChecks test gets
 * a freshly loaded instance in SetUp. A state block is a four-byte "VC2!" tag, a four-byte length,
 * the XML text, and, last, a 15-byte "JUCEPrivateData" marker with a length in front of it. The
 * corruption tests damage these parts on purpose and then require values in range and an exact
 * restore of a valid block.
 */
#include "HostedPlugin.h"
#include "Vst3ModuleInfo.h"
#include "support/DamagedStates.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarnwell::host;

namespace
{
// These are bits of the VST3 parameter flags: automatable and bypass.
constexpr std::int32_t canAutomate = 1 << 0;
constexpr std::int32_t isBypass = 1 << 16;

// These are the numeric parameter IDs the host uses for the reference and target parameters.
const juce::String referenceId = "1222328139";
const juce::String targetId = "1266577809";

// This is the XML text a fresh instance saves: reference at its default of -18.0 and target at
// 0.0.
const char freshBlockText[] = R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="reference" value="-18.0"/><PARAM id="target" value="0.0"/></Parameters>)";

juce::File bundle() { return juce::File (TARNWELL_VST3_BUNDLE); }

class HostChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        // A failed load stops the test here, so test bodies use plugin without a null check.
        plugin = HostedPlugin::load (bundle(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    // The XML text inside the component state's block (after "VC2!" and the length).
    static juce::String stateText (const juce::MemoryBlock& state)
    {
        // A block too short to hold the eight-byte header and any text gives an empty string.
        if (state.getSize() < 9)
            return {};

        juce::uint32 length = 0;
        // The length is read in the machine's byte order and then clamped to the bytes after the
        // header, so a 202-byte block that claims 0xFFFFFFFF bytes yields its 194.
        std::memcpy (&length, static_cast<const char*> (state.getData()) + 4, 4);
        return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                       (int) juce::jmin ((size_t) length, state.getSize() - 8));
    }

    // Processes random audio and checks that it leaves bit for bit as it came.
    void expectAudioUnchanged (int numChannels, int numBlocks, int seed)
    {
        // The seed makes any failing block reproducible.
        juce::Random random (seed);

        for (int block = 0; block < numBlocks; ++block)
        {
            juce::AudioBuffer<float> buffer (numChannels, 512);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

            // The copy is taken before processing, and memcmp then requires every bit to be equal,
            // not just close.
            const auto original = buffer;
            plugin->process (buffer);

            for (int channel = 0; channel < numChannels; ++channel)
                ASSERT_EQ (std::memcmp (buffer.getReadPointer (channel), original.getReadPointer (channel),
                                        512 * sizeof (float)), 0) << "channel " << channel << ", block " << block;
        }
    }

    // The parameters hold values a host can show, and the saved block holds values in range.
    void expectSaneState()
    {
        for (auto* parameter : plugin->instance().getParameters())
        {
            // Normalised values must stay within 0..1 whatever was set or restored.
            EXPECT_GE (parameter->getValue(), 0.0f);
            EXPECT_LE (parameter->getValue(), 1.0f);
        }

        // A saved text that is missing or cannot be parsed fails here.
        const auto xml = juce::parseXML (stateText (plugin->getComponentState()));
        ASSERT_NE (xml, nullptr);
        ASSERT_TRUE (xml->hasTagName ("Parameters"));

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto value = param->getDoubleAttribute ("value");

            // Reference must lie between -24 and -6 and target between 0 and 3; PARAM elements
            // with other ids are not checked.
            if (param->getStringAttribute ("id") == "reference")
            {
                EXPECT_GE (value, -24.0);
                EXPECT_LE (value, -6.0);
            }
            else if (param->getStringAttribute ("id") == "target")
            {
                EXPECT_GE (value, 0.0);
                EXPECT_LE (value, 3.0);
            }
        }
    }

    std::unique_ptr<HostedPlugin> plugin;
};

TEST (HostModule, FactoryIdentifiesTheModule)
{
    juce::String error;
    const auto info = readVst3ModuleInfo (bundle(), error);
    ASSERT_TRUE (info.has_value()) << error;

    EXPECT_EQ (info->factoryVendor, "Hesperon");

    const auto find = [&] (const char* category) -> const Vst3ClassInfo*
    {
        for (const auto& c : info->classes)
            if (c.category == category)
                return &c;
        return nullptr;
    };

    // The processor class and the controller class must both carry the same name, vendor, version
    // and subcategory.
    for (const auto* category : { "Audio Module Class", "Component Controller Class" })
    {
        const auto* c = find (category);
        ASSERT_NE (c, nullptr) << category;
        EXPECT_EQ (c->name, "Tarnwell") << category;
        EXPECT_EQ (c->vendor, "Hesperon") << category;
        EXPECT_EQ (c->version, "1.2.1") << category;
        EXPECT_EQ (c->subCategories, "Fx") << category;
        // JUCE 8.0.6 builds against the VST3 SDK 3.7.12, which names itself here.
        EXPECT_EQ (c->sdkVersion, "VST 3.7.12") << category;
    }
}

TEST (HostModule, ControllerListsTheParametersInOrder)
{
    juce::String error;
    const auto info = readVst3ModuleInfo (bundle(), error);
    ASSERT_TRUE (info.has_value()) << error;

    struct Expected { std::uint32_t id; const char* title; const char* shortTitle; int steps; double defaultValue; std::int32_t flags; };
    // steps is the VST3 stepCount, where 0 means continuous and n means n + 1 values. Reference is
    // continuous, automatable and defaults to 1/3, while target has four values and no flags.
    const Expected expected[] = {
        { 1222328139u, "Reference", "Referenc", 0, 1.0 / 3.0, canAutomate },
        { 1266577809u, "Target", "Target", 3, 0.0, 0 },
    };

    // There are three parameters; the third is the bypass.
    ASSERT_EQ (info->parameters.size(), 3u);

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& p = info->parameters[i];
        EXPECT_EQ (p.id, expected[i].id);
        EXPECT_EQ (p.title, expected[i].title);
        EXPECT_EQ (p.shortTitle, expected[i].shortTitle);
        EXPECT_EQ (p.units, "");
        EXPECT_EQ (p.stepCount, expected[i].steps);
        EXPECT_NEAR (p.defaultNormalisedValue, expected[i].defaultValue, 1.0e-7);
        EXPECT_EQ (p.flags, expected[i].flags);
    }

    // The bypass is a two-value switch, stepCount 1, that carries the bypass flag.
    const auto& bypass = info->parameters[2];
    EXPECT_EQ (bypass.title, "Bypass");
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_NE (bypass.flags & isBypass, 0);
}

TEST_F (HostChecks, DescriptionNamesTheEffect)
{
    const auto& d = plugin->description();
    EXPECT_EQ (d.name, "Tarnwell");
    EXPECT_EQ (d.manufacturerName, "Hesperon");
    EXPECT_EQ (d.version, "1.2.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    // The default layout has two inputs and two outputs.
    EXPECT_EQ (plugin->instance().getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->instance().getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->instance().getName(), "Tarnwell");
}

TEST_F (HostChecks, ParametersAsTheHostSeesThem)
{
    const auto& parameters = plugin->instance().getParameters();
    ASSERT_EQ (parameters.size(), 3);

    auto* reference = parameters[0];
    auto* target = parameters[1];
    EXPECT_EQ (plugin->parameterWithId (referenceId), reference);
    EXPECT_EQ (plugin->parameterWithId (targetId), target);
    EXPECT_EQ (parameters[2]->getName (100), "Bypass");

    EXPECT_EQ (reference->getName (100), "Reference");
    EXPECT_EQ (target->getName (100), "Target");
    EXPECT_TRUE (reference->isAutomatable());
    EXPECT_FALSE (target->isAutomatable());
    // Reference reports the default step count for a continuous parameter, and target reports
    // four, which matches the controller's stepCount of 3.
    EXPECT_EQ (reference->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_EQ (target->getNumSteps(), 4);
    EXPECT_NEAR (reference->getDefaultValue(), 1.0f / 3.0f, 1.0e-7f);
    EXPECT_EQ (target->getDefaultValue(), 0.0f);

    struct TextCase { juce::AudioProcessorParameter* parameter; float value; const char* text; };
    // Reference maps 0..1 linearly onto -24..-6, so 1/3 gives -24 + 18 / 3 = -18.0 and 0.5 gives
    // -15.0. Target's four values sit at thirds.
    const TextCase texts[] = {
        { reference, 1.0f / 3.0f, "-18.0" }, { reference, 0.0f, "-24.0" }, { reference, 1.0f, "-6.0" },
        { reference, 0.5f, "-15.0" },
        { target, 0.0f, "Off" }, { target, 1.0f / 3.0f, "Streaming -14" }, { target, 2.0f / 3.0f, "Apple Music -16" },
        { target, 1.0f, "EBU -23" },
    };

    for (const auto& t : texts)
        EXPECT_EQ (t.parameter->getText (t.value, 100), t.text);
}

TEST_F (HostChecks, HostChangeReachesThePlugin)
{
    // The change is made on the host side, and a processed block lets it reach the plug-in before
    // the text and state are read.
    plugin->parameterWithId (referenceId)->setValue (0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    plugin->process (buffer);

    EXPECT_EQ (plugin->parameterWithId (referenceId)->getCurrentValueAsText(), "-15.0");
    EXPECT_TRUE (stateText (plugin->getComponentState()).contains (R"(<PARAM id="reference" value="-15.0"/>)"));
}

TEST_F (HostChecks, ComponentStateOfAFreshInstanceRestores)
{
    const auto fresh = plugin->getComponentState();
    // A fresh block is 202 bytes, and its marker takes the last 15 of them, from offset 187.
    ASSERT_EQ (fresh.getSize(), 202u);
    EXPECT_EQ (std::memcmp (fresh.getData(), "VC2!", 4), 0);
    EXPECT_EQ (stateText (fresh), freshBlockText);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (fresh.getData()) + 187, "JUCEPrivateData", 15), 0);

    // Both parameters are moved to their maximum, then one block is processed so the saved state
    // really differs.
    plugin->parameterWithId (referenceId)->setValue (1.0f);
    plugin->parameterWithId (targetId)->setValue (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    plugin->process (buffer);
    ASSERT_NE (plugin->getComponentState(), fresh);

    // Restoring the fresh block must bring back the defaults and then save identical bytes.
    plugin->setComponentState (fresh);
    EXPECT_NEAR (plugin->parameterWithId (referenceId)->getValue(), 1.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ (plugin->parameterWithId (targetId)->getValue(), 0.0f);
    EXPECT_EQ (plugin->getComponentState(), fresh);
}

TEST_F (HostChecks, OnlyMonoAndStereoLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; Set input, output; bool accepted; };
    // Only matching mono or stereo pairs are accepted; mixed and multichannel layouts are refused.
    const Case cases[] = {
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (plugin->acceptsLayout (c.input, c.output), c.accepted) << c.name;
}

TEST_F (HostChecks, NoLatencyNoTailAndAudioUnchanged)
{
    EXPECT_EQ (plugin->instance().getLatencySamples(), 0);
    EXPECT_EQ (plugin->instance().getTailLengthSeconds(), 0.0);

    // 200 stereo blocks run first, then 200 one-channel blocks with another seed after the mono
    // layout query.
    expectAudioUnchanged (2, 200, 1);

    ASSERT_TRUE (plugin->acceptsLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()));
    expectAudioUnchanged (1, 200, 2);
}

TEST_F (HostChecks, SurvivesRandomParameterChanges)
{
    juce::Random random (42);
    const auto& parameters = plugin->instance().getParameters();
    juce::AudioBuffer<float> silence (2, 512);

    // There are 100000 changes in all. About a tenth land exactly on 0 and a tenth on 1, so the
    // ends of each range are hit often. A silent block every hundred changes gives 1000 chances to
    // apply them.
    for (int change = 0; change < 100000; ++change)
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        const auto pick = random.nextInt (10);
        parameter->setValue (pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());

        if (change % 100 == 99)
        {
            silence.clear();
            plugin->process (silence);
        }
    }

    // Setting the bypass to 0 makes the unchanged-audio check run through the plug-in's own
    // processing.
    parameters[2]->setValue (0.0f);
    expectAudioUnchanged (2, 10, 3);
    expectSaneState();
}

TEST_F (HostChecks, SurvivesCorruptedStateBlocks)
{
    const auto valid = plugin->getComponentState();
    ASSERT_EQ (valid.getSize(), 202u);
    juce::Random random (99);

    // Every byte may be hit, the framework's trailer length in front of its marker included.
    const auto framedBytes = (int) valid.getSize() - 15;

    // The rounds cycle through six kinds of damage, about 167 rounds each, and each round starts
    // from a fresh copy of the valid block.
    for (int round = 0; round < 1000; ++round)
    {
        auto block = valid;

        switch (round % 6)
        {
            case 0: // scattered bytes changed, short of the trailer's length and marker
                // Positions stay below 187, so the marker survives while any byte before it can
                // change.
                for (int n = 1 + random.nextInt (8); n > 0; --n)
                    static_cast<char*> (block.getData())[random.nextInt (framedBytes)] = (char) random.nextInt (256);
                break;
            case 1: // cut short
                // The block is cut to between 0 and 201 bytes.
                block.setSize ((size_t) random.nextInt ((int) valid.getSize()));
                break;
            case 2: // a length field that lies
            {
                // Any 32-bit value is written over the length field at bytes 4 to 7.
                const auto length = (juce::uint32) random.nextInt();
                std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
                break;
            }
            case 3: // a trailer length that reaches outside the block, kept marker
            {
                const auto length = (juce::uint64) random.nextInt64();
                // 202 - 23 = 179, so this overwrites the eight bytes just before the marker at
                // 187.
                std::memcpy (static_cast<char*> (block.getData()) + valid.getSize() - 23, &length, 8);
                break;
            }
            case 4: // noise of any size
                // The block grows zero-filled to up to 599 bytes, then every byte is replaced by
                // noise.
                block.setSize ((size_t) random.nextInt (600), true);
                for (size_t i = 0; i < block.getSize(); ++i)
                    static_cast<char*> (block.getData())[i] = (char) random.nextInt (256);
                break;
            default: // the text itself damaged
                for (int n = 1 + random.nextInt (4); n > 0; --n)
                    static_cast<char*> (block.getData())[8 + random.nextInt (133)] = "<>\"=/ \0x"[random.nextInt (8)];
                break;
        }

        plugin->setComponentState (block);

        // A block processed every 50 rounds lets whatever was restored reach processing.
        if (round % 50 == 0)
        {
            juce::AudioBuffer<float> silence (2, 512);
            silence.clear();
            plugin->process (silence);
        }
    }

    plugin->instance().getParameters()[2]->setValue (0.0f);
    expectAudioUnchanged (2, 10, 4);
    expectSaneState();

    // After all the damage, the valid block must still restore and save back unchanged.
    plugin->setComponentState (valid);
    EXPECT_EQ (plugin->getComponentState(), valid);
}

// A damaged project hands its damaged block to the component as it is; each must return
// (a hang runs into the test's timeout) and leave the plug-in exactly as it stood.
TEST_F (HostChecks, DamagedComponentStatesChangeNothing)
{
    plugin->parameterWithId (referenceId)->setValue (1.0f);
    plugin->parameterWithId (targetId)->setValue (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    plugin->process (buffer);
    // The state with both parameters at 1 is the baseline that every damaged block must leave
    // intact.
    const auto before = plugin->getComponentState();

    const auto states = damagedStates();
    // An empty list fails and prints the configured location of the damaged states.
    ASSERT_FALSE (states.empty()) << TARNWELL_DAMAGED_STATES;

    for (const auto& [name, block] : states)
    {
        plugin->setComponentState (block);

        // The values must be exactly 1.0, so a restore that puts back even a nearby value fails.
        EXPECT_EQ (plugin->parameterWithId (referenceId)->getValue(), 1.0f) << name;
        EXPECT_EQ (plugin->parameterWithId (targetId)->getValue(), 1.0f) << name;
        EXPECT_EQ (plugin->getComponentState(), before) << name;
    }
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's message manager is set up once, before any test loads the plug-in, and lasts the
    // whole run.
    const juce::ScopedJuceInitialiser_GUI messageThread;
    return RUN_ALL_TESTS();
}
