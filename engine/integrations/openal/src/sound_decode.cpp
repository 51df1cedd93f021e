#include "sound_decode.h"

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Orvel3D
{
namespace
{

// The decoded samples, in a malloc'd block so that the block becomes the record's without another copy. Room
// is handed out up to `limitSamples`; once the limit is reached, room comes from a small probe buffer instead,
// and any sample a decoder still writes there marks the sound as too long. Growth is by half again, so that a
// stream without a declared length costs at most about one and a half times its size while it is decoded.
class PcmBlock
{
public:
    explicit PcmBlock(uint64_t limit) : limitSamples(limit) {}
    PcmBlock(const PcmBlock&) = delete;
    PcmBlock& operator=(const PcmBlock&) = delete;
    ~PcmBlock() { std::free(data); }

    // Makes room for `samples` in one allocation (a declared length); false when that is past the limit or the
    // allocation fails.
    bool reserve(uint64_t samples)
    {
        return samples <= limitSamples && (samples <= capacity || reallocate(static_cast<size_t>(samples)));
    }

    // Room for up to `wanted` samples after the current end; `granted` says how many. Returns null when memory
    // ran out. At the limit, the room is the probe buffer.
    int16_t* room(size_t wanted, size_t& granted)
    {
        const uint64_t left = limitSamples - count;
        if (left == 0)
        {
            isProbing = true;
            granted = std::min(wanted, ProbeSamples);
            return probe;
        }
        granted = static_cast<size_t>(std::min<uint64_t>(wanted, left));
        if (count + granted > capacity)
        {
            const uint64_t grown = std::max<uint64_t>(count + granted, capacity + capacity / 2);
            if (!reallocate(static_cast<size_t>(std::min(grown, limitSamples))))
                return nullptr;
        }
        return data + count;
    }

    // Keeps `written` samples of the room last handed out.
    void commit(size_t written)
    {
        if (isProbing)
            isTooLong = isTooLong || written > 0;
        else
            count += written;
        isProbing = false;
    }

    // Drops samples from the end (a partial frame, or the part of a chunk that did not belong to the sound).
    void truncate(size_t samples) { count = std::min(count, samples); }

    [[nodiscard]] size_t size() const { return count; }
    [[nodiscard]] bool tooLong() const { return isTooLong; }
    [[nodiscard]] const int16_t* samples() const { return data; }

    // The block cut to its size, handed to the caller (free with std::free); null when it is empty.
    uint8_t* release()
    {
        if (count == 0)
            return nullptr;
        if (count < capacity)
            reallocate(count); // a failed shrink keeps the larger block, which is still valid
        int16_t* out = data;
        data = nullptr;
        count = capacity = 0;
        return reinterpret_cast<uint8_t*>(out);
    }

private:
    static constexpr size_t ProbeSamples = 4096;

    bool reallocate(size_t samples)
    {
        void* grown = std::realloc(data, std::max<size_t>(samples, 1) * sizeof(int16_t));
        if (grown == nullptr)
            return false;
        data = static_cast<int16_t*>(grown);
        capacity = samples;
        return true;
    }

    uint64_t limitSamples;
    int16_t* data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool isProbing = false;
    bool isTooLong = false;
    int16_t probe[ProbeSamples] = {};
};

// What one decoder hands back: interleaved 16-bit samples and their layout.
struct DecodedPcm
{
    explicit DecodedPcm(uint64_t limitSamples) : samples(limitSamples) {}
    PcmBlock samples;
    int channels = 0;
    uint32_t sampleRate = 0;
};

enum class Container
{
    None,
    Mp3,
    OggVorbis,
    Wav,
    Flac,
};

Container detectContainer(const uint8_t* b)
{
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        return Container::Mp3;
    // MPEG-1 Layer III frame sync, with (0xFA) or without (0xFB) CRC; other versions and layers do not count.
    if (b[0] == 0xFF && (b[1] & 0xFE) == 0xFA)
        return Container::Mp3;
    if (std::memcmp(b, "OggS", 4) == 0)
        return Container::OggVorbis;
    if (std::memcmp(b, "RIFF", 4) == 0)
        return Container::Wav;
    if (std::memcmp(b, "fLaC", 4) == 0)
        return Container::Flac;
    return Container::None;
}

// ---- libsndfile over a memory block (WAV and FLAC) ----

struct MemoryStream
{
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t memLength(void* user)
{
    return static_cast<MemoryStream*>(user)->size;
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
    if (offset > 0 ? offset > s->size - base : offset < -base)
        return -1;
    s->pos = base + offset;
    return s->pos;
}

sf_count_t memRead(void* dst, sf_count_t count, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    sf_count_t n = std::clamp<sf_count_t>(s->size - s->pos, 0, std::max<sf_count_t>(count, 0));
    if (n > 0)
        std::memcpy(dst, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<MemoryStream*>(user)->pos;
}

struct SndfileCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The encodings a WAV may carry: plain PCM, IEEE float, A-law, u-law and the two common ADPCM kinds.
bool isAcceptedWavEncoding(int subtype)
{
    switch (subtype)
    {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        return true;
    default:
        return false;
    }
}

// Scales by 32768 and rounds to the nearest step, so that 0.0 stays silence and n / 32768 gives back n; the ends
// clamp to the 16-bit range. A NaN sample becomes silence.
int16_t floatToS16(float x)
{
    if (x != x)
        return 0;
    const float scaled = std::nearbyint(std::clamp(x, -1.0f, 1.0f) * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Reads every frame of an open file. Float encodings are read as float and converted here: libsndfile's own
// float-to-short path does not scale and would give silence.
// A declared length (in frames) past the limit ends the decoding before it starts.
bool readAllFrames(SNDFILE* file, const SF_INFO& info, DecodedPcm& out)
{
    constexpr size_t ChunkFrames = 16384;
    const size_t channels = static_cast<size_t>(info.channels);
    const bool isFloat =
        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT || (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
    // libsndfile reports an unknown length (a FLAC header's zero) as the largest count.
    const uint64_t claimed = info.frames > 0 && info.frames != SF_COUNT_MAX ? static_cast<uint64_t>(info.frames) : 0;
    if (claimed > UINT64_MAX / channels || !out.samples.reserve(claimed * channels))
        return false;
    std::vector<float> floats(isFloat ? ChunkFrames * channels : 0);
    for (;;)
    {
        size_t granted = 0;
        int16_t* target = out.samples.room(ChunkFrames * channels, granted);
        const size_t frames = granted / channels;
        if (target == nullptr || frames == 0)
            return false;
        const sf_count_t want = static_cast<sf_count_t>(frames);
        sf_count_t got = isFloat ? sf_readf_float(file, floats.data(), want) : sf_readf_short(file, target, want);
        got = std::clamp<sf_count_t>(got, 0, want);
        const size_t gotSamples = static_cast<size_t>(got) * channels;
        if (isFloat)
            std::transform(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(gotSamples), target,
                           floatToS16);
        out.samples.commit(gotSamples);
        if (out.samples.tooLong())
            return false;
        if (got < want)
            return true;
    }
}

// WAV (RIFF, also WAVE_FORMAT_EXTENSIBLE) and FLAC through libsndfile; any other container or encoding it
// recognises in the bytes is refused.
bool decodeWithSndfile(const uint8_t* bytes, size_t size, Container container, DecodedPcm& out)
{
    if (size > static_cast<uint64_t>(INT64_MAX))
        return false;
    MemoryStream stream{bytes, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SndfilePtr file(sf_open_virtual(&io, SFM_READ, &info, &stream));
    if (!file)
        return false;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (container == Container::Wav &&
        !((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && isAcceptedWavEncoding(subtype)))
        return false;
    if (container == Container::Flac && major != SF_FORMAT_FLAC)
        return false;
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0)
        return false;
    out.channels = info.channels;
    out.sampleRate = static_cast<uint32_t>(info.samplerate);
    return readAllFrames(file.get(), info, out);
}

// ---- MP3 through libmpg123 in feed mode ----

struct Mpg123Deleter
{
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A quiet decoder that delivers signed 16-bit output at every rate it knows, in mono or stereo as coded.
Mpg123Ptr openQuietMp3Feed()
{
    int err = MPG123_OK;
    Mpg123Ptr h(mpg123_new(nullptr, &err));
    if (!h)
        return nullptr;
    if (mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK ||
        mpg123_format_none(h.get()) != MPG123_OK)
        return nullptr;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h.get()) != MPG123_OK)
        return nullptr;
    return h;
}

// Decodes frames until the input is used up. The first format fixes the layout; a later change of format, a
// decoder error or the end of the stream ends the sound with what was decoded so far.
bool decodeMp3(const uint8_t* bytes, size_t size, DecodedPcm& out)
{
    Mpg123Ptr h = openQuietMp3Feed();
    if (!h)
        return false;
    constexpr size_t FeedBytes = 64 * 1024;
    constexpr size_t OutSamples = 64 * 1024;
    size_t fed = 0;
    for (int idle = 0; idle < 64;)
    {
        size_t granted = 0;
        int16_t* target = out.samples.room(OutSamples, granted);
        if (target == nullptr)
            return false;
        size_t doneBytes = 0;
        const int rc =
            mpg123_read(h.get(), reinterpret_cast<unsigned char*>(target), granted * sizeof(int16_t), &doneBytes);
        out.samples.commit(std::min(doneBytes / sizeof(int16_t), granted));
        if (out.samples.tooLong())
            return false;
        if (rc == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
                encoding != MPG123_ENC_SIGNED_16)
                break;
            if (out.channels != 0 && (channels != out.channels || static_cast<uint32_t>(rate) != out.sampleRate))
                break;
            out.channels = channels;
            out.sampleRate = static_cast<uint32_t>(rate);
        }
        else if (rc == MPG123_NEED_MORE)
        {
            if (fed == size)
                break;
            const size_t n = std::min(FeedBytes, size - fed);
            if (mpg123_feed(h.get(), bytes + fed, n) != MPG123_OK)
                break;
            fed += n;
        }
        else if (rc != MPG123_OK)
            break;
        idle = doneBytes == 0 && rc == MPG123_OK ? idle + 1 : 0;
    }
    if (out.channels == 0)
        return false;
    // A format change can leave a partial frame; keep whole frames only.
    out.samples.truncate(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
    return true;
}

// ---- Ogg Vorbis through libvorbisfile ----

size_t vorbisRead(void* dst, size_t size, size_t count, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const size_t wanted = size * count;
    const auto left = static_cast<size_t>(s->size - s->pos);
    const size_t n = std::min(wanted, left);
    if (n > 0)
        std::memcpy(dst, s->data + s->pos, n);
    s->pos += static_cast<sf_count_t>(n);
    return size == 0 ? 0 : n / size;
}

int vorbisSeek(void* user, ogg_int64_t offset, int whence)
{
    return memSeek(offset, whence, user) < 0 ? -1 : 0;
}

long vorbisTell(void* user)
{
    return static_cast<long>(static_cast<MemoryStream*>(user)->pos);
}

// Reads links until the stream ends or a link changes the layout (that link is dropped); false when the sound
// passes the limit or memory runs out.
bool readVorbisLinks(OggVorbis_File& file, DecodedPcm& out)
{
    constexpr size_t ChunkSamples = 32 * 1024;
    int link = 0;
    for (;;)
    {
        const size_t old = out.samples.size();
        size_t granted = 0;
        int16_t* target = out.samples.room(ChunkSamples, granted);
        if (target == nullptr)
            return false;
        const long got = ov_read(&file, reinterpret_cast<char*>(target), static_cast<int>(granted * sizeof(int16_t)), 0,
                                 2, 1, &link);
        out.samples.commit(got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0);
        if (out.samples.tooLong())
            return false;
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            return true;
        const vorbis_info* now = ov_info(&file, link);
        if (!now || now->channels != out.channels || now->rate != static_cast<long>(out.sampleRate))
        {
            out.samples.truncate(old);
            return true;
        }
    }
}

// Decodes every link of the stream as signed 16-bit samples in machine order. The first link fixes the layout;
// a later link with other channels or rate, or damage the decoder cannot step over, ends the sound there.
bool decodeVorbis(const uint8_t* bytes, size_t size, DecodedPcm& out)
{
    if (size > static_cast<uint64_t>(INT64_MAX))
        return false;
    MemoryStream stream{bytes, static_cast<sf_count_t>(size), 0};
    const ov_callbacks callbacks{vorbisRead, vorbisSeek, nullptr, vorbisTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0)
        return false; // the library has already released what it opened
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > INT32_MAX)
    {
        ov_clear(&file);
        return false;
    }
    out.channels = info->channels;
    out.sampleRate = static_cast<uint32_t>(info->rate);
    const ogg_int64_t declared = ov_pcm_total(&file, -1);
    const bool ok = (declared <= 0 ||
                     out.samples.reserve(static_cast<uint64_t>(declared) * static_cast<uint64_t>(info->channels))) &&
                    readVorbisLinks(file, out);
    ov_clear(&file);
    out.samples.truncate(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
    return ok;
}

bool decode(Container container, const uint8_t* bytes, size_t size, DecodedPcm& out)
{
    switch (container)
    {
    case Container::Mp3:
        return decodeMp3(bytes, size, out);
    case Container::OggVorbis:
        return decodeVorbis(bytes, size, out);
    case Container::Wav:
    case Container::Flac:
        return decodeWithSndfile(bytes, size, container, out);
    case Container::None:
        break;
    }
    return false;
}

} // namespace

bool PcmBlockBytes(uint64_t frames, int channels, uint32_t* outBytes)
{
    if (channels < 1 || channels > 2 || frames == 0 || !outBytes)
        return false;
    if (frames > UINT64_MAX / 4)
        return false;
    const uint64_t bytes = frames * static_cast<uint64_t>(channels) * 2;
    if (bytes > UINT32_MAX)
        return false;
    *outBytes = static_cast<uint32_t>(bytes);
    return true;
}

bool LoadWAVFromMemory(const uint8_t* bytes, size_t size, WAVLoadResult* out, uint64_t maxBytes)
{
    if (!bytes || size == 0 || !out)
        return false;
    *out = WAVLoadResult{};
    if (size < 4)
        return false;
    const Container container = detectContainer(bytes);
    if (container == Container::None)
        return false;
    // Whole stereo frames only, so that a cut at the limit never splits a frame.
    DecodedPcm pcm(std::min<uint64_t>(maxBytes, UINT32_MAX) / 4 * 2);
    if (!decode(container, bytes, size, pcm) || pcm.channels < 1 || pcm.channels > 2)
        return false;
    uint32_t sizeBytes = 0;
    if (!PcmBlockBytes(pcm.samples.size() / static_cast<size_t>(pcm.channels), pcm.channels, &sizeBytes))
        return false;
    uint8_t* block = pcm.samples.release();
    if (!block)
        return false;
    out->sampleRate = pcm.sampleRate;
    out->formatCode = pcm.channels == 1 ? 1 : 3;
    out->data = block;
    out->sizeBytes = sizeBytes;
    return true;
}

void FreeWAVLoadResult(WAVLoadResult* result)
{
    if (!result)
        return;
    std::free(result->data);
    *result = WAVLoadResult{};
}

} // namespace Orvel3D
