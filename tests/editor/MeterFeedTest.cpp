#include "editor/MeterMessage.h"
#include "tests/plugin/ProcessorFixture.h"

namespace
{
constexpr float quietAmplitude = 0.01f; // a -40 dBFS tone

// What the editor's feed reads from the processor every 16 ms, while a host calls it with blocks
// of a quiet tone far more often than that.
class FedProcessor
{
public:
    explicit FedProcessor (int framesPerBlock) : blockSize (framesPerBlock) {}

    // One block of the tone, with a full-scale sample in its middle on the right channel only.
    void click()
    {
        auto block = nextBlock();
        block.setSample (1, blockSize / 2, 1.0f);
        process (*processor, block);
    }

    void quiet (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            auto block = nextBlock();
            process (*processor, block);
        }
    }

    MeterReadings read() { return takeMeterReadings (*processor); }

private:
    juce::AudioBuffer<float> nextBlock()
    {
        auto block = makeTone (2, blockSize, quietAmplitude, 48000.0, start);
        start += blockSize;
        return block;
    }

    std::unique_ptr<VUMeterAudioProcessor> processor = makePreparedProcessor();
    int blockSize;
    int start = 0;
};

// A click followed by quiet blocks before the next read: the read shows the click on its own
// channel, once; the read after it shows the quiet tone again.
TEST (MeterFeed, EachReadShowsTheHighestPeaksSinceThePreviousOne)
{
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        FedProcessor feed (blockSize);
        feed.quiet (3);
        feed.read();

        feed.click();
        feed.quiet (5);
        const auto withClick = feed.read();
        EXPECT_EQ (withClick.pkR, 0.0f);
        EXPECT_GE (withClick.tpR, withClick.pkR);
        EXPECT_NEAR (withClick.pkL, -40.0f, 0.01f);
        EXPECT_NEAR (withClick.tpL, -40.0f, 0.05f);

        feed.quiet (5);
        const auto after = feed.read();
        for (const auto level : { after.pkL, after.pkR })
            EXPECT_NEAR (level, -40.0f, 0.01f);
        for (const auto level : { after.tpL, after.tpR })
            EXPECT_NEAR (level, -40.0f, 0.05f);
    }
}

// Two reads with no block between: the second finds the floor, as a host that stopped calling.
TEST (MeterFeed, AReadWithNoBlockSinceThePreviousFindsTheFloor)
{
    FedProcessor feed (512);
    feed.click();
    EXPECT_EQ (feed.read().pkR, 0.0f);

    const auto again = feed.read();
    for (const auto level : { again.pkL, again.pkR, again.tpL, again.tpR })
        EXPECT_EQ (level, -100.0f);
}
} // namespace
