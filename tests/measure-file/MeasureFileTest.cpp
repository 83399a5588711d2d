#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opusfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;

struct Segment
{
    double seconds;
    double amplitudeL, amplitudeR;
};

// A 997 Hz sine through a sequence of levels, phase continuous; one channel when mono.
juce::AudioBuffer<float> makeSine (std::initializer_list<Segment> segments, int numChannels)
{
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
    explicit TempFile (const juce::String& extension) : temporary (extension), file (temporary.getFile()) {}

    juce::TemporaryFile temporary;
    juce::File file;
};

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 int bitsPerSample = 24, double sampleRate = rate)
{
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct Run
{
    juce::uint32 exitCode;
    juce::String output;
};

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
    EXPECT_NEAR (reading (json, "maxST"), -8.06, 0.01);
    EXPECT_NEAR (reading (json, "lufsST"), -28.06, 0.01);
    EXPECT_NEAR (reading (json, "pkL"), -6.02, 0.01);
    EXPECT_NEAR (reading (json, "pkR"), -12.04, 0.01);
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
    TempFile missing (".wav");

    // A Sun/NeXT file of 16-bit mono: libsndfile reads it, measure-file keeps to its own formats.
    TempFile otherFormat (".au");
    juce::MemoryOutputStream au;
    for (const int field : { 0x2e736e64, 24, 4, 3, 48000, 1, 0x10002000 })
        au.writeIntBigEndian (field);
    ASSERT_TRUE (otherFormat.file.replaceWithData (au.getData(), au.getDataSize()));

    const std::pair<const char*, juce::StringArray> cases[] = {
        { "missing file", { missing.file.getFullPathName() } },
        { "unreadable format", { notAudio.file.getFullPathName() } },
        { "format of another kind", { otherFormat.file.getFullPathName() } },
        { "no argument", {} },
    };
    for (const auto& [name, arguments] : cases)
    {
        const auto quiet = runMeasureFile (arguments, juce::ChildProcess::wantStdOut);
        EXPECT_NE (quiet.exitCode, 0u) << name;
        EXPECT_TRUE (quiet.output.isEmpty()) << name << ": " << quiet.output;

        const auto errors = runMeasureFile (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_FALSE (errors.output.isEmpty()) << name;
    }
}

namespace
{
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
            const auto dataChunk = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("data");
            ASSERT_NE (dataChunk, std::string_view::npos) << c.name;
            putLittleEndian32 (bytes, dataChunk + 4, 0xfffffff0u);
        }
        bytes.setSize (bytes.getSize() - static_cast<size_t> (c.bytesCut));
        ASSERT_TRUE (damaged.file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto warning = runMeasureFile ({ damaged.file.getFullPathName() }, juce::ChildProcess::wantStdErr).output;
        EXPECT_TRUE (warning.contains ("truncated")) << c.name << ": " << warning;
        const int framesHeld = c.framesHeld >= 0 ? c.framesHeld
                                                 : warning.fromFirstOccurrenceOf ("holds ", false, false).getIntValue();
        EXPECT_GT (framesHeld, framesWritten / 2) << c.name;
        EXPECT_LE (framesHeld, framesWritten) << c.name;
        if (framesHeld <= 0)
            continue;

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

namespace
{
// Files as a careless or hostile writer makes them, byte by byte: every size is given by hand.
std::string bytesOf (std::uint64_t value, int count, bool bigEndian)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char> ((value >> (8 * (bigEndian ? count - 1 - i : i))) & 0xff);
    return bytes;
}

std::string le (std::uint64_t value, int count) { return bytesOf (value, count, false); }
std::string be (std::uint64_t value, int count) { return bytesOf (value, count, true); }

// A chunk with the size it declares (its payload's unless given) and the pad byte after an odd payload.
std::string chunk (std::string_view id, const std::string& payload, bool bigEndian,
                   std::optional<std::uint32_t> declared = {}, bool padded = true)
{
    const auto size = declared.value_or (static_cast<std::uint32_t> (payload.size()));
    return std::string (id) + bytesOf (size, 4, bigEndian) + payload
           + (padded && payload.size() % 2 != 0 ? std::string (1, '\0') : std::string());
}

std::string riffChunk (std::string_view id, const std::string& payload, std::optional<std::uint32_t> declared = {},
                       bool padded = true)
{
    return chunk (id, payload, false, declared, padded);
}

std::string aiffChunk (std::string_view id, const std::string& payload) { return chunk (id, payload, true); }

std::string wav (const std::string& chunks) { return "RIFF" + le (4 + chunks.size(), 4) + "WAVE" + chunks; }

std::string aiff (std::string_view type, const std::string& chunks)
{
    return "FORM" + be (4 + chunks.size(), 4) + std::string (type) + chunks;
}

std::string fmtPayload (std::uint64_t tag, std::uint64_t channels, std::uint64_t sampleRate, std::uint64_t bits)
{
    const auto blockAlign = channels * ((bits + 7) / 8);
    return le (tag, 2) + le (channels, 2) + le (sampleRate, 4) + le (sampleRate * blockAlign, 4) + le (blockAlign, 2)
           + le (bits, 2);
}

// AIFF keeps its sample rate as an 80-bit extended float; whole rates suffice here.
std::string extended (std::uint64_t sampleRate)
{
    const int exponent = static_cast<int> (std::floor (std::log2 (static_cast<double> (sampleRate))));
    return be (static_cast<std::uint64_t> (16383 + exponent), 2) + be (sampleRate << (63 - exponent), 8);
}

std::string commPayload (std::uint64_t channels, std::uint32_t frames, std::uint64_t bits, std::uint64_t sampleRate,
                         std::string_view compression = {})
{
    return be (channels, 2) + be (frames, 4) + be (bits, 2) + extended (sampleRate)
           + (compression.empty() ? std::string() : std::string (compression) + std::string (2, '\0'));
}

std::string ssndPayload (const std::string& samples, std::uint32_t offset = 0)
{
    return be (offset, 4) + be (0, 4) + samples;
}

std::string pcm16 (const juce::AudioBuffer<float>& audio, bool bigEndian)
{
    std::string bytes;
    for (int frame = 0; frame < audio.getNumSamples(); ++frame)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            bytes += bytesOf (static_cast<std::uint16_t> (std::lround (audio.getSample (channel, frame) * 32767.0f)), 2,
                              bigEndian);
    return bytes;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block));
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// The audio as JUCE's writer makes a FLAC stream of it.
std::string flacOf (const juce::AudioBuffer<float>& audio)
{
    TempFile flac (".flac");
    juce::FlacAudioFormat format;
    writeAudio (format, flac.file, audio);
    const auto bytes = contentsOf (flac.file);
    EXPECT_EQ (bytes.substr (0, 4), "fLaC");
    return bytes;
}

// Where a FLAC stream's first frame starts: after "fLaC" and the metadata blocks, each with a
// header of one byte (the last block's has its top bit set) and a 24-bit length.
size_t firstFlacFrame (const std::string& bytes)
{
    size_t at = 4;
    for (bool last = false; ! last; )
    {
        last = (static_cast<unsigned char> (bytes[at]) & 0x80) != 0;
        at += 4 + ((static_cast<size_t> (static_cast<unsigned char> (bytes[at + 1])) << 16)
                   | (static_cast<size_t> (static_cast<unsigned char> (bytes[at + 2])) << 8)
                   | static_cast<unsigned char> (bytes[at + 3]));
    }
    return at;
}

// A stereo stream's header before the frames of a mono stream of the same length.
std::string flacOfMonoFramesUnderStereoHeader (const juce::AudioBuffer<float>& stereo)
{
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    const auto header = flacOf (stereo), frames = flacOf (mono);
    return header.substr (0, firstFlacFrame (header)) + frames.substr (firstFlacFrame (frames));
}

// A FLAC stream whose STREAMINFO announces the given number of frames; 0 for a length not known.
std::string withFlacLength (std::string bytes, std::uint64_t frames)
{
    // The STREAMINFO block comes first: its 36-bit frame count lies in bytes 21 to 25.
    bytes[21] = static_cast<char> ((bytes[21] & 0xf0) | static_cast<char> (frames >> 32));
    return bytes.replace (22, 4, be (frames & 0xffffffff, 4));
}

// A FLAC stream of the audio whose STREAMINFO announces only the given number of frames.
std::string flacAnnouncing (const juce::AudioBuffer<float>& audio, std::uint64_t frames)
{
    return withFlacLength (flacOf (audio), frames);
}

// A FLAC stream whose STREAMINFO gives another sample rate: its 20 bits begin at byte 18.
std::string withFlacStreamInfoRate (std::string bytes, std::uint32_t sampleRate)
{
    bytes[18] = static_cast<char> (sampleRate >> 12);
    bytes[19] = static_cast<char> (sampleRate >> 4);
    bytes[20] = static_cast<char> ((bytes[20] & 0x0f) | static_cast<char> ((sampleRate & 0xf) << 4));
    return bytes;
}

// A FLAC frame as libFLAC finds it: where it lies in the stream's bytes, and its audio.
struct FlacFrame
{
    size_t start, end;
    int firstSample, blockSize;
};

std::vector<FlacFrame> flacFramesOf (const std::string& bytes)
{
    TempFile flac (".flac");
    writeBytes (flac.file, bytes);
    struct Found
    {
        std::vector<FlacFrame> frames;
        size_t start;
    } found { {}, firstFlacFrame (bytes) };

    const auto write = [] (const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame, const FLAC__int32* const*,
                           void* data)
    {
        auto& f = *static_cast<Found*> (data);
        FLAC__uint64 end = 0;
        EXPECT_TRUE (FLAC__stream_decoder_get_decode_position (decoder, &end));
        f.frames.push_back ({ f.start, static_cast<size_t> (end), static_cast<int> (frame->header.number.sample_number),
                              static_cast<int> (frame->header.blocksize) });
        f.start = static_cast<size_t> (end);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) { ADD_FAILURE(); };

    auto* decoder = FLAC__stream_decoder_new();
    const auto path = flac.file.getFullPathName();
    EXPECT_EQ (FLAC__stream_decoder_init_file (decoder, path.toRawUTF8(), write, nullptr, error, &found),
               FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE (FLAC__stream_decoder_process_until_end_of_stream (decoder));
    FLAC__stream_decoder_delete (decoder);
    return found.frames;
}

// The audio with some of its frames silenced.
juce::AudioBuffer<float> withSilence (juce::AudioBuffer<float> audio, int start, int length)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        audio.clear (channel, start, length);
    return audio;
}

// The audio as a 32-bit float WAV file, which holds every sample a decoder gives exactly.
std::string floatWavOf (const juce::AudioBuffer<float>& audio)
{
    TempFile wavFile (".wav");
    juce::WavAudioFormat format;
    writeAudio (format, wavFile.file, audio, 32);
    return contentsOf (wavFile.file);
}

// Applies a change to every page of an Ogg stream, or to its last alone, and mends their checksums.
std::string withOggPages (std::string bytes, bool lastPageOnly,
                          const std::function<void (unsigned char* header)>& change)
{
    std::vector<std::pair<size_t, size_t>> pages; // where each begins, and its header's length
    for (size_t at = 0; at + 27 <= bytes.size();)
    {
        EXPECT_EQ (bytes.substr (at, 4), "OggS");
        const auto* header = reinterpret_cast<const unsigned char*> (bytes.data() + at);
        const size_t headerLength = 27u + header[26];
        size_t bodyLength = 0;
        for (size_t segment = 27; segment < headerLength; ++segment)
            bodyLength += header[segment];
        pages.emplace_back (at, headerLength);
        at += headerLength + bodyLength;
    }

    for (size_t i = lastPageOnly ? pages.size() - 1 : 0; i < pages.size(); ++i)
    {
        auto* header = reinterpret_cast<unsigned char*> (bytes.data() + pages[i].first);
        change (header);
        const auto bodyStart = pages[i].first + pages[i].second;
        const auto bodyEnd = i + 1 < pages.size() ? pages[i + 1].first : bytes.size();
        ogg_page page { header, static_cast<long> (pages[i].second),
                        reinterpret_cast<unsigned char*> (bytes.data() + bodyStart),
                        static_cast<long> (bodyEnd - bodyStart) };
        ogg_page_checksum_set (&page);
    }
    return bytes;
}

// The audio as JUCE's writer makes an Ogg Vorbis stream of it, with the given serial number, so
// that streams joined into a chain tell apart.
std::string vorbisOf (const juce::AudioBuffer<float>& audio, std::uint32_t serial, double sampleRate = rate)
{
    TempFile ogg (".ogg");
    juce::OggVorbisAudioFormat format;
    writeAudio (format, ogg.file, audio, 24, sampleRate);
    return withOggPages (contentsOf (ogg.file), false,
                         [serial] (unsigned char* header) { std::memcpy (header + 14, le (serial, 4).data(), 4); });
}

// The audio that libvorbisfile decodes from an Ogg Vorbis stream, through JUCE's reader.
juce::AudioBuffer<float> decodedVorbis (const std::string& bytes)
{
    juce::OggVorbisAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), true));
    EXPECT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}

// The audio as ffmpeg's libopus encoder makes an Ogg Opus stream of it, with the given serial number.
std::string opusOf (const juce::AudioBuffer<float>& audio, std::uint32_t serial)
{
    TempFile wavFile (".wav"), opusFile (".opus");
    juce::WavAudioFormat format;
    writeAudio (format, wavFile.file, audio);
    juce::ChildProcess ffmpeg;
    EXPECT_TRUE (ffmpeg.start ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wavFile.file.getFullPathName(),
                                 "-c:a", "libopus", "-fflags", "+bitexact", "-serial_offset", juce::String (serial),
                                 opusFile.file.getFullPathName() },
                               juce::ChildProcess::wantStdErr));
    EXPECT_EQ (ffmpeg.readAllProcessOutput(), "");
    return contentsOf (opusFile.file);
}

// The audio that libopusfile decodes from an Ogg Opus stream, at 48 kHz.
juce::AudioBuffer<float> decodedOpus (const std::string& bytes)
{
    int error = 0;
    std::unique_ptr<OggOpusFile, decltype (&op_free)> opus (
        op_open_memory (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(), &error), &op_free);
    EXPECT_NE (opus, nullptr) << error;
    const auto channels = op_channel_count (opus.get(), -1);
    juce::AudioBuffer<float> audio (channels, 0);
    std::vector<float> interleaved (static_cast<size_t> (5760 * channels));
    const auto size = static_cast<int> (interleaved.size());
    for (int frames; (frames = op_read_float (opus.get(), interleaved.data(), size, nullptr)) > 0;)
    {
        const auto at = audio.getNumSamples();
        audio.setSize (channels, at + frames, true);
        for (int frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                audio.setSample (channel, at + frame, interleaved[static_cast<size_t> (frame * channels + channel)]);
    }
    return audio;
}

// One stream's audio after another's.
juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second)
{
    juce::AudioBuffer<float> audio (first.getNumChannels(), first.getNumSamples() + second.getNumSamples());
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        audio.copyFrom (channel, 0, first, channel, 0, first.getNumSamples());
        audio.copyFrom (channel, first.getNumSamples(), second, channel, 0, second.getNumSamples());
    }
    return audio;
}

struct ChildRun
{
    bool endedInTime = false;
    int status = 0;
    std::string out, err;
    long peakKiB = 0;
};

// How a run differs from measuring one file by its full path with standard output captured.
struct Launch
{
    std::vector<std::string> environment; // added to measure-file's own, ahead of it
    std::string workingDirectory;
    std::string argument;       // instead of the file's full path
    std::string standardOutput; // a file to write it to instead
};

// measure-file on one file in a child of its own, killed if it takes over 10 s, with its address
// space limited to 1 GiB: a reader that allocates what a header claims fails here instead of
// taking the machine's memory.
ChildRun runMeasureFileAlone (const juce::File& file, const Launch& launch = {})
{
    TempFile out (".out"), err (".err");
    const auto argument = launch.argument.empty() ? file.getFullPathName().toStdString() : launch.argument;
    const auto outPath =
        launch.standardOutput.empty() ? out.file.getFullPathName().toStdString() : launch.standardOutput;
    const auto errPath = err.file.getFullPathName().toStdString();

    auto environment = launch.environment;
    for (auto** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back (*variable);
    std::vector<char*> variables;
    for (auto& variable : environment)
        variables.push_back (variable.data());
    variables.push_back (nullptr);

    const pid_t child = fork();
    if (child == 0)
    {
        const rlimit addressSpace { 1ul << 30, 1ul << 30 };
        setrlimit (RLIMIT_AS, &addressSpace);
        dup2 (open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2 (open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        if (! launch.workingDirectory.empty() && chdir (launch.workingDirectory.c_str()) != 0)
            _exit (126);
        execle (MEASURE_FILE_PATH, MEASURE_FILE_PATH, argument.c_str(), static_cast<char*> (nullptr), variables.data());
        _exit (127);
    }

    ChildRun run;
    EXPECT_GT (child, 0);
    rusage usage {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! (run.endedInTime = wait4 (child, &run.status, WNOHANG, &usage) == child))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (child, SIGKILL);
            wait4 (child, &run.status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    run.peakKiB = usage.ru_maxrss;
    run.out = out.file.loadFileAsString().toStdString();
    run.err = err.file.loadFileAsString().toStdString();
    return run;
}

// A run that ended by itself, not by a signal, within the memory bound.
void expectOrderlyEnd (const ChildRun& run, long memoryBoundKiB, const char* fault)
{
    ASSERT_TRUE (run.endedInTime) << fault;
    ASSERT_TRUE (WIFEXITED (run.status)) << fault << ": ended by signal " << WTERMSIG (run.status);
    EXPECT_LE (run.peakKiB, memoryBoundKiB) << fault;
}

// ffmpeg's integrated loudness of a file: the last value its ebur128 filter publishes.
double ffmpegIntegratedLoudness (const juce::File& file)
{
    juce::ChildProcess ffmpeg;
    EXPECT_TRUE (ffmpeg.start ({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.getFullPathName(), "-af",
                                 "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=/dev/stdout", "-f",
                                 "null", "-" },
                               juce::ChildProcess::wantStdOut));
    const auto output = ffmpeg.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("lavfi.r128.I=")) << output;
    return output.fromLastOccurrenceOf ("lavfi.r128.I=", false, false).getDoubleValue();
}

// A damaged file that measure-file must refuse, how to make it, and a part of the reason given.
struct RefusedFile
{
    const char* fault;
    const char* extension;
    std::function<void (const juce::File&)> make;
    const char* reason;
    // The reads of this stretch of the file fail, as on a failing disk: its start and end as
    // parts of the file's length.
    std::optional<std::pair<double, double>> badStretch = {};
};

// A damaged file that measure-file must measure as a sound file of the audio it really holds.
struct MeasuredFile
{
    const char* fault;
    const char* extension;
    std::string bytes;
    std::optional<std::string> sound; // without it, the audio that ffmpeg reads from the file itself
    const char* warning;              // a part of the warning on standard error; none: it stays empty
};

std::function<void (const juce::File&)> writes (std::string bytes)
{
    return [bytes = std::move (bytes)] (const juce::File& file) { writeBytes (file, bytes); };
}
} // namespace

// Every damaged file is either measured on the audio it really holds, exactly as a sound file of
// that audio (where the damage leaves one to compare with) and within 0.05 LU of ffmpeg on it, or
// refused with an error that names it and a failing exit, and without another word: no
// crash, no hang, no garbage, no audio left out without a word, and at most 8 MiB more memory
// than measuring a small sound file.
TEST (MeasureFile, ReadsWhatADamagedFileHoldsOrRefusesItClearly)
{
    // The channels trade levels halfway: the loudness stays, so gating blocks cut anywhere agree,
    // while the right channel's peak and needle tell whether the second half was read.
    const auto audio = makeSine ({ { 0.5, 0.5, 0.25 }, { 0.5, 0.25, 0.5 } }, 2);
    const auto frames = static_cast<std::uint32_t> (audio.getNumSamples());
    const auto le16 = pcm16 (audio, false), be16 = pcm16 (audio, true);
    const auto fmt16 = riffChunk ("fmt ", fmtPayload (1, 2, 48000, 16));
    const auto data16 = riffChunk ("data", le16);
    const auto comm16 = aiffChunk ("COMM", commPayload (2, frames, 16, 48000));
    const auto ssnd16 = aiffChunk ("SSND", ssndPayload (be16));
    const auto soundWav = wav (fmt16 + data16);
    const auto fmt8 = riffChunk ("fmt ", fmtPayload (1, 1, 48000, 8));
    // A steady mono sine as unsigned 8-bit samples: one channel cannot trade levels.
    const auto mono = makeSine ({ { 1.0, 0.5, 0.0 } }, 1);
    std::string u8;
    for (int frame = 0; frame < mono.getNumSamples(); ++frame)
        u8 += static_cast<char> (128 + std::lround (mono.getSample (0, frame) * 127.0f));
    const auto soundAiff = aiff ("AIFF", comm16 + ssnd16);
    const auto bext = std::string (602, '\0');
    const auto floatGuid = le (3, 4) + le (0, 2) + le (0x10, 2) + std::string ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
    // A cate chunk: four bytes, then a tag (an upper-case letter and two lower-case ones) every 50.
    std::string appleTags (4, '\0');
    while (appleTags.size() < 200000)
        appleTags += "Abc" + std::string (47, 'x');
    constexpr std::uint32_t sparseAudioBytes = 256u << 20;
    const auto aiffAtRate = [&] (const std::string& extendedRate)
    {
        return aiff ("AIFF",
                     aiffChunk ("COMM", commPayload (2, frames, 16, 48000).substr (0, 8) + extendedRate) + ssnd16);
    };
    const auto unfinishedWav = [&] (std::uint32_t riffSize)
    { return "RIFF" + le (riffSize, 4) + "WAVE" + fmt16 + "data" + le (0, 4) + le16; };

    // A quiet part and a part 20 dB louder, in one stream or as the streams of a chain: a reading
    // of the quiet part alone lies far below one of the whole.
    const auto quiet = makeSine ({ { 1.0, 0.05, 0.025 } }, 2), loud = makeSine ({ { 1.0, 0.5, 0.25 } }, 2);
    const auto quietThenLoud = makeSine ({ { 1.0, 0.05, 0.025 }, { 2.0, 0.5, 0.25 } }, 2);
    // Long enough that neither libsndfile nor the Ogg decoders read the middle of the file as they open it.
    const auto longer = makeSine ({ { 10.0, 0.5, 0.25 } }, 2);
    const auto quietVorbis = vorbisOf (quiet, 1), loudVorbis = vorbisOf (loud, 2);
    const auto quietOpus = opusOf (quiet, 1), loudOpus = opusOf (loud, 2);
    const auto vorbisEndingAt = [&] (std::uint64_t granule)
    {
        return withOggPages (vorbisOf (quietThenLoud, 1), true,
                             [granule] (unsigned char* header) { std::memcpy (header + 6, le (granule, 8).data(), 8); });
    };

    const auto flac = flacOf (audio);
    auto flacGarbage = withFlacLength (flac, 0);
    juce::Random garbage (21);
    for (auto i = firstFlacFrame (flacGarbage); i < flacGarbage.size(); ++i)
        flacGarbage[i] = static_cast<char> (garbage.nextInt (256));
    // A subframe header in the middle of the stream, after its frame's 6-byte header, whose
    // wasted-bits flag is set and whose count of them runs on past any sample size: libFLAC
    // 1.4.2 stops there.
    auto flacWastedBits = flac;
    const auto subframe = flacFramesOf (flac)[5].start + 6;
    flacWastedBits[subframe] = static_cast<char> (flacWastedBits[subframe] | 1);
    flacWastedBits.replace (subframe + 1, 5, std::string (4, '\0') + "\x80");
    auto flacSignature = flac;
    flacSignature[26] = static_cast<char> (flacSignature[26] ^ 0xff); // the first byte of the STREAMINFO's MD5

    const auto unreadable = "not a readable audio file"; // libsndfile's own refusal
    const auto middle = std::pair (0.5, 0.625);
    const RefusedFile refused[] = {
        { "SSND before a COMM of one 4-bit channel", ".aiff",
          writes (aiff ("AIFF", aiffChunk ("SSND", ssndPayload (std::string (16, '\x35')))
                                    + aiffChunk ("COMM", commPayload (1, 32, 4, 44100)))),
          unreadable },
        { "16-bit samples under WAV's float tag", ".wav",
          writes (wav (riffChunk ("fmt ", fmtPayload (3, 2, 48000, 16)) + data16)), unreadable },
        { "24-bit samples under the extensible float GUID", ".wav",
          writes (wav (riffChunk ("fmt ", fmtPayload (0xfffe, 2, 48000, 24) + le (22, 2) + le (24, 2) + le (3, 4) + floatGuid)
                       + data16)),
          unreadable },
        { "16-bit samples under AIFF-C's fl32", ".aiff",
          writes (aiff ("AIFC", aiffChunk ("FVER", be (0xa2805140, 4))
                                    + aiffChunk ("COMM", commPayload (2, frames, 16, 48000, "fl32")) + ssnd16)),
          "16-bit samples a 32-bit float encoding" },
        { "4-bit AIFF samples", ".aiff",
          writes (aiff ("AIFF", aiffChunk ("COMM", commPayload (2, frames, 4, 48000))
                                    + aiffChunk ("SSND", ssndPayload (std::string (frames * 2, '\x70'))))),
          unreadable },
        { "a fmt chunk without its sample size", ".wav",
          writes (wav (riffChunk ("fmt ", fmtPayload (1, 2, 48000, 16).substr (0, 14)) + data16)), unreadable },
        { "a negative SSND offset", ".aiff",
          writes (aiff ("AIFF", comm16 + aiffChunk ("SSND", ssndPayload (be16, static_cast<std::uint32_t> (-64))))),
          "holds none of the" },
        { "a second fmt chunk of 8 kHz 8-bit mono", ".wav",
          writes (wav (fmt16 + riffChunk ("fmt ", fmtPayload (1, 1, 8000, 8)) + data16)), unreadable },
        { "the fmt chunk after the data", ".wav", writes (wav (data16 + fmt16)), unreadable },
        { "an odd-sized chunk without its pad byte", ".wav",
          writes (wav (fmt16 + riffChunk ("junk", "abc", {}, false) + data16)), unreadable },
        { "a bext chunk whose size reaches past the data", ".wav",
          writes (wav (fmt16 + riffChunk ("bext", bext, 602 + 100000) + data16)), unreadable },
        { "a sample rate of 3000 Hz", ".wav", writes (wav (riffChunk ("fmt ", fmtPayload (1, 2, 3000, 16)) + data16)),
          "too low for the K-weighting" },
        { "a bext chunk claiming 4 GiB", ".wav", writes (wav (fmt16 + riffChunk ("bext", bext, 0xfffffff0) + data16)),
          unreadable },
        { "a LIST/adtl labl chunk shorter than its header, before 256 MiB of audio", ".wav",
          [&] (const juce::File& file)
          {
              const auto labl = riffChunk ("LIST", "adtl" + riffChunk ("labl", std::string (2, '\0')));
              const auto header = "RIFF" + le (4 + fmt16.size() + labl.size() + 8 + sparseAudioBytes, 4) + "WAVE" + fmt16
                                  + labl + "data" + le (sparseAudioBytes, 4);
              writeBytes (file, header);
              std::filesystem::resize_file (file.getFullPathName().toStdString(), header.size() + sparseAudioBytes);
          },
          unreadable },
        { "mono FLAC frames under a stereo STREAMINFO", ".flac", writes (flacOfMonoFramesUnderStereoHeader (audio)),
          "holds none of the" },
        { "a FIFO", ".wav",
          [] (const juce::File& file) { ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
          "not a regular file" },
        { "two COMM chunks", ".aiff",
          writes (aiff ("AIFF", comm16 + aiffChunk ("COMM", commPayload (1, frames * 2, 16, 48000)) + ssnd16)),
          "its header holds 2 COMM chunks" },
        { "a WAV whose header cannot be read", ".wav", writes (soundWav), "Input/output error", std::pair (0.0, 0.01) },
        { "a WAV with a stretch that cannot be read", ".wav", writes (soundWav), "Input/output error", middle },
        { "a FLAC stream with a stretch that cannot be read", ".flac", writes (flac), "Input/output error", middle },
        { "a FLAC stream of unknown length with a stretch that cannot be read", ".flac",
          writes (withFlacLength (flac, 0)), "Input/output error", middle },
        { "an Ogg Vorbis stream with a stretch that cannot be read", ".ogg", writes (vorbisOf (longer, 1)),
          "Input/output error", middle },
        { "an Ogg Opus stream with a stretch that cannot be read", ".opus", writes (opusOf (longer, 1)),
          "Input/output error", middle },
        { "a FLAC stream of unknown length of frames all garbage", ".flac", writes (flacGarbage), "holds no audio" },
        { "a FLAC subframe with more wasted bits than its samples have", ".flac", writes (flacWastedBits),
          "libFLAC cannot decode it past frame" },
        { "mono FLAC frames under a stereo STREAMINFO of unknown length", ".flac",
          writes (withFlacLength (flacOfMonoFramesUnderStereoHeader (audio), 0)), "holds no audio" },
        { "a WAV cut inside its data chunk's size", ".wav", writes (soundWav.substr (0, 43)), "holds no audio" },
        { "a chain of Vorbis streams at 48 kHz, then at 44.1 kHz", ".ogg",
          writes (quietVorbis + vorbisOf (loud, 2, 44100.0)), "the streams of its chain differ" },
        { "a chain of Opus streams of two channels, then one", ".opus",
          writes (quietOpus + opusOf (makeSine ({ { 1.0, 0.5, 0.0 } }, 1), 2)), "the streams of its chain differ" },
        { "an AIFF sample rate that is not a number", ".aiff",
          writes (aiffAtRate (be (0x7fff, 2) + be (0xc000000000000000, 8))), "above the highest" },
        { "an infinite AIFF sample rate", ".aiff", writes (aiffAtRate (be (0x7fff, 2) + be (0x8000000000000000, 8))),
          "above the highest" },
        { "an AIFF sample rate of 2 GHz", ".aiff", writes (aiffAtRate (extended (2000000000))), "above the highest" },
        { "a WAV sample rate of 2^31 - 1 Hz", ".wav",
          writes (wav (riffChunk ("fmt ", fmtPayload (1, 2, 0x7fffffff, 16)) + data16)), "above the highest" },
    };

    const MeasuredFile measured[] = {
        { "12-bit samples in 16-bit words", ".wav", wav (riffChunk ("fmt ", fmtPayload (1, 2, 48000, 12)) + data16),
          soundWav, nullptr },
        { "a COMM chunk announcing 2^32 - 1 frames", ".aiff",
          aiff ("AIFF", aiffChunk ("COMM", commPayload (2, 0xffffffff, 16, 48000)) + ssnd16), soundAiff, "truncated" },
        { "an RF64 data size whose bytes overflow", ".wav",
          "RF64" + le (0xffffffff, 4) + "WAVE"
              + riffChunk ("ds64", le (0, 8) + le (0x7fffffffffffffff, 8) + le (frames, 8) + le (0, 4)) + fmt16
              + riffChunk ("data", le16, 0xffffffff),
          soundWav, "truncated" },
        { "an AIFF cate chunk of 200 KB of tags", ".aiff", aiff ("AIFF", comm16 + aiffChunk ("cate", appleTags) + ssnd16),
          soundAiff, nullptr },
        { "a FLAC STREAMINFO announcing a quarter of its frames", ".flac", flacAnnouncing (audio, frames / 4),
          flacAnnouncing (audio, frames), nullptr },
        { "an RF64 data size of 2^63 bytes of 8-bit mono", ".wav",
          "RF64" + le (0xffffffff, 4) + "WAVE"
              + riffChunk ("ds64", le (0, 8) + le (1ull << 63, 8) + le (frames, 8) + le (0, 4)) + fmt8
              + riffChunk ("data", u8, 0xffffffff),
          wav (fmt8 + riffChunk ("data", u8)), "truncated: its header announces 9223372036854775808 frames" },
        { "a WAV data size of 0 under a RIFF size of 36, as a recorder leaves it until it finishes", ".wav",
          unfinishedWav (36), soundWav, "is unfinished: its header announces 0 frames" },
        { "a WAV data size of 0 under a RIFF size of 2^32 - 1", ".wav", unfinishedWav (0xffffffff), soundWav,
          "is unfinished: its header announces 0 frames" },
        { "a chain of a quiet Vorbis stream and a loud one", ".ogg", quietVorbis + loudVorbis,
          floatWavOf (joined (decodedVorbis (quietVorbis), decodedVorbis (loudVorbis))), nullptr },
        { "a chain of a quiet Opus stream and a loud one", ".opus", quietOpus + loudOpus,
          floatWavOf (joined (decodedOpus (quietOpus), decodedOpus (loudOpus))), nullptr },
        { "an Ogg Vorbis stream whose last page claims a third of its length", ".ogg",
          vorbisEndingAt (static_cast<std::uint64_t> (quietThenLoud.getNumSamples() / 3)), std::nullopt, nullptr },
        { "an Ogg Vorbis stream whose last page claims no length", ".ogg", vorbisEndingAt (0), std::nullopt, nullptr },
        { "a FLAC STREAMINFO rate of 113536 Hz, one bit away from its frames' 48000 Hz", ".flac",
          withFlacStreamInfoRate (flac, 48000 | 65536), flac, "a sample rate of 113536 Hz and its frames 48000 Hz" },
        { "a FLAC stream whose STREAMINFO's MD5 signature is not its audio's", ".flac", flacSignature, flac,
          "does not match the MD5 signature" },
    };

    TempFile small (".wav");
    writeBytes (small.file, soundWav);
    const auto memoryBoundKiB = runMeasureFileAlone (small.file).peakKiB + 8 * 1024;

    for (const auto& c : refused)
    {
        TempFile damaged (c.extension);
        c.make (damaged.file);
        const auto path = damaged.file.getFullPathName().toStdString();
        Launch launch;
        if (const auto stretch = c.badStretch)
        {
            const auto size = static_cast<double> (damaged.file.getSize());
            const auto byteAt = [size] (double part) { return std::to_string (std::llround (part * size)); };
            launch.environment = { std::string ("LD_PRELOAD=") + FAILING_READS_LIBRARY, "FAILING_READS_FILE=" + path,
                                   "FAILING_READS_FROM=" + byteAt (stretch->first),
                                   "FAILING_READS_TO=" + byteAt (stretch->second) };
        }
        const auto run = runMeasureFileAlone (damaged.file, launch);
        expectOrderlyEnd (run, memoryBoundKiB, c.fault);

        EXPECT_NE (WEXITSTATUS (run.status), 0) << c.fault << ": " << run.out;
        EXPECT_EQ (run.out, "") << c.fault;
        const auto named = run.err.find (path + ": ");
        EXPECT_NE (named, std::string::npos) << c.fault << ": " << run.err;
        EXPECT_NE (run.err.find (c.reason, named), std::string::npos) << c.fault << ": " << run.err;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1)
            << c.fault << ": nothing but the refusal: " << run.err;
    }

    for (const auto& c : measured)
    {
        TempFile damaged (c.extension), sound (c.extension);
        writeBytes (damaged.file, c.bytes);
        writeBytes (sound.file, c.sound.value_or (c.bytes));
        const auto run = runMeasureFileAlone (damaged.file);
        expectOrderlyEnd (run, memoryBoundKiB, c.fault);

        EXPECT_EQ (WEXITSTATUS (run.status), 0) << c.fault << ": " << run.err;
        if (c.sound)
        {
            EXPECT_EQ (run.out, runMeasureFileAlone (sound.file).out) << c.fault;
        }
        if (c.warning != nullptr)
        {
            EXPECT_NE (run.err.find (c.warning), std::string::npos) << c.fault << ": " << run.err;
        }
        else
        {
            EXPECT_EQ (run.err, "") << c.fault;
        }
        EXPECT_NEAR (reading (juce::JSON::parse (run.out), "lufsI"), ffmpegIntegratedLoudness (sound.file), 0.05)
            << c.fault;
    }
}

// Ogg Vorbis and Opus files are measured as ffmpeg reads them, each through its own decoder.
TEST (MeasureFile, MeasuresOggVorbisAndOpusFilesAsFfmpegDoes)
{
    const auto audio = makeSine ({ { 1.0, 0.05, 0.025 }, { 2.0, 0.5, 0.25 } }, 2);
    const std::pair<const char*, std::string> files[] = { { ".ogg", vorbisOf (audio, 1) },
                                                          { ".opus", opusOf (audio, 1) } };
    for (const auto& [extension, bytes] : files)
    {
        TempFile ogg (extension);
        writeBytes (ogg.file, bytes);
        EXPECT_NEAR (reading (measure (ogg.file), "lufsI"), ffmpegIntegratedLoudness (ogg.file), 0.05) << extension;
    }
}

// A file whose length is no multiple of the meter's 512-frame blocks: its last, shorter block is
// measured too, and here holds its highest peak.
TEST (MeasureFile, MeasuresTheLastShorterBlock)
{
    TempFile wav (".wav");
    juce::WavAudioFormat format;
    const auto audio = makeSine ({ { 1.0, 0.25, 0.25 }, { 0.002, 0.9, 0.9 } }, 2);
    ASSERT_NE (audio.getNumSamples() % 512, 0);
    writeAudio (format, wav.file, audio);

    const auto peak = audio.getMagnitude (0, 0, audio.getNumSamples());
    EXPECT_NEAR (reading (measure (wav.file), "pkL"), 20.0 * std::log10 (peak), 0.01);
}

// Frames of a FLAC stream damaged, missing or out of order: libFLAC measures silence at the gaps
// (and libFLAC 1.4.2 silences the frame after a gap too), goes on to measure the rest, and
// standard error says so, counting the frames of silence. A frame of silence for every frame
// counted reads exactly as the file does.
TEST (MeasureFile, MeasuresAFlacStreamPastDamagedFramesAndSaysSo)
{
    // Loud, then 6 dB quieter, both within the gates: a reading that stopped at the damage, a
    // quarter in, would miss the quieter part, and any frame silenced or not shows in the loudness.
    const auto audio = makeSine ({ { 2.0, 0.5, 0.25 }, { 3.0, 0.25, 0.125 } }, 2);
    const auto clean = flacOf (audio);
    const auto frames = flacFramesOf (clean);
    const auto& hit = frames[frames.size() / 4];
    const auto& next = frames[frames.size() / 4 + 1];
    const auto bytesOf = [&] (const FlacFrame& frame) { return clean.substr (frame.start, frame.end - frame.start); };

    struct Case
    {
        const char* fault;
        std::string bytes;
        const char* says;
        bool silenceOnly; // the frames in order, some of them silenced
    };
    auto checksumFails = clean;
    checksumFails[(hit.start + hit.end) / 2] ^= 0x5a;
    const Case cases[] = {
        { "a frame whose checksum fails", checksumFails, "frames at gaps in its stream are measured as silence", true },
        { "a frame left out", clean.substr (0, hit.start) + clean.substr (hit.end),
          "frames at gaps in its stream are measured as silence", true },
        { "two frames swapped", clean.substr (0, hit.start) + bytesOf (next) + bytesOf (hit) + clean.substr (next.end),
          "came out of order", false },
    };

    for (const auto& c : cases)
    {
        TempFile damaged (".flac");
        writeBytes (damaged.file, c.bytes);
        const auto run = runMeasureFileAlone (damaged.file);
        EXPECT_EQ (WEXITSTATUS (run.status), 0) << c.fault;
        const auto warning = run.err;
        const auto damage = warning.find (damaged.file.getFullPathName().toStdString() + " is damaged: ");
        EXPECT_NE (damage, std::string::npos) << c.fault << ": " << warning;
        const auto said = warning.find (c.says, damage);
        EXPECT_NE (said, std::string::npos) << c.fault << ": " << warning;
        if (said == std::string::npos || ! c.silenceOnly)
            continue;

        // The count before what it says.
        const auto countStart = warning.rfind (' ', said - 2) + 1;
        const auto silenced = std::stoi (warning.substr (countStart, said - 1 - countStart));
        TempFile silencedFile (".flac");
        writeBytes (silencedFile.file, flacOf (withSilence (audio, hit.firstSample, silenced)));
        EXPECT_EQ (run.out, runMeasureFileAlone (silencedFile.file).out) << c.fault;
    }
}

// A reading that cannot be written is a failure, not a reading.
TEST (MeasureFile, FailsWhenItsReadingCannotBeWritten)
{
    TempFile wav (".wav");
    juce::WavAudioFormat format;
    writeAudio (format, wav.file, makeSine ({ { 1.0, 0.5, 0.25 } }, 2));

    Launch toFullDevice;
    toFullDevice.standardOutput = "/dev/full";
    const auto run = runMeasureFileAlone (wav.file, toFullDevice);
    ASSERT_TRUE (WIFEXITED (run.status));
    EXPECT_EQ (WEXITSTATUS (run.status), 1);
    const auto refusal = wav.file.getFullPathName() + ": its reading cannot be written: No space left on device";
    EXPECT_NE (run.err.find (refusal.toStdString()), std::string::npos) << run.err;
}

// A path that begins with "~", quoted in the shell so that it stands as it is, names a folder "~"
// in the current directory, not the home folder.
TEST (MeasureFile, TakesAPathThatBeginsWithATildeAsItStands)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("measure-file", "");
    const auto removeFolder = juce::ScopeGuard { [&] { folder.deleteRecursively(); } };
    // JUCE's File would take "~" for the home folder too: the paths are whole.
    const juce::File tilde (folder.getFullPathName() + "/~/a.wav"), home (folder.getFullPathName() + "/home/a.wav");
    ASSERT_TRUE (tilde.getParentDirectory().createDirectory());
    ASSERT_TRUE (home.getParentDirectory().createDirectory());

    juce::WavAudioFormat format;
    writeAudio (format, tilde, makeSine ({ { 1.0, 0.5, 0.25 } }, 2));
    writeAudio (format, home, makeSine ({ { 1.0, 0.05, 0.05 } }, 2));

    Launch fromFolder;
    fromFolder.workingDirectory = folder.getFullPathName().toStdString();
    fromFolder.argument = "~/a.wav";
    fromFolder.environment = { "HOME=" + home.getParentDirectory().getFullPathName().toStdString() };
    const auto run = runMeasureFileAlone (tilde, fromFolder);
    EXPECT_EQ (run.err, "");
    EXPECT_EQ (run.out, runMeasureFileAlone (tilde).out);
}
