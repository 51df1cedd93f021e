// Sound decoding: the complete bytes of one WAV, MP3, Ogg Vorbis or FLAC file become one block of interleaved
// signed 16-bit PCM. The kind of file is told by its first bytes, never by a name. The decoder keeps no state,
// never logs and never streams; the caller (the audio device) logs failures and uploads the block.
// Only mono and stereo are delivered: a file with more channels is refused rather than reduced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvel3D
{

// One decoded sound. The empty state is sampleRate 0, formatCode 1 (mono 16-bit), data null, sizeBytes 0.
struct WAVLoadResult
{
    uint32_t sampleRate = 0;
    // Layout of `data` as a distance from AL_FORMAT_MONO8: 0 mono 8-bit, 1 mono 16-bit, 2 stereo 8-bit,
    // 3 stereo 16-bit. The decoder only ever stores 1 or 3.
    int32_t formatCode = 1;
    // Frames of one signed 16-bit sample per channel, machine byte order; allocated with malloc and owned by
    // the record until FreeWAVLoadResult.
    uint8_t* data = nullptr;
    // frames x channels x 2.
    uint32_t sizeBytes = 0;
};

// The most PCM one sound may decode to: 512 MiB, about 50 minutes of 44.1 kHz stereo. A small compressed file of
// silence can claim or hold far more, and the whole sound is decoded at once on the frame's thread.
inline constexpr uint64_t MaxDecodedSoundBytes = uint64_t{512} << 20;

// Decodes `size` bytes at `bytes` into `out`. Returns false, without touching `out`, when `bytes` is null,
// `size` is 0 or `out` is null. Otherwise `out` is first put into the empty state; on false it stays empty and
// owns nothing. Refused: fewer than 4 bytes, unknown first bytes, anything that fails to decode, zero frames,
// more than two channels, and a sound longer than `maxBytes` of PCM (at most 4 GiB, the size field's range):
// a stream that declares more is refused before decoding, and one that does not stops at the limit. The block
// is sized from the declared length when there is one, so it is neither copied nor grown.
[[nodiscard]] bool LoadWAVFromMemory(const uint8_t* bytes, size_t size, WAVLoadResult* out,
                                     uint64_t maxBytes = MaxDecodedSoundBytes);

// Frees `result`'s block and puts it back into the empty state. A null `result` is ignored; calling it twice is
// harmless.
void FreeWAVLoadResult(WAVLoadResult* result);

// The byte count of `frames` frames of `channels` 16-bit samples, computed in 64 bits. Returns false when
// `channels` is not 1 or 2, `frames` is 0, or the count does not fit in 32 bits.
[[nodiscard]] bool PcmBlockBytes(uint64_t frames, int channels, uint32_t* outBytes);

} // namespace Orvel3D
