/*
 * Runs the measure-file executable as a child process on temporary files and checks its one-line
 * JSON output. The files are written with JUCE's WAV, AIFF and FLAC writers at 48 kHz and 24 bits.
 * The tests cover known levels of steady sines, a level step, mono and wider-than-stereo files,
 * identical results across formats, error reporting, and truncated files that must read exactly
 * like whole files holding the same frames.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string_view>

namespace
{
// One rate both generates the sine and is written into every file header, so seconds map to frames
// the same way in both.
constexpr double rate = 48000.0;

struct Segment
{
    double seconds;
    double amplitudeL, amplitudeR;
};

// A 997 Hz sine through a sequence of levels, phase continuous; one channel when mono.
juce::AudioBuffer<float> makeSine (std::initializer_list<Segment> segments, int numChannels)
{
    // Each segment is rounded on its own, just as end is below, so the fill loop lands exactly on
    // the buffer's length: 0.3 s gives 14400 frames.
    int total = 0;
    for (const auto& s : segments)
        total += static_cast<int> (std::lround (s.seconds * rate));

    juce::AudioBuffer<float> audio (numChannels, total);
    int frame = 0;
    for (const auto& s : segments)
    {
        const int end = frame + static_cast<int> (std::lround (s.seconds * rate));
        for (; frame < end; ++frame)
        {
            // Phase comes from the absolute frame index, not a per-segment counter, so the wave
            // runs on without a jump where the level changes.
            const double wave = std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * frame / rate);
            audio.setSample (0, frame, static_cast<float> (s.amplitudeL * wave));
            if (numChannels > 1)
                audio.setSample (1, frame, static_cast<float> (s.amplitudeR * wave));
        }
    }
    return audio;
}

// A uniquely named file in the temporary folder, removed afterwards; tests run in parallel.
struct TempFile
{
    // Members initialise in declaration order, so temporary has chosen its unique name before file
    // copies it.
    explicit TempFile (const juce::String& extension) : temporary (extension), file (temporary.getFile()) {}

    juce::TemporaryFile temporary;
    juce::File file;
};

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // The writer takes over the stream only once it is created. The stream is released after that
    // check, so a failed writer leaves the stream to be deleted here.
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    // The writer flushes and closes the file when it goes out of scope at the end of this
    // function.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct Run
{
    juce::uint32 exitCode;
    juce::String output;
};

// streamFlags selects stdout or stderr, so each run captures just one stream. The exit code is
// read after waiting up to 60 seconds.
Run runMeasureFile (const juce::StringArray& arguments, int streamFlags)
{
    juce::ChildProcess process;
    juce::StringArray command { MEASURE_FILE_PATH };
    command.addArray (arguments);
    EXPECT_TRUE (process.start (command, streamFlags));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { process.getExitCode(), output };
}

juce::var measure (const juce::File& file)
{
    const auto run = runMeasureFile ({ file.getFullPathName() }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    // After the trailing newline is trimmed, any newline left means the tool printed more than one
    // line.
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "not one line: " << run.output;
    return juce::JSON::parse (run.output);
}

double reading (const juce::var& json, const char* key)
{
    EXPECT_TRUE (json.hasProperty (key)) << key;
    return static_cast<double> (json[key]);
}
} // namespace

// Steady sines of 0.5 and 0.25 read 20·log10(0.5), 20·log10(0.25) as peaks and
// 10·log10((0.5² + 0.25²) / 2) = -8.06 LUFS (a full-scale sine on both channels is 0 LUFS).
TEST (MeasureFile, ReadsTheKnownLevelsOfASteadyStereoSine)
{
    TempFile wav (".wav");
    juce::WavAudioFormat format;
    writeAudio (format, wav.file, makeSine ({ { 5.0, 0.5, 0.25 } }, 2));

    const auto json = measure (wav.file);
    EXPECT_NEAR (reading (json, "lufsI"), -8.06, 0.01);
    EXPECT_NEAR (reading (json, "lufsST"), -8.06, 0.01);
    EXPECT_NEAR (reading (json, "maxST"), -8.06, 0.01);
    EXPECT_NEAR (reading (json, "lra"), 0.0, 0.01);
    // Sample peaks are 20·log10(0.5) = -6.02 and 20·log10(0.25) = -12.04 dB. The true peaks get a
    // wider tolerance because they are estimated rather than read from the samples.
    EXPECT_NEAR (reading (json, "pkL"), -6.02, 0.01);
    EXPECT_NEAR (reading (json, "pkR"), -12.04, 0.01);
    EXPECT_NEAR (reading (json, "tpL"), -6.02, 0.05);
    EXPECT_NEAR (reading (json, "tpR"), -12.04, 0.05);
    EXPECT_NEAR (reading (json, "vuL"), 0.3530, 0.001);
    EXPECT_NEAR (reading (json, "vuR"), 0.1765, 0.001);
}

// After a 20 dB step down, the final readings are the quiet part's while maxST and the
// peaks keep the loud part's.
TEST (MeasureFile, KeepsTheLargestShortTermValueAndPeaksAcrossALevelStep)
{
    TempFile wav (".wav");
    juce::WavAudioFormat format;
    writeAudio (format, wav.file, makeSine ({ { 4.0, 0.5, 0.25 }, { 4.0, 0.05, 0.025 } }, 2));

    const auto json = measure (wav.file);
    // The quiet part is 0.05/0.5, which is 20 dB down, so lufsST is -8.06 - 20 = -28.06. Four
    // seconds is longer than the 3-second short-term window, so that window holds only quiet
    // audio.
    EXPECT_NEAR (reading (json, "maxST"), -8.06, 0.01);
    EXPECT_NEAR (reading (json, "lufsST"), -28.06, 0.01);
    EXPECT_NEAR (reading (json, "pkL"), -6.02, 0.01);
    EXPECT_NEAR (reading (json, "pkR"), -12.04, 0.01);
    // The VU readings scale by the same factor of ten: 0.3530 becomes 0.0353, and 0.1765 becomes
    // 0.01765.
    EXPECT_NEAR (reading (json, "vuL"), 0.0353, 0.0002);
    EXPECT_NEAR (reading (json, "vuR"), 0.01765, 0.0002);
}

// A mono file is measured on a mono bus: 3.01 LU below the same sine on both channels,
// and the right readings repeat the left ones.
TEST (MeasureFile, MeasuresAMonoFileAsAMonoBus)
{
    TempFile wav (".wav");
    juce::WavAudioFormat format;
    writeAudio (format, wav.file, makeSine ({ { 5.0, 0.5, 0.0 } }, 1));

    const auto json = measure (wav.file);
    // With (0.5² + 0²)/2 in the formula above, 10·log10(0.125) = -9.03.
    EXPECT_NEAR (reading (json, "lufsI"), -9.03, 0.01);
    for (const auto* side : { "pk", "tp", "vu" })
        EXPECT_EQ (reading (json, (juce::String (side) + "R").toRawUTF8()),
                   reading (json, (juce::String (side) + "L").toRawUTF8()))
            << side;
}

// The plug-in's bus is at most stereo: a wider file reads like its first two channels.
TEST (MeasureFile, MeasuresTheFirstTwoChannelsOfAWiderFile)
{
    const auto stereo = makeSine ({ { 4.0, 0.5, 0.25 } }, 2);
    juce::AudioBuffer<float> wide (3, stereo.getNumSamples());
    wide.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    wide.copyFrom (1, 0, stereo, 1, 0, stereo.getNumSamples());
    // The third channel is the left one scaled by 1.9, a loud channel that would change every
    // reading if it were measured.
    wide.copyFromWithRamp (2, 0, stereo.getReadPointer (0), stereo.getNumSamples(), 1.9f, 1.9f);

    juce::WavAudioFormat format;
    TempFile stereoFile (".wav"), wideFile (".wav");
    writeAudio (format, stereoFile.file, stereo);
    writeAudio (format, wideFile.file, wide);

    EXPECT_EQ (juce::JSON::toString (measure (wideFile.file)), juce::JSON::toString (measure (stereoFile.file)));
}

TEST (MeasureFile, ReadsWavAiffAndFlacAlike)
{
    const auto audio = makeSine ({ { 1.0, 0.5, 0.25 }, { 3.5, 0.05, 0.4 } }, 2);
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    const std::pair<juce::AudioFormat*, const char*> formats[] = {
        { &wavFormat, ".wav" }, { &aiffFormat, ".aiff" }, { &flacFormat, ".flac" }
    };

    juce::String wavOutput;
    // The WAV output is kept as the reference. All three formats store the same 24-bit samples, so
    // AIFF and FLAC must print exactly the same text.
    for (const auto& [format, extension] : formats)
    {
        TempFile file (extension);
        writeAudio (*format, file.file, audio);
        const auto run = runMeasureFile ({ file.file.getFullPathName() }, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (run.exitCode, 0u) << extension << ": " << run.output;
        if (wavOutput.isEmpty())
            wavOutput = run.output;
        EXPECT_EQ (run.output, wavOutput) << extension;
    }
}

TEST (MeasureFile, ReportsBadInputOnStandardErrorWithAFailingExit)
{
    TempFile notAudio (".wav");
    ASSERT_TRUE (notAudio.file.replaceWithText ("not a sound"));
    // This file is never written, so its path names no file.
    TempFile missing (".wav");

    const std::pair<const char*, juce::StringArray> cases[] = {
        { "missing file", { missing.file.getFullPathName() } },
        { "unreadable format", { notAudio.file.getFullPathName() } },
        { "no argument", {} },
    };
    for (const auto& [name, arguments] : cases)
    {
        // Each case runs twice because a run captures only one stream. Standard output must stay
        // empty with a failing exit, and standard error must say something.
        const auto quiet = runMeasureFile (arguments, juce::ChildProcess::wantStdOut);
        EXPECT_NE (quiet.exitCode, 0u) << name;
        EXPECT_TRUE (quiet.output.isEmpty()) << name << ": " << quiet.output;

        const auto errors = runMeasureFile (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_FALSE (errors.output.isEmpty()) << name;
    }
}

namespace
{
// Least significant byte first, as RIFF stores sizes: 0xfffffff0 is written as f0 ff ff ff.
void putLittleEndian32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char> ((value >> (8 * i)) & 0xff);
}
} // namespace

// A header that announces more audio than the file holds: only the frames that are really
// there are measured, exactly as a file holding just those would be, and standard error says so.
TEST (MeasureFile, MeasuresOnlyTheFramesATruncatedFileHolds)
{
    constexpr int bytesPerFrame = 6; // 24-bit stereo, as WAV and AIFF store it
    const auto audio = makeSine ({ { 0.3, 0.5, 0.25 }, { 0.3, 0.05, 0.4 } }, 2);
    const int framesWritten = audio.getNumSamples();

    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        const char* extension;
        // 100·6 + 1 = 601 bytes removes the last 100 frames plus one byte of the frame before
        // them. That leaves a partial frame that must not count, hence framesWritten - 101.
        int bytesCut;      // from the end of the file
        bool claimHuge;    // the WAV data chunk's size raised to nearly 4 GiB
        int framesHeld;    // -1: as many as the decoder finds, fewer than written
    };
    const Case cases[] = {
        { "WAV cut mid-frame", &wavFormat, ".wav", 100 * bytesPerFrame + 1, false, framesWritten - 101 },
        { "AIFF cut mid-frame", &aiffFormat, ".aiff", 100 * bytesPerFrame + 1, false, framesWritten - 101 },
        { "WAV claiming 4 GiB", &wavFormat, ".wav", 0, true, framesWritten },
        { "FLAC cut mid-frame", &flacFormat, ".flac", 20000, false, -1 },
    };

    for (const auto& c : cases)
    {
        TempFile damaged (c.extension);
        writeAudio (*c.format, damaged.file, audio);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (damaged.file.loadFileAsData (bytes));

        if (c.claimHuge)
        {
            // The first "data" in the file is taken as the data chunk's ID, and its 32-bit size
            // follows four bytes later.
            const auto dataChunk = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("data");
            ASSERT_NE (dataChunk, std::string_view::npos) << c.name;
            putLittleEndian32 (bytes, dataChunk + 4, 0xfffffff0u);
        }
        bytes.setSize (bytes.getSize() - static_cast<size_t> (c.bytesCut));
        ASSERT_TRUE (damaged.file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto warning = runMeasureFile ({ damaged.file.getFullPathName() }, juce::ChildProcess::wantStdErr).output;
        EXPECT_TRUE (warning.contains ("truncated")) << c.name << ": " << warning;
        // A FLAC cut has no exact expected count, so the number is read from the warning's "holds
        // N" text. It must be over half of the 28800 frames written and no more than all of them.
        const int framesHeld = c.framesHeld >= 0 ? c.framesHeld
                                                 : warning.fromFirstOccurrenceOf ("holds ", false, false).getIntValue();
        EXPECT_GT (framesHeld, framesWritten / 2) << c.name;
        EXPECT_LE (framesHeld, framesWritten) << c.name;
        // Skips the comparison when nothing was held, so no zero-length file is built.
        if (framesHeld <= 0)
            continue;

        // Rebuilds a file holding exactly the frames the damaged one keeps. The two outputs must
        // match as text, and the whole file must produce no warning.
        juce::AudioBuffer<float> held (2, framesHeld);
        for (int channel = 0; channel < 2; ++channel)
            held.copyFrom (channel, 0, audio, channel, 0, framesHeld);
        TempFile whole (c.extension);
        writeAudio (*c.format, whole.file, held);

        EXPECT_EQ (juce::JSON::toString (measure (damaged.file)), juce::JSON::toString (measure (whole.file))) << c.name;
        EXPECT_TRUE (runMeasureFile ({ whole.file.getFullPathName() }, juce::ChildProcess::wantStdErr).output.isEmpty())
            << c.name;
    }
}
