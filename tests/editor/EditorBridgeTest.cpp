#include "editor/MeterMessage.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/editor/HeadlessDisplay.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Processes started by this one and by those it started, found through /proc.
std::set<pid_t> descendantsOfThisProcess()
{
    std::multimap<pid_t, pid_t> children;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        std::ifstream stat (entry.path() / "stat");
        std::string text;

        if (! std::ranges::all_of (name, [] (char c) { return std::isdigit ((unsigned char) c) != 0; })
            || ! std::getline (stat, text) || text.rfind (')') == std::string::npos)
            continue;

        // After the command name in brackets: the state, then the parent's id.
        std::istringstream fields (text.substr (text.rfind (')') + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;

        if (state != "Z")
            children.emplace (parent, (pid_t) std::stoi (name));
    }

    std::set<pid_t> found;
    std::vector<pid_t> open { getpid() };

    while (! open.empty())
    {
        const auto parent = open.back();
        open.pop_back();

        for (auto [it, end] = children.equal_range (parent); it != end; ++it)
            if (found.insert (it->second).second)
                open.push_back (it->second);
    }

    return found;
}

// A variable in the environment that a process started with; nothing when it had none.
std::optional<std::string> startingVariable (pid_t process, const std::string& name)
{
    std::ifstream environ ("/proc/" + std::to_string (process) + "/environ");

    for (std::string entry; std::getline (environ, entry, '\0');)
        if (entry.rfind (name + "=", 0) == 0)
            return entry.substr (name.size() + 1);

    return std::nullopt;
}

// The processor and its editor on the desktop of a private X server, the page loaded through
// the real web view.
class EditorBridgeTest : public testing::Test
{
protected:
    // One X server for the whole suite: the framework (started by main) keeps its display.
    static void SetUpTestSuite()
    {
        display = std::make_unique<HeadlessDisplay>();
        dataHome = std::make_unique<juce::TemporaryFile>();
        dataHome->getFile().createDirectory();
        setenv ("XDG_CONFIG_HOME", dataHome->getFile().getFullPathName().toRawUTF8(), 1);
    }

    static void TearDownTestSuite()
    {
        dataHome->getFile().deleteRecursively();
        dataHome.reset();
        display.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (display->isOpen()) << "no X server";
        processor = std::make_unique<VUMeterAudioProcessor>();
        ASSERT_NO_FATAL_FAILURE (openEditor());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    // As a host does it: the processor's editor on the desktop, until its page has loaded.
    void openEditor()
    {
        editor.reset (dynamic_cast<VUMeterAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        ASSERT_TRUE (runUntil ([this] { return evaluate ("location.href + ' ' + document.readyState")
                                                   == juce::WebBrowserComponent::getResourceProviderRoot() + " complete"; }))
            << "the page did not load";
    }

    void closeEditor()
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::WebBrowserComponent& webView() { return dynamic_cast<juce::WebBrowserComponent&> (*editor->getChildComponent (0)); }

    // Runs the message loop until the condition holds or ten seconds have passed.
    static bool runUntil (const std::function<bool()>& condition)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (10);

        while (Clock::now() < deadline)
        {
            if (condition())
                return true;

            pumpMessages (std::chrono::milliseconds (10));
        }

        return condition();
    }

    // The script's result as text, or "<none>" when it gives nothing within the wait. An answer
    // that comes later lands in its own slot, which the callback keeps alive.
    juce::String evaluate (const juce::String& script)
    {
        const auto answer = std::make_shared<std::optional<juce::String>>();
        webView().evaluateJavascript (script, [answer] (juce::WebBrowserComponent::EvaluationResult result)
        {
            *answer = result.getResult() != nullptr ? result.getResult()->toString()
                                                     : "<error: " + result.getError()->message + ">";
        });

        const auto deadline = Clock::now() + std::chrono::seconds (10);

        while (! answer->has_value() && Clock::now() < deadline)
            pumpMessages (std::chrono::milliseconds (5));

        return answer->value_or ("<none>");
    }

    // An empty payload emits the event with none at all.
    void emitFromPage (const juce::String& event, const juce::String& payload)
    {
        evaluate ("window.__JUCE__.backend.emitEvent('" + event + "'" + (payload.isEmpty() ? "" : ", " + payload) + "); 0");
    }

    // Blocks of a 1 kHz stereo sine at -20 dBFS peak, as the host would send them.
    void processTone (double seconds)
    {
        for (int done = 0; done < (int) (seconds * sampleRate); done += blockSize)
            processBlockOfTone();
    }

    void processBlockOfTone()
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int i = 0; i < blockSize; ++i, ++phase)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * phase / sampleRate));

        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 64;

    static inline std::unique_ptr<HeadlessDisplay> display;
    static inline std::unique_ptr<juce::TemporaryFile> dataHome;
    std::unique_ptr<VUMeterAudioProcessor> processor;
    std::unique_ptr<VUMeterAudioProcessorEditor> editor;
    long phase = 0;
};

TEST_F (EditorBridgeTest, OpensAt560By360WithTheWebViewCoveringItAndTheFeedRunning)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (editor->getX(), editor->getY(), 560, 360));
    EXPECT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (webView().getBounds(), juce::Rectangle<int> (0, 0, 560, 360));
    EXPECT_TRUE (webView().isVisible());
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 16);
    EXPECT_TRUE (dataHome->getFile().getChildFile ("Tarnwell/WebView2-v2").isDirectory());
}

// The page's script ran (it imports both framework scripts and sizes the canvas) and its four
// font faces loaded, all from the module, with no request missing.
TEST_F (EditorBridgeTest, PageTakesItsScriptsAndFontsFromTheModule)
{
    struct MissLog final : juce::Logger
    {
        void logMessage (const juce::String& message) override { messages.add (message); }
        juce::StringArray messages;
    } log;

    juce::Logger::setCurrentLogger (&log);
    const auto fonts = "Array.from(document.fonts).map(f => f.family + ' ' + f.weight + ' ' + f.status).sort().join(', ')";
    const auto expected = "Barlow Semi Condensed 500 loaded, Barlow Semi Condensed 600 loaded, "
                          "Barlow Semi Condensed 700 loaded, Inter 100 900 loaded";
    const auto loaded = runUntil ([&] { return evaluate (fonts) == expected; });
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_TRUE (loaded) << evaluate (fonts);
    EXPECT_EQ (evaluate ("String(document.getElementById('vu').width)"), "560");
    EXPECT_EQ (evaluate ("typeof window.__JUCE__.backend.emitEvent"), "function");
    EXPECT_TRUE (log.messages.isEmpty()) << log.messages.joinIntoString ("\n");
}

TEST_F (EditorBridgeTest, PageReceivesTheMeterMessageAsAString)
{
    evaluate ("window.seen = []; window.__JUCE__.backend.addEventListener('meter', (m) => seen.push(typeof m + ' ' + m)); 0");
    const auto atRest = R"(string {"vuL":0.000000,"vuR":0.000000,"pkL":-100.00,"pkR":-100.00,"lufsST":-300.00,)"
                        R"("lufsI":-300.00,"tpL":-100.00,"tpR":-100.00,"lra":-1.00})";
    EXPECT_TRUE (runUntil ([&] { return evaluate ("seen.length > 0 ? seen[seen.length - 1] : ''") == atRest; }));

    // A peak is taken by the one message after it; the others go on.
    processor->vuL = 0.12345678f;
    processor->tpR = -1.005f;
    processor->loudnessMeter.lufsI = -0.004f;
    const auto changed = R"(string {"vuL":0.123457,"vuR":0.000000,"pkL":-100.00,"pkR":-100.00,"lufsST":-300.00,)"
                         R"("lufsI":-0.00,"tpL":-100.00,"tpR":-1.00,"lra":-1.00})";
    const auto after = R"(string {"vuL":0.123457,"vuR":0.000000,"pkL":-100.00,"pkR":-100.00,"lufsST":-300.00,)"
                       R"("lufsI":-0.00,"tpL":-100.00,"tpR":-100.00,"lra":-1.00})";
    EXPECT_TRUE (runUntil ([&] { return evaluate ("seen[seen.length - 1]") == after; }))
        << evaluate ("seen[seen.length - 1]");
    EXPECT_EQ (evaluate ("String(seen.filter(m => m === " + juce::JSON::toString (juce::String (changed)) + ").length)"), "1");
}

// The host measured a click before the editor opened: the editor's first reading starts after it.
TEST_F (EditorBridgeTest, PeaksFromBeforeTheEditorOpenedDoNotReachIt)
{
    closeEditor();
    juce::AudioBuffer<float> click (2, blockSize);
    click.clear();
    click.setSample (0, 10, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (click, midi);

    editor.reset (dynamic_cast<VUMeterAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    const auto first = takeMeterReadings (*processor);
    EXPECT_EQ (first.pkL, -100.0f);
    EXPECT_EQ (first.tpL, -100.0f);
}

TEST_F (EditorBridgeTest, SetHeightFromThePageResizesWithinLimitsAndKeepsTheWidth)
{
    // Each case differs from the one before, so that the change shows.
    const std::pair<const char*, int> cases[] {
        { "560", 560 }, { "360", 360 }, { "100", 200 }, { "1200", 900 }, { "560.9", 560 }, { "{}", 200 }, { "'640'", 640 },
    };

    for (const auto& [payload, height] : cases)
    {
        emitFromPage ("setHeight", payload);
        EXPECT_TRUE (runUntil ([&, h = height] { return editor->getHeight() == h; }))
            << payload << " gave " << editor->getHeight();
        EXPECT_EQ (editor->getWidth(), 560);
        EXPECT_EQ (webView().getBounds(), editor->getLocalBounds());
    }
}

// The page sends an empty object; whatever the payload, the listener asks for one restart.
TEST_F (EditorBridgeTest, ResetLufsFromThePageRestartsIntegratedLoudnessAndRangeOnly)
{
    processor->prepareToPlay (sampleRate, blockSize);

    for (const auto* payload : { "{}", "", "5" })
    {
        processTone (4.0);
        ASSERT_GT (processor->loudnessMeter.lufsI.load(), -300.0f);
        ASSERT_GE (processor->loudnessMeter.lra.load(), 0.0f);

        emitFromPage ("resetLufs", payload);

        // The meter takes the request with its next block; a sub-block of 100 ms later the value is back.
        EXPECT_TRUE (runUntil ([this]
        {
            processBlockOfTone();
            return juce::exactlyEqual (processor->loudnessMeter.lufsI.load(), -300.0f);
        })) << "payload '" << payload << "'";
        EXPECT_FLOAT_EQ (processor->loudnessMeter.lra.load(), -1.0f);
        EXPECT_GT (processor->loudnessMeter.lufsST.load(), -300.0f);
    }
}

// The page asks for the peaks the editor held for it, as it does when it starts, and resets
// them with its clicks; the editor keeps them from every read it takes.
TEST_F (EditorBridgeTest, AnswersThePageWithThePeaksItHeldAndTakesThePagesResets)
{
    evaluate ("window.held = null; window.__JUCE__.backend.addEventListener('__juce__complete', "
              "(c) => { if (c.promiseId === -1) held = JSON.parse(c.result); }); 0");
    const auto ask = [this] (const juce::String& what)
    {
        evaluate ("held = null; window.__JUCE__.backend.emitEvent('__juce__invoke', "
                  "{ name: 'heldPeaks', params: [], resultId: -1 }); 0");
        runUntil ([this] { return evaluate ("String(held !== null)") == "true"; });
        return evaluate ("String(" + what + ")");
    };

    processor->pkL = -3.0f;
    processor->tpR = -0.5f;
    EXPECT_TRUE (runUntil ([&] { return ask ("[held.truePeak, held.left.peak, held.right.peak]") == "-0.5,-3,-100"; }))
        << ask ("JSON.stringify(held)");

    // The page's events and calls reach the editor in the order sent.
    emitFromPage ("resetTruePeak", "{}");
    EXPECT_EQ (ask ("[held.truePeak, held.left.peak > -100]"), "-100,true");

    emitFromPage ("resetPeakHolds", "{}");
    EXPECT_EQ (ask ("held.left.peak"), "-100");
}

TEST_F (EditorBridgeTest, HiddenWebViewGetsNoMeterMessageUntilShownAgain)
{
    evaluate ("window.meterCount = 0; window.__JUCE__.backend.addEventListener('meter', () => ++meterCount); 0");
    ASSERT_TRUE (runUntil ([this] { return evaluate ("String(meterCount > 0)") == "true"; }));

    webView().setVisible (false);
    // Scripts run in the order sent: messages emitted before the view was hidden are counted
    // before this reset.
    evaluate ("meterCount = 0; 0");
    pumpMessages (std::chrono::milliseconds (500));
    EXPECT_EQ (evaluate ("meterCount"), "0");

    webView().setVisible (true);
    EXPECT_TRUE (runUntil ([this] { return evaluate ("String(meterCount > 0)") == "true"; }));
}

// The web engine reads the switches when its processes start, which happens while the web view
// is built; the editor's process has its variable back as it was right after.
TEST_F (EditorBridgeTest, WebEngineStartsWithTheBrowserSwitchesAndTheVariableIsRestored)
{
    const std::string variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    const std::string switches = "--no-proxy-server --host-resolver-rules=MAP juce.backend 127.0.0.1";
    const std::pair<std::optional<std::string>, std::string> cases[] {
        { std::nullopt, switches },
        { "--earlier", "--earlier " + switches },
    };

    for (const auto& [before, seenByTheEngine] : cases)
    {
        closeEditor();

        if (before)
            setenv (variable.c_str(), before->c_str(), 1);
        else
            unsetenv (variable.c_str());

        const auto running = descendantsOfThisProcess();
        ASSERT_NO_FATAL_FAILURE (openEditor());

        std::vector<pid_t> started;
        std::ranges::set_difference (descendantsOfThisProcess(), running, std::back_inserter (started));
        EXPECT_GE (started.size(), 2u) << "the web view's helper and the engine's own processes";

        for (const auto process : started)
            EXPECT_EQ (startingVariable (process, variable).value_or ("<absent>"), seenByTheEngine) << "process " << process;

        const auto* now = std::getenv (variable.c_str());
        EXPECT_EQ (now != nullptr ? std::optional<std::string> (now) : std::nullopt, before);
    }

    unsetenv (variable.c_str());
}

// The timer stops before anything else goes, so no tick can reach a half-destroyed editor.
TEST_F (EditorBridgeTest, FeedHasStoppedWhenTheWebViewIsDestroyed)
{
    struct Watch final : juce::ComponentListener
    {
        explicit Watch (juce::Timer& t) : timer (t) {}

        void componentBeingDeleted (juce::Component&) override { timerRanAtDeletion = timer.isTimerRunning(); }

        juce::Timer& timer;
        std::optional<bool> timerRanAtDeletion;
    } watch (*editor);

    webView().addComponentListener (&watch);
    editor.reset();

    ASSERT_TRUE (watch.timerRanAtDeletion.has_value());
    EXPECT_FALSE (*watch.timerRanAtDeletion);
}
} // namespace
