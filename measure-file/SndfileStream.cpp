#include "Decoders.h"
#include "FileHeader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// What libsndfile reads: WAV, RF64 and AIFF files.
class SndfileStream final : public AudioStream
{
public:
    SndfileStream (SoundFile fileToRead, const StreamFormat& format) : file (std::move (fileToRead))
    {
        streamFormat = format;
    }

    Decoded decode (int channelsWanted, const AudioSink& sink) override
    {
        const int fileChannels = file.info.channels;
        constexpr int framesPerRead = 512; // any size: the meter's feed makes its own blocks
        juce::AudioBuffer<float> planar (channelsWanted, framesPerRead);
        std::vector<float> interleaved (static_cast<size_t> (framesPerRead) * static_cast<size_t> (fileChannels));

        Decoded decoded;
        for (sf_count_t frames; (frames = sf_readf_float (file.handle.get(), interleaved.data(), framesPerRead)) > 0;)
        {
            for (int channel = 0; channel < channelsWanted; ++channel)
            {
                auto* samples = planar.getWritePointer (channel);
                for (sf_count_t frame = 0; frame < frames; ++frame)
                    samples[frame] = interleaved[static_cast<size_t> (frame * fileChannels + channel)];
            }

            sink (planar.getArrayOfReadPointers(), static_cast<int> (frames));
            decoded.frames += static_cast<std::uint64_t> (frames);
        }

        decoded.failure = file.reader->failure();
        return decoded;
    }

private:
    SoundFile file;
};
} // namespace

std::unique_ptr<AudioStream> openSndfileStream (SoundFile file)
{
    StreamFormat format { static_cast<double> (file.info.samplerate), file.info.channels, framesAnnounced (file) };

    // libsndfile reads no audio from a WAV whose data chunk's size is 0: that of an unfinished
    // recording is read as the bare samples that follow the chunk's header.
    if (const auto start = unfinishedDataStart (file); start && reopenAsRaw (file, *start, SF_ENDIAN_LITTLE))
        format.framesAnnounced = 0;

    return std::make_unique<SndfileStream> (std::move (file), format);
}
