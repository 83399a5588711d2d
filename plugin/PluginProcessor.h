#pragma once

#include "engine/LoudnessMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The plug-in's processor: passes audio through untouched and publishes what it measures.
// The nine readings cross to the editor as relaxed 32-bit atomics; six live here, three in the meter.
// The needles hold the last block's position; the four peaks hold the highest value since the
// editor last took them, so that no block is lost between two of its reads.
class VUMeterAudioProcessor final : public juce::AudioProcessor
{
public:
    static constexpr double fallbackSampleRate = 44100.0;
    static constexpr float meterFloorDb = -100.0f;
    static constexpr float peakThreshold = 1.0e-6f;
    static constexpr int truePeakHistoryLength = 12;

    VUMeterAudioProcessor();
    ~VUMeterAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> vuL { 0.0f };
    std::atomic<float> vuR { 0.0f };
    std::atomic<float> pkL { meterFloorDb };
    std::atomic<float> pkR { meterFloorDb };
    std::atomic<float> tpL { meterFloorDb };
    std::atomic<float> tpR { meterFloorDb };

    LoudnessMeter loudnessMeter;

private:
    bool hasPlaybackJustStarted();

    double currentSampleRate = fallbackSampleRate;
    float secondsPerSample = static_cast<float> (1.0 / fallbackSampleRate);
    float vuPosL = 0.0f;
    float vuVelL = 0.0f;
    float vuPosR = 0.0f;
    float vuVelR = 0.0f;
    float tpHistoryL[truePeakHistoryLength] {};
    float tpHistoryR[truePeakHistoryLength] {};
    bool wasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterAudioProcessor)
};

// A linear level in dB for the peak readings: -100 for silence, for levels up to 1e-6
// and for anything that is not finite; single precision throughout.
float toMeterDecibels (float linearLevel) noexcept;
