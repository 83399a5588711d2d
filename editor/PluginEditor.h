#pragma once

#include "editor/HeldPeaks.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class VUMeterAudioProcessor;
class WindowShownAgain;

// The plug-in's window: a web view showing the embedded page, bridged to the processor by two
// parameter relays, the "meter" feed every 16 ms, the page's events and the peaks it holds.
class VUMeterAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          public juce::Timer
{
public:
    explicit VUMeterAudioProcessorEditor (VUMeterAudioProcessor& owner);
    ~VUMeterAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void startDisplay();
    void startDisplayAfresh();
    bool windowShownAgainUnderNotice();

    VUMeterAudioProcessor& processorRef;
    HeldPeaks heldPeaks;
    std::unique_ptr<juce::WebSliderRelay> referenceRelay;
    std::unique_ptr<juce::WebSliderRelay> targetRelay;
    juce::WebBrowserComponent::Options webViewOptions;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    std::unique_ptr<juce::WebSliderParameterAttachment> referenceAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> targetAttachment;
    std::unique_ptr<WindowShownAgain> windowShownAgain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterAudioProcessorEditor)
};
