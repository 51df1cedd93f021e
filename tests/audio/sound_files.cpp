/*
 * Builds audio test inputs in memory: libsndfile encodes into a growable Sink through five virtual
 * I/O callbacks, LAME encodes MP3, and an ID3 tag is put in front byte by byte. Sine and ToS16
 * make interleaved reference samples that go into the encoders, and BestCorrelation later scores
 * decoded output against those same samples. Each encoder call owns its own Sink or LAME handle,
 * so calls share no state. WriteFile saves any result to disk.
 */
#include "sound_files.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace Orvel3D::TestSound
{
namespace
{

// A byte buffer with a cursor that libsndfile writes into and may seek back over; after a seek,
// pos can lie past the end of bytes.
struct Sink
{
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t sinkLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<Sink*>(user)->bytes.size());
}

sf_count_t sinkSeek(sf_count_t offset, int whence, void* user)
{
    auto* s = static_cast<Sink*>(user);
    // SEEK_SET counts from 0, SEEK_CUR from pos, and any other whence from the end; a target
    // before 0 is refused with -1 and leaves pos unchanged.
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : static_cast<sf_count_t>(s->bytes.size());
    if (base + offset < 0)
        return -1;
    s->pos = base + offset;
    return s->pos;
}

sf_count_t sinkRead(void* dst, sf_count_t count, void* user)
{
    auto* s = static_cast<Sink*>(user);
    // Copies at most what remains after pos: with 10 bytes, pos 8 and count 5, n is 2; a pos at or
    // past the end gives 0.
    sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(s->bytes.size()) - s->pos, 0, count);
    if (n > 0)
        std::memcpy(dst, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
}

sf_count_t sinkWrite(const void* src, sf_count_t count, void* user)
{
    auto* s = static_cast<Sink*>(user);
    // Grows the buffer to cover the write; if a seek left pos past the end, resize fills the gap
    // with zeros.
    const auto end = static_cast<size_t>(s->pos + count);
    if (s->bytes.size() < end)
        s->bytes.resize(end);
    std::memcpy(s->bytes.data() + s->pos, src, static_cast<size_t>(count));
    s->pos += count;
    return count;
}

sf_count_t sinkTell(void* user)
{
    return static_cast<Sink*>(user)->pos;
}

} // namespace

std::vector<float> Sine(int frames, int channels, int sampleRate, double frequency, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int f = 0; f < frames; ++f)
    {
        // The phase depends only on the frame index, so every channel of a frame takes the same
        // sample before channel 1 is halved.
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * f / sampleRate);
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f * channels + c)] = static_cast<float>(c == 1 ? v * 0.5 : v);
    }
    return out;
}

std::vector<int16_t> ToS16(const std::vector<float>& samples)
{
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(samples[i] * 32767.0), -32768L, 32767L));
    return out;
}

std::vector<uint8_t> SilentFlac(int64_t frames, int channels, bool declareLength)
{
    Sink sink;
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    SF_INFO info{};
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    info.channels = channels;
    info.samplerate = 8000;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return {};
    // One block of 65536 silent frames is reused for every write, and the last write takes only
    // the remainder: 100000 frames are written as 65536, then 34464.
    const std::vector<short> zeros(static_cast<size_t>(65536 * channels), 0);
    for (int64_t at = 0; at < frames; at += 65536)
        sf_writef_short(file, zeros.data(), std::min<int64_t>(65536, frames - at));
    sf_close(file);
    // STREAMINFO follows "fLaC" and a 4-byte block header; its 36-bit total sample count is the low nibble of
    // byte 13 and bytes 14 to 17 of the block. Zero means "unknown".
    if (!declareLength && sink.bytes.size() > 26)
    {
        // Byte 21 is the 8 bytes of marker and block header plus 13; keeping its high nibble keeps
        // the bits-per-sample bits that share the byte.
        sink.bytes[21] &= 0xF0;
        for (size_t i = 22; i < 26; ++i)
            sink.bytes[i] = 0;
    }
    return sink.bytes;
}

std::vector<uint8_t> WriteSndfile(int format, int channels, int sampleRate, const std::vector<double>& samples,
                                  WriteAs as)
{
    Sink sink;
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return {};
    // Only whole frames count, so trailing samples that do not fill a frame are never written.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    // Written in slices: libsndfile's Vorbis encoder takes a whole call's worth of input at once.
    constexpr sf_count_t Slice = 4096;
    sf_count_t written = 0;
    for (sf_count_t at = 0; at < frames; at += Slice)
    {
        const sf_count_t n = std::min(Slice, frames - at);
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(at * channels);
        const auto last = first + static_cast<std::ptrdiff_t>(n * channels);
        switch (as)
        {
        case WriteAs::Short: {
            // The range constructor converts each double as a plain C++ conversion, so for Short
            // and Int the values must already be at integer scale, and fractions are truncated
            // toward zero.
            std::vector<short> v(first, last);
            written += sf_writef_short(file, v.data(), n);
            break;
        }
        case WriteAs::Int: {
            std::vector<int> v(first, last);
            written += sf_writef_int(file, v.data(), n);
            break;
        }
        case WriteAs::Float: {
            std::vector<float> v(first, last);
            written += sf_writef_float(file, v.data(), n);
            break;
        }
        case WriteAs::Double: {
            std::vector<double> v(first, last);
            written += sf_writef_double(file, v.data(), n);
            break;
        }
        }
    }
    sf_close(file);
    // A short write in any slice makes the whole result empty rather than a truncated file.
    if (written != frames)
        return {};
    return sink.bytes;
}

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, int channels, int sampleRate, bool withCrc)
{
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_out_samplerate(lame, sampleRate);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    // Rates of 32000 and up get 128 kbit/s; lower rates get 64.
    lame_set_brate(lame, sampleRate >= 32000 ? 128 : 64);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_error_protection(lame, withCrc ? 1 : 0);
    std::vector<uint8_t> out;
    if (lame_init_params(lame) < 0)
    {
        lame_close(lame);
        return out;
    }
    const int frames = static_cast<int>(samples.size()) / channels;
    // Room follows LAME's worst case of 1.25 bytes per frame plus 7200, with 16384 more so the
    // same buffer also holds the flush.
    std::vector<uint8_t> buf(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
    std::vector<short> pcm(samples.begin(), samples.end());
    int n = channels == 2
                ? lame_encode_buffer_interleaved(lame, pcm.data(), frames, buf.data(), static_cast<int>(buf.size()))
                : lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, buf.data(), static_cast<int>(buf.size()));
    if (n >= 0)
        out.assign(buf.begin(), buf.begin() + n);
    // Flushing emits the frames LAME still holds; it reuses buf, whose earlier bytes were already
    // copied into out.
    n = lame_encode_flush(lame, buf.data(), static_cast<int>(buf.size()));
    if (n > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    lame_close(lame);
    return out;
}

std::vector<uint8_t> WithId3Tag(const std::vector<uint8_t>& body)
{
    const std::string title = "Orvel test tone";
    // Frame header: the ID, a plain big-endian four-byte size that covers the encoding byte and
    // the text (1 + 15 = 16), two flag bytes, then encoding byte 0 before the title.
    std::vector<uint8_t> frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(title.size() + 1), 0, 0, 0};
    frame.insert(frame.end(), title.begin(), title.end());
    // The tag size is the whole frame, 11 + 15 = 26 bytes, stored below as the groups 0, 0, 0, 26;
    // the three bytes before them are version 3, revision 0 and no flags.
    const auto size = static_cast<uint32_t>(frame.size());
    // The tag size is stored in four 7-bit groups ("syncsafe").
    std::vector<uint8_t> out = {'I',
                                'D',
                                '3',
                                3,
                                0,
                                0,
                                static_cast<uint8_t>((size >> 21) & 0x7F),
                                static_cast<uint8_t>((size >> 14) & 0x7F),
                                static_cast<uint8_t>((size >> 7) & 0x7F),
                                static_cast<uint8_t>(size & 0x7F)};
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

double BestCorrelation(const int16_t* decoded, size_t decodedFrames, const std::vector<int16_t>& reference,
                       int channels, int channel, int maxLag)
{
    const size_t refFrames = reference.size() / static_cast<size_t>(channels);
    double best = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        // The overlap is the reference length, cut short when the decoded frames left after the
        // lag are fewer.
        const size_t n = std::min(refFrames, decodedFrames > static_cast<size_t>(lag) ? decodedFrames - lag : 0);
        // n never grows with lag, so once fewer than 64 frames overlap no later lag can qualify;
        // if that already holds at lag 0, the result stays -1.
        if (n < 64)
            break;
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double x = reference[i * channels + channel];
            const double y = decoded[(i + lag) * channels + channel];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Reports the stream state after writing, so a file that could not be opened fails the write
    // and gives false.
    return static_cast<bool>(f);
}

} // namespace Orvel3D::TestSound
