#include "editor/PluginEditor.h"

#include "editor/BrowserArgumentsGuard.h"
#include "editor/EditorHeight.h"
#include "editor/FocusReturn.h"
#include "editor/MeterMessage.h"
#include "editor/MetersStopped.h"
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

    const auto options = juce::WebBrowserComponent::Options {}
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

    {
        ScopedWebView2BrowserArguments guard;
        webView = std::make_unique<juce::WebBrowserComponent> (options);
    }

    referenceAttachment = std::make_unique<juce::WebSliderParameterAttachment> (
        *processorRef.apvts.getParameter ("reference"), *referenceRelay, nullptr);
    targetAttachment = std::make_unique<juce::WebSliderParameterAttachment> (
        *processorRef.apvts.getParameter ("target"), *targetRelay, nullptr);

    // Peaks from before this editor opened are not its to show.
    takeMeterReadings (processorRef);

    addAndMakeVisible (*webView);
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    setSize (560, 360);
    startTimer (16);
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
}
