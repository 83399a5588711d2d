#include "editor/PluginEditor.h"

#include "editor/BrowserArgumentsGuard.h"
#include "editor/EditorHeight.h"
#include "editor/FocusReturn.h"
#include "editor/MeterMessage.h"
#include "editor/MetersStopped.h"
#include "editor/WindowShownAgain.h"
#include "platform/AppDataFolder.h"
#include "platform/TextConversion.h"
#include "plugin/PluginProcessor.h"
#include "web/ResourceTable.h"

namespace
{
// Shared by every instance of the plug-in run by the same user, and left on disk.
juce::File webViewUserDataFolder()
{
    const auto appData = platform::roamingAppDataFolder();
    const juce::File base (appData ? juce::String::fromUTF8 (platform::toUtf8 (*appData).c_str()) : juce::String());
    return base.getChildFile ("Tarnwell").getChildFile ("WebView2-v2");
}
} // namespace

VUMeterAudioProcessorEditor::VUMeterAudioProcessorEditor (VUMeterAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner)
{
    referenceRelay = std::make_unique<juce::WebSliderRelay> ("reference");
    targetRelay = std::make_unique<juce::WebSliderRelay> ("target");

    const auto userDataFolder = webViewUserDataFolder();
    // Not examined: the web view gets the folder either way and copes on its own.
    [[maybe_unused]] const auto created = userDataFolder.createDirectory();

    webViewOptions = juce::WebBrowserComponent::Options {}
        .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
        .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}.withUserDataFolder (userDataFolder))
        .withNativeIntegrationEnabled()
        .withResourceProvider ([editor = this] (const juce::String& path)
                               {
                                   juce::ignoreUnused (editor);
                                   return getResource (path);
                               })
        .withNativeFunction (juce::Identifier ("returnFocusToHost"), makeReturnFocusToHostFunction (*this))
        .withNativeFunction (juce::Identifier ("heldPeaks"),
                             [editor = this] (const juce::Array<juce::var>&, auto completion)
                             {
                                 completion (editor->heldPeaks.toJson());
                             })
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withOptionsFrom (*referenceRelay)
        .withOptionsFrom (*targetRelay)
        .withEventListener (juce::Identifier ("resetLufs"),
                            [editor = this] (const juce::var&) { editor->processorRef.loudnessMeter.requestReset(); })
        .withEventListener (juce::Identifier ("resetTruePeak"),
                            [editor = this] (const juce::var&) { editor->heldPeaks.resetTruePeak(); })
        .withEventListener (juce::Identifier ("resetPeakHolds"),
                            [editor = this] (const juce::var&) { editor->heldPeaks.resetHolds(); })
        .withEventListener (juce::Identifier ("setHeight"),
                            [editor = this] (const juce::var& payload)
                            {
                                editor->setSize (editor->getWidth(), editorHeightFromPayload (payload));
                            });

    startDisplay();

    referenceAttachment = std::make_unique<juce::WebSliderParameterAttachment> (
        *processorRef.apvts.getParameter ("reference"), *referenceRelay, nullptr);
    targetAttachment = std::make_unique<juce::WebSliderParameterAttachment> (
        *processorRef.apvts.getParameter ("target"), *targetRelay, nullptr);

    // Peaks from before this editor opened are not its to show.
    takeMeterReadings (processorRef);

    // Nothing but the notice that the meters stopped is ever uncovered, and it takes a click.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSize (560, 360);
    startTimer (16);
}

void VUMeterAudioProcessorEditor::startDisplay()
{
    {
        ScopedWebView2BrowserArguments guard;
        webView = std::make_unique<juce::WebBrowserComponent> (webViewOptions);
    }

    addAndMakeVisible (*webView);
    webView->setBounds (getLocalBounds());
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

// The page had ended for good and the notice stood: a fresh web view, as at opening. The
// relays and their attachments stay, and with them the parameters: a relay follows each web
// view built from options that hold it.
void VUMeterAudioProcessorEditor::startDisplayAfresh()
{
    windowShownAgain.reset();
    webView.reset();
    startDisplay();
}

VUMeterAudioProcessorEditor::~VUMeterAudioProcessorEditor()
{
    stopTimer();
    targetAttachment.reset();
    referenceAttachment.reset();
    webView.reset();
    targetRelay.reset();
    referenceRelay.reset();
}

void VUMeterAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The web view hides itself when its page has ended and could not be brought back.
    if (! webView->isVisible())
        paintMetersStopped (g, getLocalBounds());
}

void VUMeterAudioProcessorEditor::resized()
{
    webView->setBounds (0, 0, getWidth(), getHeight());
}

void VUMeterAudioProcessorEditor::timerCallback()
{
    const auto readings = takeMeterReadings (processorRef);
    heldPeaks.add (readings, HeldPeaks::Clock::now());
    webView->emitEventIfBrowserIsVisible (juce::Identifier ("meter"), juce::var (formatMeterMessage (readings)));

    if (! webView->isVisible() && windowShownAgainUnderNotice())
        startDisplayAfresh();
}

void VUMeterAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    if (! webView->isVisible())
        startDisplayAfresh();
}

// Hosts that close a plug-in's window only hide it, and show the same editor again on
// reopening, which tells the editor nothing: while the notice stands, its window is watched.
bool VUMeterAudioProcessorEditor::windowShownAgainUnderNotice()
{
    if (windowShownAgain == nullptr)
        windowShownAgain = std::make_unique<WindowShownAgain>();

    auto* peer = getPeer();
    return windowShownAgain->poll (peer != nullptr ? peer->getNativeHandle() : nullptr);
}
