// Decoding of generated sound files: exact conversions for PCM encodings, the waveform kept for lossy ones, every
// refused input refused with an empty record, corrupt input survived, and nothing printed.
#include "openal/sound_decode.h"

#include "sound_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Orvel3D
{
namespace
{

using TestSound::WriteAs;

// Sample rate of most generated files: Rate / 4 gives 11025 frames (a quarter second) and Rate /
// 10 gives 4410 frames.
constexpr int Rate = 44100;

// Multiplies each 16-bit sample by `scale`; callers pass 1.0, so -12000 becomes -12000.0 and keeps
// the 16-bit magnitude that WriteAs::Short writing is given.
std::vector<double> toDoubles(const std::vector<int16_t>& v, double scale)
{
    std::vector<double> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = v[i] * scale;
    return out;
}

// Reads the decoded block as 16-bit samples, sizeBytes / 2 of them; a stereo result of 3001 frames
// has 12004 bytes, giving 6002 samples.
std::vector<int16_t> samplesOf(const WAVLoadResult& r)
{
    const auto* p = reinterpret_cast<const int16_t*>(r.data);
    return std::vector<int16_t>(p, p + r.sizeBytes / 2);
}

// The state a refused or freed record must be in: rate 0, format code 1, no block and size 0, not
// zero in every field.
void expectEmpty(const WAVLoadResult& r)
{
    EXPECT_EQ(r.sampleRate, 0u);
    EXPECT_EQ(r.formatCode, 1);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.sizeBytes, 0u);
}

// A record that looks filled, so that a decoder that forgets to reset it is caught.
WAVLoadResult sentinelRecord(uint8_t* fakeBlock)
{
    // Each field differs from the empty state that expectEmpty checks, so any field the decoder
    // leaves alone makes that check fail.
    WAVLoadResult r;
    r.sampleRate = 12345;
    r.formatCode = 3;
    r.data = fakeBlock;
    r.sizeBytes = 77;
    return r;
}

TEST(SoundDecode, InvalidArgumentsLeaveTheRecordUntouched)
{
    // The four-byte array only gives `data` a non-null address that no decoder allocated.
    uint8_t fake[4] = {};
    // The bytes start with the RIFF magic, so the only thing wrong in each call below is the
    // argument under test.
    const uint8_t bytes[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    WAVLoadResult r = sentinelRecord(fake);
    // Each call has exactly one bad argument: null data, zero size, then a null result.
    EXPECT_FALSE(LoadWAVFromMemory(nullptr, sizeof bytes, &r));
    EXPECT_FALSE(LoadWAVFromMemory(bytes, 0, &r));
    EXPECT_FALSE(LoadWAVFromMemory(bytes, sizeof bytes, nullptr));
    // Unlike refused content, which must leave an empty record, bad arguments must not write to
    // the record at all.
    EXPECT_EQ(r.sampleRate, 12345u);
    EXPECT_EQ(r.formatCode, 3);
    EXPECT_EQ(r.data, fake);
    EXPECT_EQ(r.sizeBytes, 77u);
}

// ---- exact conversions ----

struct ExactCase
{
    const char* name;
    // A libsndfile major format ORed with a subtype, passed through to the writer.
    int format;
    int channels;
    // Selects which sample type the generated values are written as.
    WriteAs as;
    // The value written for one 16-bit reference sample, and the 16-bit value the decoder must give back.
    std::function<double(int16_t, size_t)> written;
    // Returns the 16-bit value expected back at the same sample index, given the reference sample
    // and its index.
    std::function<int16_t(int16_t, size_t)> expected;
};

int16_t same(int16_t v, size_t)
{
    // Used where the written value carries the reference sample unchanged in its top 16 bits.
    return v;
}

// Float reference: clamp to [-1, 1], scale by 32768, round to nearest, clamp to the 16-bit range.
int16_t floatExpected(double x)
{
    // The value is first narrowed to float because the float file stores single precision and the
    // double file gets the same overdriven inputs.
    const double c = std::fmin(1.0, std::fmax(-1.0, static_cast<double>(static_cast<float>(x))));
    // For example 0.5 gives 16384; 1.75 clamps to 1.0, so 32768, which clamps to 32767; -3.0 gives
    // -32768.
    return static_cast<int16_t>(std::fmin(32767.0, std::fmax(-32768.0, std::nearbyint(c * 32768.0))));
}

// Every eighth sample of a float file is driven past full scale, to show clamping.
double floatWritten(int16_t v, size_t i)
{
    // Indices 3 and 5 of every eight are overdriven to 1.75 and -3.0; all other samples are the
    // reference divided by 32768.
    return i % 8 == 3 ? 1.75 : i % 8 == 5 ? -3.0 : v / 32768.0;
}

std::vector<ExactCase> exactCases()
{
    // Clears the low eight bits, which an 8-bit file cannot hold; -300 becomes -512 and 0x1234
    // becomes 0x1200, and the expectation applies the same mask.
    const auto u8w = [](int16_t v, size_t) { return static_cast<double>(v & ~0xFF); };
    const auto u8e = [](int16_t v, size_t) { return static_cast<int16_t>(v & ~0xFF); };
    // 24-bit samples carry eight bits below the 16-bit value; the decoder drops them.
    const auto s24w = [](int16_t v, size_t i) {
        // The reference sits in the top 16 of the 24 stored bits, and bits 8 to 15 carry a varying
        // index pattern; for v = 1 and i = 3 the value is 66304, which must decode back to 1.
        return static_cast<double>((v * 65536) + static_cast<int>(i % 256) * 256);
    };
    const auto s32w = [](int16_t v, size_t i) {
        // The index goes into the low 16 bits, below the reference value; with at most 3001
        // samples per case it stays under 3001, so v = -2 at i = 100 is written as -130972 and
        // must decode to -2.
        return static_cast<double>((v * 65536) + static_cast<int>(i % 65536));
    };
    const auto s16w = [](int16_t v, size_t) { return static_cast<double>(v); };
    const auto fe = [](int16_t v, size_t i) { return floatExpected(floatWritten(v, i)); };
    // Covers each PCM width in WAV and FLAC, WAVEX, and float and double data, with mono and
    // stereo; FLAC S8 reuses the 8-bit masks.
    return {
        {"wav_u8_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, WriteAs::Short, u8w, u8e},
        {"wav_u8_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, WriteAs::Short, u8w, u8e},
        {"wav_s16_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, WriteAs::Short, s16w, same},
        {"wav_s16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, WriteAs::Short, s16w, same},
        {"wav_s24_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, WriteAs::Int, s24w, same},
        {"wav_s32_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, WriteAs::Int, s32w, same},
        {"wav_float_stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, WriteAs::Float, floatWritten, fe},
        {"wav_double_mono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, WriteAs::Double, floatWritten, fe},
        {"wavex_s16_stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, WriteAs::Short, s16w, same},
        {"flac_s8_mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, WriteAs::Short, u8w, u8e},
        {"flac_s16_stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, WriteAs::Short, s16w, same},
        {"flac_s24_mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, WriteAs::Int, s24w, same},
    };
}

TEST(SoundDecode, PcmEncodingsConvertExactlyToSixteenBit)
{
    for (const ExactCase& c : exactCases())
    {
        SCOPED_TRACE(c.name);
        // 3001 frames at 22050 Hz is about 0.136 s of sound per case.
        const int frames = 3001;
        const std::vector<int16_t> ref = TestSound::ToS16(TestSound::Sine(frames, c.channels, 22050, 440.0, 0.9));
        std::vector<double> written(ref.size());
        std::vector<int16_t> expected(ref.size());
        for (size_t i = 0; i < ref.size(); ++i)
        {
            // Both vectors are built per interleaved sample index, so the index-dependent lambdas
            // see the same `i` in writing and checking.
            written[i] = c.written(ref[i], i);
            expected[i] = c.expected(ref[i], i);
        }
        const std::vector<uint8_t> file = TestSound::WriteSndfile(c.format, c.channels, 22050, written, c.as);
        // An empty vector means the writer could not produce this format, which would otherwise
        // show up as a decode failure.
        ASSERT_FALSE(file.empty());
        WAVLoadResult r;
        ASSERT_TRUE(LoadWAVFromMemory(file.data(), file.size(), &r));
        EXPECT_EQ(r.sampleRate, 22050u);
        // The expected format code follows the channel count, 1 for mono and 3 for stereo,
        // whatever the source encoding.
        EXPECT_EQ(r.formatCode, c.channels == 1 ? 1 : 3);
        // Always two bytes per sample after decoding; a stereo case expects 3001 * 2 * 2 = 12004
        // bytes.
        EXPECT_EQ(r.sizeBytes, static_cast<uint32_t>(frames * c.channels * 2));
        // Sample-exact comparison, so any rounding or dither in an exact encoding fails here.
        EXPECT_EQ(samplesOf(r), expected);
        FreeWAVLoadResult(&r);
    }
}

// ---- lossy encodings keep the waveform ----

struct LossyCase
{
    const char* name;
    int channels;
    int sampleRate;
    std::function<std::vector<uint8_t>(const std::vector<int16_t>&)> make;
    // The leading bytes the generated file must start with, so that each dispatch path is really taken.
    std::vector<uint8_t> magic;
};

// Captures the format, channels and rate by value, because the returned function is called after
// this call has returned.
std::function<std::vector<uint8_t>(const std::vector<int16_t>&)> sndfileMaker(int format, int channels, int rate)
{
    return [=](const std::vector<int16_t>& ref) {
        return TestSound::WriteSndfile(format, channels, rate, toDoubles(ref, 1.0), WriteAs::Short);
    };
}

// Optionally turns on CRC protection in the frames and prefixes an ID3 tag, which moves the start
// of the first frame.
std::function<std::vector<uint8_t>(const std::vector<int16_t>&)> mp3Maker(int channels, bool crc, bool id3)
{
    return [=](const std::vector<int16_t>& ref) {
        std::vector<uint8_t> mp3 = TestSound::EncodeMp3(ref, channels, Rate, crc);
        return id3 ? TestSound::WithId3Tag(mp3) : mp3;
    };
}

TEST(SoundDecode, LossyEncodingsKeepTheWaveform)
{
    const std::vector<LossyCase> cases = {
        {"wav_ulaw", 1, Rate, sndfileMaker(SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, Rate), {'R', 'I', 'F', 'F'}},
        {"wav_alaw", 2, Rate, sndfileMaker(SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, Rate), {'R', 'I', 'F', 'F'}},
        {"wav_ima_adpcm", 2, Rate, sndfileMaker(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, Rate), {'R', 'I', 'F', 'F'}},
        {"wav_ms_adpcm", 1, Rate, sndfileMaker(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, Rate), {'R', 'I', 'F', 'F'}},
        {"ogg_vorbis_mono", 1, Rate, sndfileMaker(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, Rate), {'O', 'g', 'g', 'S'}},
        {"ogg_vorbis_stereo", 2, Rate, sndfileMaker(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, Rate), {'O', 'g', 'g', 'S'}},
        {"mp3_frame_sync_mono", 1, Rate, mp3Maker(1, false, false), {0xFF, 0xFB}},
        {"mp3_frame_sync_stereo", 2, Rate, mp3Maker(2, false, false), {0xFF, 0xFB}},
        {"mp3_with_crc", 2, Rate, mp3Maker(2, true, false), {0xFF, 0xFA}},
        {"mp3_after_id3_tag", 1, Rate, mp3Maker(1, false, true), {'I', 'D', '3'}},
    };
    for (const LossyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A quarter second, 11025 frames, per lossy case.
        const int frames = Rate / 4;
        const std::vector<int16_t> ref =
            TestSound::ToS16(TestSound::Sine(frames, c.channels, c.sampleRate, 440.0, 0.5));
        const std::vector<uint8_t> file = c.make(ref);
        // Guards the comparison below against a file shorter than its expected magic.
        ASSERT_GE(file.size(), c.magic.size());
        ASSERT_TRUE(std::equal(c.magic.begin(), c.magic.end(), file.begin()));
        WAVLoadResult r;
        ASSERT_TRUE(LoadWAVFromMemory(file.data(), file.size(), &r));
        EXPECT_EQ(r.sampleRate, static_cast<uint32_t>(c.sampleRate));
        EXPECT_EQ(r.formatCode, c.channels == 1 ? 1 : 3);
        // Whole frames decoded; the next check shows that no half frame is left over.
        const size_t decodedFrames = r.sizeBytes / (2u * static_cast<unsigned>(c.channels));
        EXPECT_EQ(r.sizeBytes % (2u * static_cast<unsigned>(c.channels)), 0u);
        // Lossy encoders may drop or add frames at the edges, so up to 64 frames short and 4096
        // frames long are accepted instead of an exact count.
        EXPECT_GE(decodedFrames, static_cast<size_t>(frames) - 64);
        EXPECT_LE(decodedFrames, static_cast<size_t>(frames) + 4096);
        const auto* pcm = reinterpret_cast<const int16_t*>(r.data);
        // Each channel is compared on its own and must correlate above 0.95 with the reference.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_GT(TestSound::BestCorrelation(pcm, decodedFrames, ref, c.channels, ch, 2400), 0.95)
                << "channel " << ch;
        FreeWAVLoadResult(&r);
    }
}

// ---- refused inputs ----

std::vector<double> tone(int frames, int channels)
{
    // A 440 Hz sine at Rate, already rounded through 16-bit values, for files built only to be
    // refused or damaged.
    return toDoubles(TestSound::ToS16(TestSound::Sine(frames, channels, Rate, 440.0, 0.5)), 1.0);
}

// Cuts a FLAC file after its last metadata block: a valid stream header with no audio frames.
std::vector<uint8_t> flacMetadataOnly(std::vector<uint8_t> flac)
{
    // Starts after the four-byte fLaC magic; each metadata block header holds a last-block flag in
    // its top bit and a 24-bit big-endian length.
    size_t at = 4;
    while (at + 4 <= flac.size())
    {
        const bool last = (flac[at] & 0x80) != 0;
        // Skips the 4-byte header and the block body; a STREAMINFO header with length bytes 00 00
        // 22 moves `at` on by 38.
        at += 4 + ((size_t{flac[at + 1]} << 16) | (size_t{flac[at + 2]} << 8) | flac[at + 3]);
        if (last)
            break;
    }
    // The min keeps a length that overruns the file from growing the vector.
    flac.resize(std::min(at, flac.size()));
    return flac;
}

// Ogg pages carry a CRC-32 (polynomial 0x04C11DB7, no reflection) over the page with its CRC field zeroed.
void fixOggPageCrc(std::vector<uint8_t>& ogg, size_t page)
{
    // Byte 26 of an Ogg page header is the segment count; the segment table follows at 27, and its
    // entries add up to the body length.
    const size_t segments = ogg[page + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += ogg[page + 27 + i];
    // The CRC field at bytes 22 to 25 must be zero while the checksum is computed.
    for (size_t i = 22; i < 26; ++i)
        ogg[page + i] = 0;
    // Starts from zero, goes most significant bit first and ends without a final XOR.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= uint32_t{ogg[page + i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The checksum is stored least significant byte first.
    for (size_t i = 0; i < 4; ++i)
        ogg[page + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// A valid Ogg Vorbis file whose comment header claims a vendor string of 0xFFFFFFFF bytes, with a correct page
// CRC so that the damage reaches the header parser.
std::vector<uint8_t> vorbisWithHugeVendorLength()
{
    std::vector<uint8_t> ogg =
        TestSound::WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, Rate, tone(4410, 1), WriteAs::Short);
    const uint8_t magic[] = {'O', 'g', 'g', 'S'};
    // The search starts past the first page's magic, so it finds the second page, which is taken
    // to hold the comment header.
    const auto second = std::search(ogg.begin() + 4, ogg.end(), magic, magic + 4);
    if (second == ogg.end())
        return {};
    const auto page = static_cast<size_t>(second - ogg.begin());
    const size_t data = page + 27 + ogg[page + 26];
    // Vorbis packet type 3 is the comment header; any other layout returns an empty vector, which
    // the refused-input test rejects by its non-empty assertion.
    if (data + 11 > ogg.size() || ogg[data] != 3)
        return {};
    // Bytes 7 to 10 of the packet follow the type byte and the six-byte "vorbis" tag and hold the
    // vendor length.
    for (size_t i = 7; i < 11; ++i)
        ogg[data + i] = 0xFF;
    // Without a matching CRC the page would be refused before the vendor length is ever read.
    fixOggPageCrc(ogg, page);
    return ogg;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> refusedInputs()
{
    const auto sf = [](int format, int channels, int frames) {
        return TestSound::WriteSndfile(format, channels, Rate, tone(frames, channels), WriteAs::Short);
    };
    std::vector<int16_t> ref = TestSound::ToS16(TestSound::Sine(4410, 1, 22050, 440.0, 0.5));
    // 22050 Hz is an MPEG-2 sample rate, so these frames are MPEG-2 instead of MPEG-1.
    std::vector<uint8_t> mpeg2 = TestSound::EncodeMp3(ref, 1, 22050, false);
    std::vector<uint8_t> leadingByte = TestSound::EncodeMp3(ref, 1, Rate, false);
    // A single zero byte moves the frame sync off offset 0, where the mp3 cases place it.
    leadingByte.insert(leadingByte.begin(), 0x00);
    // A RIFF/WAVE header followed by five bytes that form no chunk.
    std::vector<uint8_t> riffGarbage = {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A', 'V', 'E', 1, 2, 3, 4, 5};
    // Each entry must be refused: too short, unknown or differently cased magic, other containers,
    // no audio frames, more than two channels, a damaged header, unsupported codecs, or a magic
    // with nothing after it.
    return {
        {"three_bytes_id3", {'I', 'D', '3'}},
        {"unknown_magic", {'A', 'B', 'C', 'D', 'E', 'F'}},
        {"aiff", sf(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 500)},
        {"lowercase_riff", {'r', 'i', 'f', 'f', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"rifx_big_endian_wav", sf(SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 500)},
        {"rf64", sf(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 500)},
        {"wave64", sf(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, 500)},
        {"mpeg2_frames", mpeg2},
        {"mp3_after_a_leading_byte", leadingByte},
        {"wav_zero_frames", sf(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0)},
        {"flac_metadata_without_frames", flacMetadataOnly(sf(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 500))},
        {"ogg_zero_frames", sf(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 0)},
        {"wav_three_channels", sf(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 500)},
        {"wavex_six_channels", sf(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 500)},
        {"flac_four_channels", sf(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 4, 500)},
        {"ogg_three_channels", sf(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 3, 4410)},
        {"ogg_vorbis_vendor_length_overflow", vorbisWithHugeVendorLength()},
        {"ogg_opus", TestSound::WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, tone(4800, 1), WriteAs::Short)},
        {"wav_gsm610", sf(SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 1600)},
        {"riff_header_then_garbage", riffGarbage},
        {"flac_magic_only", {'f', 'L', 'a', 'C'}},
        {"ogg_magic_only", {'O', 'g', 'g', 'S', 0, 0}},
        {"id3_tag_without_audio", TestSound::WithId3Tag({})},
    };
}

TEST(SoundDecode, RefusedInputsLeaveAnEmptyRecord)
{
    for (const auto& [name, bytes] : refusedInputs())
    {
        SCOPED_TRACE(name);
        // An empty input would only test the zero-size argument path, which
        // InvalidArgumentsLeaveTheRecordUntouched already covers.
        ASSERT_FALSE(bytes.empty());
        uint8_t fake[4] = {};
        WAVLoadResult r = sentinelRecord(fake);
        EXPECT_FALSE(LoadWAVFromMemory(bytes.data(), bytes.size(), &r));
        expectEmpty(r);
    }
}

TEST(SoundDecode, FloatSamplesRoundToTheNearestStep)
{
    struct Case
    {
        double written;
        int16_t expected;
    };
    // 0.4 and 0.6 steps show rounding to nearest, -0.0 must give 0, and 1.0 clamps to 32767 while
    // -1.0 reaches -32768.
    const Case cases[] = {
        {0.0, 0},         {-0.0, 0},          {1.0 / 32768, 1}, {-1.0 / 32768, -1}, {0.4 / 32768, 0},
        {0.6 / 32768, 1}, {-0.6 / 32768, -1}, {0.5, 16384},     {-1.0, -32768},     {1.0, 32767},
    };
    std::vector<double> written;
    for (const Case& c : cases)
        written.push_back(c.written);
    // The same values go through both float widths and must round the same way.
    for (const auto& [format, as] : {std::pair{SF_FORMAT_WAV | SF_FORMAT_FLOAT, WriteAs::Float},
                                     std::pair{SF_FORMAT_WAV | SF_FORMAT_DOUBLE, WriteAs::Double}})
    {
        const std::vector<uint8_t> file = TestSound::WriteSndfile(format, 1, Rate, written, as);
        WAVLoadResult r;
        ASSERT_TRUE(LoadWAVFromMemory(file.data(), file.size(), &r));
        const std::vector<int16_t> got = samplesOf(r);
        // One decoded sample per case, since the file is mono.
        ASSERT_EQ(got.size(), std::size(cases));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], cases[i].expected) << "written " << cases[i].written;
        FreeWAVLoadResult(&r);
    }
}

// A silent FLAC is a decompression bomb in small: a few bytes per second of sound. Whether or not the header
// declares the length, a sound past the limit is refused, and one at the limit is kept whole.
TEST(SoundDecode, SoundsPastTheLimitAreRefusedWithOrWithoutADeclaredLength)
{
    // At two bytes per sample, 4 MiB is 4194304 / 2 = 2097152 mono frames.
    constexpr uint64_t Limit = uint64_t{4} << 20; // 2 Mi mono or 1 Mi stereo frames
    struct Case
    {
        int64_t frames;
        int channels;
        bool declared;
        bool ok;
    };
    // Each boundary is tried one frame either side, with and without a declared length, plus a
    // sound far past the limit.
    const Case cases[] = {
        {2097152, 1, true, true},  {2097152, 1, false, true},  {2097153, 1, true, false},  {2097153, 1, false, false},
        {1048576, 2, false, true}, {1048577, 2, false, false}, {9000000, 1, false, false},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> file = TestSound::SilentFlac(c.frames, c.channels, c.declared);
        ASSERT_FALSE(file.empty());
        WAVLoadResult r;
        // The four-argument call sets the size limit explicitly.
        EXPECT_EQ(LoadWAVFromMemory(file.data(), file.size(), &r, Limit), c.ok)
            << c.frames << " frames, " << c.channels << " channels, declared " << c.declared;
        if (c.ok)
            EXPECT_EQ(r.sizeBytes, static_cast<uint64_t>(c.frames) * static_cast<uint64_t>(c.channels) * 2);
        else
            expectEmpty(r);
        // Called on refused records too, so freeing an empty record must be harmless.
        FreeWAVLoadResult(&r);
    }
    // A header that claims hours of sound is refused under the default limit before anything is decoded.
    std::vector<uint8_t> claim = TestSound::SilentFlac(1000, 2, true);
    // In STREAMINFO, the 36-bit total sample count takes the low nibble of byte 21 and bytes 22 to
    // 25; setting them all claims 2^36 - 1, about 68.7 billion frames.
    claim[21] |= 0x0F;
    for (size_t i = 22; i < 26; ++i)
        claim[i] = 0xFF;
    WAVLoadResult r;
    // The three-argument call uses the default limit.
    EXPECT_FALSE(LoadWAVFromMemory(claim.data(), claim.size(), &r));
    expectEmpty(r);
}

#if !defined(__SANITIZE_ADDRESS__)
// The peak memory of refusing a bomb without a declared length stays near the limit: the block grows by half
// again and is never copied into a second block. Measured in a child process, whose peak resident size starts
// from what it inherited.
TEST(SoundDecode, RefusingABombCostsLittleMoreThanTheLimit)
{
    constexpr uint64_t Limit = uint64_t{64} << 20;
    // 48 Mi mono frames at two bytes each.
    const std::vector<uint8_t> bomb = TestSound::SilentFlac(48 << 20, 1, false); // 96 MiB of PCM
    ASSERT_FALSE(bomb.empty());
    // The forked child keeps this process's memory, so its growth is measured from the "before"
    // sample it takes itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        WAVLoadResult r;
        const bool loaded = LoadWAVFromMemory(bomb.data(), bomb.size(), &r, Limit);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is counted in KiB on Linux.
        const long grewKiB = after.ru_maxrss - before.ru_maxrss;
        // The threshold is 64 MiB * 3 / 2 = 98304 KiB plus 16384 KiB of slack; _exit skips the
        // test framework's exit handlers in the child. Exit code 2 means decoded, 3 means over the
        // threshold, 0 means passed.
        _exit(loaded ? 2 : (grewKiB > static_cast<long>(Limit * 3 / 2 / 1024) + 16 * 1024 ? 3 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails here instead of reporting a code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the bomb was decoded";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the peak passed one and a half times the limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The block size is frames * channels * 2 and must fit in 32 bits.
TEST(SoundDecode, SizeBeyondThirtyTwoBitsIsRefused)
{
    struct Case
    {
        uint64_t frames;
        int channels;
        bool ok;
        uint32_t bytes;
    };
    // 0x7FFFFFFF mono frames give 0xFFFFFFFE bytes, the largest that fits; 0x80000000 gives 2^32
    // and is refused. Zero frames and channel counts of 0 or 3 are refused too.
    const Case cases[] = {
        {1, 1, true, 2},
        {1, 2, true, 4},
        {0x7FFFFFFF, 1, true, 0xFFFFFFFE},
        {0x3FFFFFFF, 2, true, 0xFFFFFFFC},
        {0x80000000, 1, false, 0},
        {0x40000000, 2, false, 0},
        {uint64_t{1} << 62, 2, false, 0},
        {UINT64_MAX, 1, false, 0},
        {0, 2, false, 0},
        {100, 3, false, 0},
        {100, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        // Compared only when the call succeeds; a refusal's output is not checked.
        uint32_t bytes = 0;
        EXPECT_EQ(PcmBlockBytes(c.frames, c.channels, &bytes), c.ok) << c.frames << " x " << c.channels;
        if (c.ok)
        {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(SoundDecode, FreeEmptiesTheRecordAndCanBeRepeated)
{
    const std::vector<uint8_t> file =
        TestSound::WriteSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Rate, tone(100, 2), WriteAs::Short);
    WAVLoadResult r;
    ASSERT_TRUE(LoadWAVFromMemory(file.data(), file.size(), &r));
    ASSERT_NE(r.data, nullptr);
    // Freeing must both release the block and reset every field.
    FreeWAVLoadResult(&r);
    expectEmpty(r);
    // A second free of the emptied record and a free of null must both do nothing.
    FreeWAVLoadResult(&r);
    expectEmpty(r);
    FreeWAVLoadResult(nullptr);
}

// ---- corrupt input ----

std::vector<std::pair<std::string, std::vector<uint8_t>>> validFiles()
{
    // 4410 stereo frames, a tenth of a second, shared by every format below.
    const std::vector<int16_t> ref = TestSound::ToS16(TestSound::Sine(Rate / 10, 2, Rate, 440.0, 0.5));
    const auto sf = [&](int format) {
        return TestSound::WriteSndfile(format, 2, Rate, toDoubles(ref, 1.0), WriteAs::Short);
    };
    return {
        {"wav", sf(SF_FORMAT_WAV | SF_FORMAT_PCM_16)},
        {"wav_ms_adpcm", sf(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM)},
        {"wav_ima_adpcm", sf(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM)},
        {"flac", sf(SF_FORMAT_FLAC | SF_FORMAT_PCM_16)},
        {"ogg", sf(SF_FORMAT_OGG | SF_FORMAT_VORBIS)},
        {"mp3", TestSound::EncodeMp3(ref, 2, Rate, false)},
        {"mp3_id3", TestSound::WithId3Tag(TestSound::EncodeMp3(ref, 2, Rate, true))},
    };
}

// Truncations and byte damage at fixed places must give either a refusal with an empty record or a consistent
// result; the sanitizer build turns any bad memory access into a failure.
TEST(SoundDecode, TruncatedAndDamagedFilesNeverCrash)
{
    for (const auto& [name, file] : validFiles())
    {
        SCOPED_TRACE(name);
        ASSERT_FALSE(file.empty());
        std::vector<std::vector<uint8_t>> variants;
        // Cuts after the magic, inside early header fields and at 44 bytes, plus a third, a half
        // and all but the last byte; the min keeps each cut within short files.
        for (size_t cut :
             {size_t{4}, size_t{5}, size_t{12}, size_t{44}, file.size() / 3, file.size() / 2, file.size() - 1})
            variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(cut, file.size())));
        // A fixed seed makes the damaged bytes the same on every run.
        uint32_t seed = 12345;
        for (int k = 0; k < 24; ++k)
        {
            std::vector<uint8_t> damaged = file;
            // Variant k changes 1 + k % 6 bytes, so from one to six.
            for (int j = 0; j < 1 + k % 6; ++j)
            {
                seed = seed * 1664525u + 1013904223u;
                // Offsets start at 4, so the magic stays intact and each damaged file still
                // reaches its format's decoder.
                const size_t at = 4 + (seed >> 8) % (damaged.size() - 4);
                damaged[at] = static_cast<uint8_t>(seed >> 24);
            }
            variants.push_back(std::move(damaged));
        }
        for (const auto& v : variants)
        {
            WAVLoadResult r;
            // A success must still be consistent: a block, format code 1 or 3, and whole samples
            // of 2 or 4 bytes.
            if (LoadWAVFromMemory(v.data(), v.size(), &r))
            {
                EXPECT_NE(r.data, nullptr);
                EXPECT_TRUE(r.formatCode == 1 || r.formatCode == 3);
                EXPECT_EQ(r.sizeBytes % (r.formatCode == 1 ? 2u : 4u), 0u);
                FreeWAVLoadResult(&r);
            }
            else
            {
                expectEmpty(r);
            }
        }
    }
}

// Four bytes of damage in the headers of a 0.1 s stereo Vorbis file; stb_vorbis 1.22 dereferences null on it.
TEST(SoundDecode, DamagedVorbisHeadersAreSurvived)
{
    const std::vector<int16_t> ref = TestSound::ToS16(TestSound::Sine(Rate / 10, 2, Rate, 440.0, 0.5));
    std::vector<uint8_t> ogg =
        TestSound::WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, Rate, toDoubles(ref, 1.0), WriteAs::Short);
    // Keeps the largest damaged offset, 2819, inside the file.
    ASSERT_GT(ogg.size(), 2820u);
    const std::pair<size_t, uint8_t> damage[] = {{169, 0x5C}, {200, 0x11}, {1728, 0x0D}, {2819, 0xFB}};
    for (const auto& [at, value] : damage)
        ogg[at] = value;
    WAVLoadResult r;
    if (LoadWAVFromMemory(ogg.data(), ogg.size(), &r))
    {
        // Stereo output, so the size must be a whole number of 4-byte frames.
        EXPECT_EQ(r.sizeBytes % 4, 0u);
        FreeWAVLoadResult(&r);
    }
    else
    {
        expectEmpty(r);
    }
}

// ---- silence ----

// Runs `body` with standard output and standard error sent to a temporary file; returns what was written.
std::string captureOutput(const std::function<void()>& body)
{
    // Flushing first keeps earlier buffered text out of the captured file.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    // The original descriptors are saved so they can be restored after `body`.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(fileno(tmp), 1);
    dup2(fileno(tmp), 2);
    body();
    // Flushed while still redirected, so buffered text from `body` lands in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::string text;
    // The file was written through the shared descriptor, so reading starts from its beginning.
    std::rewind(tmp);
    for (int ch; (ch = std::fgetc(tmp)) != EOF;)
        text.push_back(static_cast<char>(ch));
    std::fclose(tmp);
    return text;
}

TEST(SoundDecode, DecodingPrintsNothingEvenOnBrokenInput)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (auto& [name, bytes] : validFiles())
    {
        inputs.push_back(bytes);
        std::vector<uint8_t> damaged = bytes;
        // Flips bits in every 97th byte from offset 8, leaving the magic alone.
        for (size_t i = 8; i < damaged.size(); i += 97)
            damaged[i] ^= 0x5A;
        inputs.push_back(damaged);
        // The first half of the file, cut off in the middle of its audio.
        inputs.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        // Junk in the middle of the stream makes decoders that talk announce a resync.
        std::vector<uint8_t> junk = bytes;
        junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(junk.size() / 2), 300, 0x55);
        inputs.push_back(junk);
    }
    // Refused inputs are included, so error paths must be silent too.
    for (auto& [name, bytes] : refusedInputs())
        inputs.push_back(bytes);
    const std::string printed = captureOutput([&] {
        for (const auto& in : inputs)
        {
            WAVLoadResult r;
            // Only successful loads own a block that needs freeing.
            if (LoadWAVFromMemory(in.data(), in.size(), &r))
                FreeWAVLoadResult(&r);
        }
    });
    // Any text on either stream, even a warning, fails the test.
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace Orvel3D
