// A VST3 host for the plug-in's editor: loads a bundle, feeds it a tone as an audio device
// would, and opens and closes its editor in a top-level window at the screen's origin.
// It takes one command per line on standard input and answers each on standard output with
// a line that starts with "@" (the web view's console shares that output).
//
//   open [nested] | close | size (width, height, fixed or resizable) | tone <peak dBFS>
//   blocks <frames> | clicks <milliseconds between, 0 for none> [<how many>] | pause | resume
//   step <blocks> | param <index> <normalised> | gestures | focus | keys | hide | show | quit
//
// "open nested" puts the editor in an embedding window of its own inside the top-level
// window, one window deeper, as some hosts do; "keys" answers the keys that the top-level
// window received since the last "keys". Commands go to one instance of the plug-in, the
// first until `instance <n>` chooses another (loading it at its first use); instance n's
// window lies 400 pixels below that of n - 1.
#include "HostedPlugin.h"
#include "ToneFeed.h"
#include "X11Session.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <vector>

using namespace tarnwell::host;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void answer (const juce::String& text)
{
    std::cout << '@' << text << std::endl;
}

// A native child window inside another window, holding the editor and taking its size.
class EmbeddingWindow final : public juce::Component
{
public:
    EmbeddingWindow (juce::Component& editorToHold, juce::ComponentPeer& parent, std::function<void()> onEditorResized)
        : editor (editorToHold), editorResized (std::move (onEditorResized))
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        addToDesktop (0, parent.getNativeHandle());
        setVisible (true);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor)
        {
            setSize (editor.getWidth(), editor.getHeight());
            editorResized();
        }
    }

private:
    juce::Component& editor;
    std::function<void()> editorResized;
};

// The host's own window: no decoration, as large as the editor it holds, which sits in it
// directly or, nested, in an embedding window of its own. It notes the keys it receives.
class EditorWindow final : public juce::Component
{
public:
    EditorWindow (juce::AudioProcessorEditor* editorToShow, int top, bool nested) : editor (editorToShow)
    {
        setOpaque (true);
        setSize (editor->getWidth(), editor->getHeight());
        setTopLeftPosition (0, top);
        addToDesktop (0);
        setVisible (true);

        if (nested)
            embedding = std::make_unique<EmbeddingWindow> (*editor, *getPeer(), [this] { fitToEditor(); });
        else
            addAndMakeVisible (*editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            fitToEditor();
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key.getTextDescription());
        return true;
    }

    juce::String takeKeys()
    {
        const auto text = keys.joinIntoString (";");
        keys.clear();
        return text;
    }

    juce::AudioProcessorEditor& getEditor() { return *editor; }

    unsigned long nativeWindow()
    {
        auto* peer = getPeer();
        return peer != nullptr ? (unsigned long) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()) : 0ul;
    }

private:
    void fitToEditor() { setSize (editor->getWidth(), editor->getHeight()); }

    // The editor goes first, while the window that it is embedded in still exists.
    std::unique_ptr<EmbeddingWindow> embedding;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::StringArray keys;
};

// What the plug-in tells the host about its parameters, from any thread.
class ParameterLog final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            parameter->addListener (this);
    }

    juce::String take()
    {
        const std::scoped_lock lock (mutex);
        const auto text = entries.joinIntoString (";");
        entries.clear();
        return text;
    }

private:
    void parameterValueChanged (int index, float value) override
    {
        add ("value " + juce::String (index) + " " + juce::String (value, 4));
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        add ((starting ? "begin " : "end ") + juce::String (index));
    }

    void add (const juce::String& entry)
    {
        const std::scoped_lock lock (mutex);
        entries.add (entry);
    }

    std::mutex mutex;
    juce::StringArray entries;
};

class Host
{
public:
    Host (std::unique_ptr<HostedPlugin> loaded, int windowTop)
        : plugin (std::move (loaded)), feed (*plugin, sampleRate, blockSize), parameters (plugin->instance()),
          top (windowTop)
    {
    }

    ~Host()
    {
        window.reset();
    }

    // False once the host should end.
    bool handle (const juce::String& line)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto command = words[0];

        if (command == "open")
        {
            if (window == nullptr)
                if (auto* editor = plugin->instance().createEditorIfNeeded())
                    window = std::make_unique<EditorWindow> (editor, top, words[1] == "nested");

            answer (window != nullptr ? "open " + juce::String (window->nativeWindow()) : "open failed");
        }
        else if (command == "close")
        {
            window.reset();
            answer ("closed");
        }
        else if (command == "size")
        {
            // The hosted editor is resizable exactly when the plug-in's view says it can resize.
            answer (window != nullptr ? "size " + juce::String (window->getEditor().getWidth()) + " "
                                            + juce::String (window->getEditor().getHeight())
                                            + (window->getEditor().isResizable() ? " resizable" : " fixed")
                                      : juce::String ("size none"));
        }
        else if (command == "tone")
        {
            feed.setLevel (words[1].getFloatValue());
            answer ("tone");
        }
        else if (command == "blocks")
        {
            feed.setBlockSize (juce::jlimit (1, blockSize, words[1].getIntValue()));
            answer ("blocks");
        }
        else if (command == "clicks")
        {
            feed.setClicks (juce::roundToInt (words[1].getDoubleValue() * sampleRate / 1000.0),
                            words.size() > 2 ? words[2].getIntValue() : std::numeric_limits<int>::max());
            answer ("clicks");
        }
        else if (command == "pause")
        {
            feed.pause();
            answer ("paused");
        }
        else if (command == "resume")
        {
            feed.resume();
            answer ("resumed");
        }
        else if (command == "step")
        {
            feed.step (words[1].getIntValue());
            answer ("stepped");
        }
        else if (command == "param")
        {
            if (auto* parameter = plugin->instance().getParameters()[words[1].getIntValue()])
                parameter->setValueNotifyingHost (words[2].getFloatValue());

            answer ("param");
        }
        else if (command == "gestures")
        {
            answer ("gestures " + parameters.take());
        }
        else if (command == "focus")
        {
            answer ("focus " + juce::String (describeInputFocus (window != nullptr ? window->nativeWindow() : 0ul)));
        }
        else if (command == "hide" || command == "show")
        {
            // As a host that closes and reopens a plug-in's window: the window is unmapped and
            // mapped, and nothing in the framework hears of it.
            if (window != nullptr)
                setTopLevelMapped (window->nativeWindow(), command == "show");

            answer (command == "show" ? "shown" : "hidden");
        }
        else if (command == "keys")
        {
            answer ("keys " + (window != nullptr ? window->takeKeys() : juce::String()));
        }
        else if (command == "quit")
        {
            return false;
        }
        else
        {
            answer ("unknown " + command);
        }

        return true;
    }

private:
    std::unique_ptr<HostedPlugin> plugin;
    ToneFeed feed;
    ParameterLog parameters;
    const int top;
    std::unique_ptr<EditorWindow> window;
};

// The instances of the plug-in, each with its own feed and window.
class Instances
{
public:
    explicit Instances (const juce::File& bundleToLoad) : bundle (bundleToLoad) {}

    // Null, with the error, when the plug-in cannot be loaded.
    Host* get (int index, juce::String& error)
    {
        while ((int) hosts.size() <= index)
        {
            auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);

            if (plugin == nullptr)
                return nullptr;

            hosts.push_back (std::make_unique<Host> (std::move (plugin), 400 * (int) hosts.size()));
        }

        return hosts[(size_t) index].get();
    }

    // False once the host should end.
    bool handle (const juce::String& line)
    {
        if (line.startsWith ("instance "))
        {
            juce::String error;
            const auto index = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

            if (index >= 0 && get (index, error) != nullptr)
                current = index;

            answer (current == index ? "instance " + juce::String (index) : "instance failed " + error);
            return true;
        }

        return hosts[(size_t) current]->handle (line);
    }

private:
    const juce::File bundle;
    std::vector<std::unique_ptr<Host>> hosts;
    int current = 0;
};

// Reads commands on its own thread and runs them on the message thread, one after another.
class CommandReader final : private juce::Thread
{
public:
    explicit CommandReader (Instances& toDrive) : juce::Thread ("Commands"), instances (toDrive) { startThread(); }
    ~CommandReader() override { stopThread (-1); }

private:
    void run() override
    {
        std::string line;
        auto keepGoing = true;

        while (keepGoing && std::getline (std::cin, line))
        {
            juce::WaitableEvent done;
            juce::MessageManager::callAsync ([&]
            {
                keepGoing = instances.handle (juce::String (line).trim());
                done.signal();
            });
            done.wait();
        }

        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    Instances& instances;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarnwell-editor-host <bundle.vst3>\n";
        return 2;
    }

    if (! internWindowManagerAtoms())
    {
        std::cerr << "no X display\n";
        return 1;
    }

    reportXErrorsWithoutEnding();

    const juce::ScopedJuceInitialiser_GUI messageThread;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    Instances instances (bundle);
    juce::String error;

    if (instances.get (0, error) == nullptr)
    {
        std::cerr << "cannot load the plug-in: " << error << '\n';
        return 1;
    }

    {
        const CommandReader reader (instances);
        answer ("ready");
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    return 0;
}
