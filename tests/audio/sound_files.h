// Sound files made at test time: libsndfile writes WAV, FLAC, Ogg and the refused containers into memory, LAME
// writes MP3 (with or without CRC, MPEG-1 or MPEG-2), and an ID3v2 tag can be put in front by hand. Nothing
// here decodes; the tests compare what the engine's decoder gives against the samples that went in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D::TestSound
{

// A sine of `frequency` Hz at `amplitude` (0..1), `frames` frames, the same in every channel except that the
// second channel has half the amplitude (so channel order is visible). Interleaved floats.
std::vector<float> Sine(int frames, int channels, int sampleRate, double frequency, double amplitude);

// Float samples scaled to 16-bit integers with rounding and clamping.
std::vector<int16_t> ToS16(const std::vector<float>& samples);

// Writes interleaved `samples` in the libsndfile `format` (major | subtype [| endian]); the values are handed to
// libsndfile as shorts, ints (left-aligned 32-bit), floats or doubles according to `as`. Returns the file bytes,
// or an empty vector when libsndfile refuses.
enum class WriteAs
{
    Short,
    Int,
    Float,
    Double,
};
std::vector<uint8_t> WriteSndfile(int format, int channels, int sampleRate, const std::vector<double>& samples,
                                  WriteAs as);

// A FLAC file of `frames` silent 16-bit frames at 8 kHz: a decompression bomb in small. Without
// `declareLength` the header's total sample count is zeroed, so a decoder cannot know the length in advance.
std::vector<uint8_t> SilentFlac(int64_t frames, int channels, bool declareLength);

// Encodes 16-bit interleaved samples with LAME at `sampleRate` (44100 gives MPEG-1 frames, 22050 MPEG-2),
// constant bit rate, without a leading Xing/Info frame; `withCrc` protects each frame with a CRC.
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, int channels, int sampleRate, bool withCrc);

// An ID3v2.3 tag with one title frame, followed by `body`.
std::vector<uint8_t> WithId3Tag(const std::vector<uint8_t>& body);

// The best normalised cross-correlation of `decoded` channel `channel` against `reference` channel `channel`,
// over lags 0..`maxLag` frames (codecs add a start delay). 1 means the same waveform.
double BestCorrelation(const int16_t* decoded, size_t decodedFrames, const std::vector<int16_t>& reference,
                       int channels, int channel, int maxLag);

// Writes `bytes` to `path`; returns false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace Orvel3D::TestSound
