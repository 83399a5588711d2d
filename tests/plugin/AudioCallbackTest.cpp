/*
 * Tests processBlock by checking the readings the editor shows: the VU needles, sample and true
 * peaks, and the loudness meter's short-term, integrated and range values. Most tests feed a
 * prepared processor tones, silence, impulses or noise. They then compare its readings with
 * decibel values worked out by hand, with a closed-form needle response, or with a second
 * processor fed matching input. Readings compare through the fixture's memcmp equality, so two
 * readings are equal only if every float is bit for bit the same. Further cases cover transport
 * starts, host bypass, empty blocks, extra channels, bit-exact pass-through and the denormal mode
 * during processing.
 */
#include "ProcessorFixture.h"

#include "editor/MeterMessage.h"

#include <limits>
#include <vector>

namespace
{
constexpr auto infinity = std::numeric_limits<float>::infinity();
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

// Checks that every reading is finite, that the needles never go below rest, and that no peak goes
// below the -100 dB floor.
void expectSane (const Readings& r)
{
    for (auto v : { r.vuL, r.vuR, r.pkL, r.pkR, r.tpL, r.tpR, r.lufsST, r.lufsI, r.lra })
        EXPECT_TRUE (std::isfinite (v));

    EXPECT_GE (r.vuL, 0.0f);
    EXPECT_GE (r.vuR, 0.0f);

    for (auto v : { r.pkL, r.pkR, r.tpL, r.tpR })
        EXPECT_GE (v, -100.0f);
}

TEST (AudioCallback, SamplePeakOfOneImpulse)
{
    struct Case { float magnitude; float expectedDb; };
    // Expected values are 20 log10 of the magnitude, floored at -100: 2e-5 gives 20 (log10 2 - 5)
    // = -93.9794, 0.5 gives -6.0206, 1e-5 lands exactly on the floor, and 2.0 gives +6.0206, so
    // values above full scale are not clipped. A negative sample reads like its magnitude.
    const Case cases[] = {
        { 0.0f, -100.0f }, { 1.0e-6f, -100.0f }, { 1.0e-5f, -100.0f }, { -1.0e-5f, -100.0f },
        { 2.0e-5f, -93.9794f }, { 0.5f, -6.0206f }, { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 2.0f, 6.0206f },
    };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();
        juce::AudioBuffer<float> buffer (2, 480);
        buffer.clear();
        // The impulse sits at a different index on each channel, so pkL == pkR shows that only the
        // magnitude counts, not the position.
        buffer.setSample (0, 100, c.magnitude);
        buffer.setSample (1, 200, c.magnitude);
        process (*processor, buffer);

        const auto r = readingsOf (*processor);
        EXPECT_NEAR (r.pkL, c.expectedDb, 1.0e-4f) << c.magnitude;
        EXPECT_EQ (r.pkL, r.pkR) << c.magnitude;
        expectSane (r);
    }

    auto processor = makePreparedProcessor();
    auto fullScale = makeTone (2, 480, 0.5f);
    // One full-scale sample inside a 0.5 tone must read exactly 0 dB, so the peak is the block's
    // largest magnitude.
    fullScale.setSample (0, 7, 1.0f);
    process (*processor, fullScale);
    EXPECT_EQ (processor->pkL.load(), 0.0f);
}

TEST (AudioCallback, SilenceRestsTheNeedlesAndFloorsThePeaks)
{
    auto processor = makePreparedProcessor();
    auto tone = makeTone (2, 4800, 0.5f);
    process (*processor, tone);
    EXPECT_GT (processor->vuL.load(), 0.0f);

    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();

    // Fifty blocks of 4800 samples give five seconds of silence at 48 kHz, long enough for the
    // needles to fall below 1e-6.
    for (int i = 0; i < 50; ++i)
        process (*processor, silence);

    // Read as the editor reads: the peaks since then are those of one more block of silence.
    takeMeterReadings (*processor);
    process (*processor, silence);

    const auto r = readingsOf (*processor);
    EXPECT_LT (r.vuL, 1.0e-6f);
    EXPECT_LT (r.vuR, 1.0e-6f);
    EXPECT_EQ (r.pkL, -100.0f);
    EXPECT_EQ (r.pkR, -100.0f);
    EXPECT_EQ (r.tpL, -100.0f);
    EXPECT_EQ (r.tpR, -100.0f);
    expectSane (r);
}

TEST (AudioCallback, NonFiniteSampleAmongLoudOnes)
{
    // The sample peak is the framework's magnitude search: an infinity makes it infinite
    // (read as -100), while a NaN may be passed over by its comparisons.
    struct Case { const char* name; float bad; bool peakFloors; };
    // Each case damages one left sample. A second processor sees the same tone with that sample
    // zeroed and acts as the reference for the true peak and the right channel.
    const Case cases[] = { { "+inf", infinity, true }, { "-inf", -infinity, true }, { "nan", notANumber, false } };

    for (const auto& c : cases)
    {
        auto damaged = makeTone (2, 480, 0.8f);
        auto cleaned = makeTone (2, 480, 0.8f);
        damaged.setSample (0, 240, c.bad);
        cleaned.setSample (0, 240, 0.0f);

        auto hit = makePreparedProcessor();
        auto clean = makePreparedProcessor();
        process (*hit, damaged);
        process (*clean, cleaned);

        const auto r = readingsOf (*hit);
        expectSane (r);
        if (c.peakFloors)
        {
            EXPECT_EQ (r.pkL, -100.0f) << c.name;
        }
        // The true peak must match the zeroed reference, and the left needle must be at rest. The
        // right channel must be untouched by damage on the left.
        EXPECT_EQ (r.tpL, clean->tpL.load()) << c.name;
        EXPECT_EQ (r.vuL, 0.0f) << c.name;
        EXPECT_EQ (r.pkR, clean->pkR.load()) << c.name;
        EXPECT_EQ (r.vuR, clean->vuR.load()) << c.name;

        // The needle starts again from rest: it moves like that of a processor that saw only the next block.
        auto next = makeTone (2, 480, 0.8f, 48000.0, 480);
        auto nextCopy = next;
        auto fresh = makePreparedProcessor();
        process (*hit, next);
        process (*fresh, nextCopy);
        EXPECT_EQ (hit->vuL.load(), fresh->vuL.load()) << c.name;
    }
}

// The needle's step response from rest in closed form: position'' = 196 (1.1107 |x| - position)
// - 22.96 position' is a damped spring, natural frequency 14 rad/s, damping ratio 0.82.
double needleStepResponse (double seconds, double level)
{
    // Half the damping coefficient, 0.82 x 14 = 11.48 per second, sets the exponential decay.
    const double decay = 22.96 / 2.0;
    // The damped ringing frequency, sqrt (196 - 11.48^2), is about 8.013 rad/s. The response
    // settles at 1.1107 x level, for example 0.555 for a level of 0.5.
    const double ringing = std::sqrt (196.0 - decay * decay);
    const double phase = ringing * seconds;
    return 1.1107 * level * (1.0 - std::exp (-decay * seconds) * (std::cos (phase) + decay / ringing * std::sin (phase)));
}

// A steady level switched on from rest moves both needles in real time, whatever the rate.
TEST (AudioCallback, NeedlesRiseInRealTimeAtEveryRate)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto processor = makePreparedProcessor (2, rate);
        // Both rates divide by 100 exactly (441 and 960 samples), so block / 100 is the exact
        // elapsed time at each check.
        const int tenMilliseconds = static_cast<int> (rate / 100.0);
        juce::AudioBuffer<float> steady (2, tenMilliseconds);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (steady.getWritePointer (channel), 0.5f, tenMilliseconds);

        for (int block = 1; block <= 100; ++block)
        {
            process (*processor, steady);

            // Checks every 50 ms over one second, within 2e-4 of the closed form. A constant 0.5
            // input gives |x| = 0.5 throughout.
            if (block % 5 == 0)
            {
                const double seconds = block / 100.0;
                EXPECT_NEAR (processor->vuL.load(), needleStepResponse (seconds, 0.5), 2.0e-4) << rate << " Hz, " << seconds << " s";
                EXPECT_EQ (processor->vuR.load(), processor->vuL.load()) << rate << " Hz, " << seconds << " s";
            }
        }
    }
}

TEST (AudioCallback, MonoBusCopiesLeftToRight)
{
    auto processor = makePreparedProcessor (1);
    juce::Random random (7);

    for (int block = 0; block < 40; ++block)
    {
        // The amplitude grows from 0.1 to 0.88 over the 40 blocks, and each block continues the
        // phase. One random sample per block then puts an irregular peak into the single channel.
        auto buffer = makeTone (1, 1200, 0.1f + 0.02f * (float) block, 48000.0, block * 1200);
        buffer.setSample (0, random.nextInt (1200), random.nextFloat() * 2.0f - 1.0f);
        process (*processor, buffer);

        const auto r = readingsOf (*processor);
        EXPECT_EQ (r.vuR, r.vuL);
        EXPECT_EQ (r.pkR, r.pkL);
        EXPECT_EQ (r.tpR, r.tpL);
        expectSane (r);
    }
}

TEST (AudioCallback, BadSampleRatesFallBackTo44100)
{
    auto measure = [] (double rate)
    {
        auto processor = makePreparedProcessor (2, rate);

        for (int block = 0; block < 20; ++block)
        {
            // Every run generates its tone at 44100 Hz, so a bad rate that falls back must produce
            // bitwise the same readings as the real 44100 run.
            auto buffer = makeTone (2, 4410, 0.3f, 44100.0, block * 4410);
            process (*processor, buffer);
        }

        return readingsOf (*processor);
    };

    const auto reference = measure (44100.0);
    // Two seconds of tone must lift short-term loudness above its -300 sentinel; otherwise the
    // later comparisons could pass with nothing measured.
    EXPECT_GT (reference.lufsST, -300.0f);

    for (auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() })
        EXPECT_EQ (measure (rate), reference) << rate;
}

TEST (AudioCallback, PrepareStartsEveryMeasurementAgain)
{
    // The host keeps playing across the new activation.
    FakePlayHead playHead;
    playHead.isPlaying = true;
    auto processor = makePreparedProcessor();
    processor->setPlayHead (&playHead);

    for (int block = 0; block < 10; ++block)
    {
        auto buffer = makeTone (2, 4800, 0.5f);
        process (*processor, buffer);
    }

    // A new activation at another rate and block size must bring every reading back to what an
    // unprocessed processor shows.
    processor->prepareToPlay (96000.0, 256);
    // The rest values and sentinels: needles at 0, peaks at -100, both loudness values at -300 and
    // the loudness range at -1.
    const Readings start { 0.0f, 0.0f, -100.0f, -100.0f, -100.0f, -100.0f, -300.0f, -300.0f, -1.0f };
    EXPECT_EQ (readingsOf (*processor), start);

    // Histories and needles start from zero: the next block measures as on a fresh processor.
    auto fresh = makePreparedProcessor (2, 96000.0);
    // The fresh processor gets the same playing play head, so the transport state cannot account
    // for any difference between the two.
    fresh->setPlayHead (&playHead);
    auto a = makeTone (2, 9600, 0.5f, 96000.0);
    auto b = a;
    process (*processor, a);
    process (*fresh, b);
    EXPECT_EQ (readingsOf (*processor), readingsOf (*fresh));

    // A full-scale last sample before the activation would ring into silence after it.
    juce::AudioBuffer<float> endsLoud (2, 480);
    endsLoud.clear();
    endsLoud.setSample (0, 479, 1.0f);
    endsLoud.setSample (1, 479, 1.0f);
    process (*processor, endsLoud);
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> silence (2, 480);
    silence.clear();
    process (*processor, silence);
    EXPECT_EQ (processor->tpL.load(), -100.0f);
    EXPECT_EQ (processor->tpR.load(), -100.0f);
}

// Each step processes one block with the play head in a given state; the loudness restarts
// when lufsST drops back to its sentinel (the blocks are shorter than a 100 ms sub-block).
struct TransportStep
{
    // none removes the play head, withoutPosition has it report no position, and stopped and
    // playing report that transport state.
    enum class Head { none, withoutPosition, stopped, playing };
    Head head;
    int numSamples;
    bool expectRestart;
};

void runTransport (const char* name, std::initializer_list<TransportStep> steps)
{
    auto processor = makePreparedProcessor();
    FakePlayHead playHead;

    auto warm = makeTone (2, 48000, 0.5f);
    process (*processor, warm);
    // One second of tone first gives a short-term value above the sentinel, so a restart is
    // visible as a drop back to -300.
    ASSERT_GT (processor->loudnessMeter.lufsST.load(), -300.0f);

    int index = 0;

    for (const auto& step : steps)
    {
        using Head = TransportStep::Head;
        // Maps the step's state onto the fake play head; only none passes a null play head to the
        // processor.
        playHead.hasPosition = step.head != Head::withoutPosition;
        playHead.isPlaying = step.head == Head::playing;
        processor->setPlayHead (step.head == Head::none ? nullptr : &playHead);

        const auto before = readingsOf (*processor);
        auto buffer = makeTone (2, step.numSamples, 0.5f);
        process (*processor, buffer);
        const auto after = readingsOf (*processor);

        // A block without samples must leave every reading bitwise unchanged.
        if (step.numSamples == 0)
            EXPECT_EQ (after, before) << name << " step " << index;
        else if (step.expectRestart)
            EXPECT_EQ (after.lufsST, -300.0f) << name << " step " << index;
        else
            EXPECT_GT (after.lufsST, -300.0f) << name << " step " << index;

        // Long steps measure a full second so that a missing restart would show afterwards.
        if (step.numSamples > 0 && step.expectRestart)
        {
            auto refill = makeTone (2, 48000, 0.5f);
            process (*processor, refill);
        }

        ++index;
    }
}

TEST (AudioCallback, TransportStartRestartsTheLoudness)
{
    using Head = TransportStep::Head;
    // Only a step from stopped to playing restarts the loudness; a second playing block or a stop
    // does not.
    runTransport ("start, run, stop, start", { { Head::stopped, 480, false },
                                               { Head::playing, 480, true },
                                               { Head::playing, 480, false },
                                               { Head::stopped, 480, false },
                                               { Head::playing, 480, true } });
    runTransport ("no play head", { { Head::none, 480, false }, { Head::none, 480, false } });
    runTransport ("no position", { { Head::withoutPosition, 480, false }, { Head::withoutPosition, 480, false } });
    // A zero-sample block while playing does not use up the start: the first block with samples
    // still restarts.
    runTransport ("start seen only with samples", { { Head::playing, 0, false },
                                                    { Head::playing, 480, true },
                                                    { Head::playing, 480, false } });
    // A play head that loses its position counts as stopped, so playing again afterwards is a
    // fresh start.
    runTransport ("position lost counts as stopped", { { Head::playing, 480, true },
                                                       { Head::withoutPosition, 480, false },
                                                       { Head::playing, 480, true } });
}

// While the host's bypass is on, the host stops and starts again, the user asks for a reset and
// loud noise flows: the readings stand still and the audio passes. Back in, the request is taken,
// while the start was never seen and the short-term ring goes on.
TEST (AudioCallback, HostBypassFreezesTheReadingsAndLetsARequestWait)
{
    FakePlayHead playHead;
    playHead.isPlaying = true;
    auto processor = makePreparedProcessor();
    processor->setPlayHead (&playHead);

    // Four seconds of steady tone gives a loudness range of exactly 0; the assert makes sure this
    // baseline holds before bypass.
    auto tone = makeTone (2, 48000 * 4, 0.5f);
    process (*processor, tone);
    const auto before = readingsOf (*processor);
    ASSERT_EQ (before.lra, 0.0f);

    processor->loudnessMeter.requestReset();
    juce::Random random (5);

    for (int block = 0; block < 40; ++block)
    {
        // The transport is stopped for the first 20 blocks and plays from then on, so a start
        // happens while bypassed.
        playHead.isPlaying = block >= 20;
        juce::AudioBuffer<float> noise (2, 4800);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 4800; ++i)
                noise.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        const auto original = noise;
        // Each block is 100 ms of full-range noise. Readings must not move, and the audio must
        // come out bit for bit as it went in.
        processWhileBypassed (*processor, noise);

        EXPECT_EQ (readingsOf (*processor), before) << "block " << block;
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (noise.getReadPointer (channel), original.getReadPointer (channel), 4800 * sizeof (float)), 0);
    }

    // Starting at sample 192000 continues the tone where the four-second block ended.
    auto next = makeTone (2, 480, 0.5f, 48000.0, 48000 * 4);
    process (*processor, next);
    const auto after = readingsOf (*processor);
    // 480 samples are less than a 100 ms sub-block, so short-term stays as it was. The integrated
    // and range sentinels show that the pending reset was taken.
    EXPECT_EQ (after.lufsST, before.lufsST);
    EXPECT_EQ (after.lufsI, -300.0f);
    EXPECT_EQ (after.lra, -1.0f);
}

TEST (AudioCallback, EmptyBlocksChangeNothingAndKeepAResetRequestPending)
{
    struct Case { const char* name; int channels; int samples; };
    // One block has channels but no samples, the other has samples but no channels; both count as
    // empty.
    const Case cases[] = { { "no samples", 2, 0 }, { "no channels", 0, 480 } };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();
        auto tone = makeTone (2, 48000, 0.5f);
        process (*processor, tone);
        ASSERT_GT (processor->loudnessMeter.lufsI.load(), -300.0f);

        processor->loudnessMeter.requestReset();
        const auto before = readingsOf (*processor);
        juce::AudioBuffer<float> empty (c.channels, c.samples);
        process (*processor, empty);
        EXPECT_EQ (readingsOf (*processor), before) << c.name;

        // The first block with samples takes the pending reset. Integrated loudness drops to its
        // sentinel, while short-term keeps its value because 10 samples complete no sub-block.
        auto small = makeTone (2, 10, 0.5f);
        process (*processor, small);
        EXPECT_EQ (processor->loudnessMeter.lufsI.load(), -300.0f) << c.name;
        EXPECT_EQ (processor->loudnessMeter.lufsST.load(), before.lufsST) << c.name;
    }
}

TEST (AudioCallback, ChannelsBeyondTheSecondPassUnreadAndUntouched)
{
    auto wide = makePreparedProcessor();
    auto narrow = makePreparedProcessor();
    juce::Random random (3);

    for (int block = 0; block < 12; ++block)
    {
        juce::AudioBuffer<float> four (4, 4800);
        for (int channel = 0; channel < 4; ++channel)
            for (int i = 0; i < 4800; ++i)
                four.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * (channel < 2 ? 0.3f : 0.9f));

        juce::AudioBuffer<float> two (2, 4800);
        two.copyFrom (0, 0, four, 0, 0, 4800);
        two.copyFrom (1, 0, four, 1, 0, 4800);
        const auto original = four;

        process (*wide, four);
        process (*narrow, two);

        // The four-channel processor must read bitwise like the one given only the first two
        // channels, and all four channels must come back unchanged.
        EXPECT_EQ (readingsOf (*wide), readingsOf (*narrow));
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ (std::memcmp (four.getReadPointer (channel), original.getReadPointer (channel), 4800 * sizeof (float)), 0);
    }
}

TEST (AudioCallback, AudioPassesBitExactly)
{
    // Infinities, NaN, two subnormals and both signed zeros, all of which must pass through bit
    // for bit.
    const float specials[] = { infinity, -infinity, notANumber, 1.0e-40f, -1.0e-42f, 0.0f, -0.0f, 3.5f, -1.0f };

    for (int channels : { 1, 2 })
    {
        auto processor = makePreparedProcessor (channels);
        juce::Random random (11);

        // Odd and uneven sizes such as 1 and 17 sit beside common ones, with one processor kept
        // across all sizes so that state carries between blocks.
        for (int size : { 1, 17, 480, 4096, 4800 })
        {
            juce::AudioBuffer<float> buffer (channels, size);
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (channel, i, random.nextInt (8) == 0 ? specials[random.nextInt (9)]
                                                                          : random.nextFloat() * 2.0f - 1.0f);
            const auto original = buffer;
            process (*processor, buffer);

            for (int channel = 0; channel < channels; ++channel)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (channel), original.getReadPointer (channel),
                                        (size_t) size * sizeof (float)), 0) << channels << " channels, " << size;

            expectSane (readingsOf (*processor));
        }
    }
}

// A play head that notes whether denormals were flushed to zero while the processor asked it,
// which it does in the middle of every block with samples.
struct FloatModeProbe final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        denormalsDisabled.push_back (juce::FloatVectorOperations::areDenormalsDisabled());
        // An empty result is read as a play head without a position.
        return {};
    }

    // Mutable because getPosition is const.
    mutable std::vector<bool> denormalsDisabled;
};

TEST (AudioCallback, DenormalsAreFlushedWhileABlockIsProcessedAndOnlyThen)
{
    // Makes sure denormals are not already flushed, so the check after the block means something.
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());

    auto processor = makePreparedProcessor();
    FloatModeProbe probe;
    processor->setPlayHead (&probe);
    auto tone = makeTone (2, 480, 0.5f);
    process (*processor, tone);

    // Exactly one query during the block, made while denormals were flushed, and the previous mode
    // is back afterwards.
    EXPECT_EQ (probe.denormalsDisabled, std::vector<bool> { true });
    EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
}
} // namespace
