#include "openal_audio.h"

#include "al_handles.h"
#include "core/fs_mount.h"
#include "log/logger.h"
#include "sound_decode.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <climits>
#include <cstring>
#include <vector>

namespace Orvel3D
{
namespace
{

// Decoded PCM released on every path out of a load.
struct PcmGuard
{
    WAVLoadResult pcm;
    ~PcmGuard() { FreeWAVLoadResult(&pcm); }
};

ALenum alFormatFor(int32_t formatCode)
{
    return formatCode >= 0 && formatCode <= 3 ? AL_FORMAT_MONO8 + formatCode : AL_FORMAT_MONO16;
}

bool hasSource(const OpenALSourceImpl* record)
{
    return record && record->source != 0;
}

// Source properties; a record without a source ignores sets and reads as `fallback`.
void setFloat(const OpenALSourceImpl* record, ALenum param, float value)
{
    if (hasSource(record))
        alSourcef(record->source, param, value);
}

float getFloat(const OpenALSourceImpl* record, ALenum param, float fallback)
{
    float value = fallback;
    if (hasSource(record))
        alGetSourcef(record->source, param, &value);
    return value;
}

// For the getters with optional out-parameters: a null `out` is skipped.
void getFloatInto(const OpenALSourceImpl* record, ALenum param, float* out)
{
    if (out && hasSource(record))
        alGetSourcef(record->source, param, out);
}

void setFlag(const OpenALSourceImpl* record, ALenum param, bool on)
{
    if (hasSource(record))
        alSourcei(record->source, param, on ? 1 : 0);
}

bool getFlag(const OpenALSourceImpl* record, ALenum param)
{
    ALint value = 0;
    if (hasSource(record))
        alGetSourcei(record->source, param, &value);
    return value != 0;
}

void setVector(const OpenALSourceImpl* record, ALenum param, float x, float y, float z)
{
    if (hasSource(record))
        alSource3f(record->source, param, x, y, z);
}

// Uploads `pcm` into a new buffer. Any error an earlier OpenAL call left pending is cleared first, so that only
// this upload's own failure counts. Returns a buffer owned by the caller, or an empty one.
AlBuffer uploadBuffer(const WAVLoadResult& pcm, const AlDeviceToken& device)
{
    if (pcm.sizeBytes > static_cast<uint32_t>(INT_MAX) || pcm.sampleRate > static_cast<uint32_t>(INT_MAX))
        return {};
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (name == 0)
        return {};
    AlBuffer buffer(name, device);
    alBufferData(name, alFormatFor(pcm.formatCode), pcm.data, static_cast<ALsizei>(pcm.sizeBytes),
                 static_cast<ALsizei>(pcm.sampleRate));
    if (alGetError() != AL_NO_ERROR)
        return {};
    return buffer;
}

// A new source with `buffer` attached, owned by the caller; empty when OpenAL gives no name.
AlSource makeSource(ALuint buffer, const AlDeviceToken& device)
{
    ALuint name = 0;
    alGenSources(1, &name);
    if (name == 0)
        return {};
    alSourcei(name, AL_BUFFER, static_cast<ALint>(buffer));
    return AlSource(name, device);
}

bool allSet(std::initializer_list<const float*> pointers)
{
    for (const float* p : pointers)
        if (!p)
            return false;
    return true;
}

void getVector(const OpenALSourceImpl* record, ALenum param, float* x, float* y, float* z)
{
    if (hasSource(record) && allSet({x, y, z}))
        alGetSource3f(record->source, param, x, y, z);
}

} // namespace

OpenALAudio::OpenALAudio() = default;

OpenALAudio::~OpenALAudio()
{
    shutdown();
}

bool OpenALAudio::initialize()
{
    if (initialized)
        return true;
    device = alcOpenDevice(nullptr);
    if (!device)
    {
        ORVEL_WARN("OpenAL: alcOpenDevice failed (no audio device; continuing without audio)");
        return false;
    }
    context = alcCreateContext(device, nullptr);
    if (!context)
    {
        alcCloseDevice(device);
        device = nullptr;
        ORVEL_ERROR("OpenAL: alcCreateContext failed");
        return false;
    }
    if (!alcMakeContextCurrent(context))
    {
        alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        ORVEL_ERROR("OpenAL: alcMakeContextCurrent failed");
        return false;
    }
    life = std::make_shared<AlDeviceLife>();
    initialized = true;
    return true;
}

bool OpenALAudio::initializeUnheard()
{
    if (initialized)
        return true;
    const auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    const auto setThreadContext =
        reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") ||
        !alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") || !openLoopback || !setThreadContext)
    {
        ORVEL_WARN("OpenAL: no loopback device or thread context; a device that is not heard cannot be opened");
        return false;
    }
    device = openLoopback(nullptr);
    const ALCint attributes[] = {
        ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, 44100, 0};
    context = device ? alcCreateContext(device, attributes) : nullptr;
    if (!context || !setThreadContext(context))
    {
        if (context)
            alcDestroyContext(context);
        if (device)
            alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        ORVEL_WARN("OpenAL: the loopback device could not be opened");
        return false;
    }
    life = std::make_shared<AlDeviceLife>();
    isThreadContext = true;
    initialized = true;
    return true;
}

void OpenALAudio::shutdown()
{
    if (!initialized)
        return;
    // Names still held by records belong to this device; from now on releasing them makes no OpenAL call.
    if (life)
        life->isOpen = false;
    life.reset();
    if (isThreadContext)
    {
        const auto setThreadContext =
            reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
        setThreadContext(nullptr);
    }
    else
    {
        alcMakeContextCurrent(nullptr);
    }
    isThreadContext = false;
    if (context)
        alcDestroyContext(context);
    context = nullptr;
    if (device)
        alcCloseDevice(device);
    device = nullptr;
    initialized = false;
}

OpenALSourceImpl* OpenALAudio::createSourceFromMountedPath(const char* path)
{
    if (!path || !initialized)
        return nullptr;
    if (!FsMount::exists(path))
    {
        ORVEL_WARN("OpenAL: mounted path '{}' does not exist", path);
        return nullptr;
    }
    PcmGuard guard;
    {
        const std::vector<uint8_t> bytes = FsMount::readBytesFile(path);
        if (bytes.empty())
        {
            ORVEL_WARN("OpenAL: failed to read '{}'", path);
            return nullptr;
        }
        if (!LoadWAVFromMemory(bytes.data(), bytes.size(), &guard.pcm))
        {
            ORVEL_WARN("OpenAL: LoadWAVFromMemory failed for '{}'", path);
            return nullptr;
        }
    }
    auto shared = std::make_shared<AlSharedBuffer>(AlSharedBuffer{uploadBuffer(guard.pcm, life)});
    if (shared->buffer.get() == 0)
        return nullptr;
    AlSource source = makeSource(shared->buffer.get(), life);
    if (source.get() == 0)
        return nullptr;

    auto* record = new OpenALSourceImpl;
    record->buffer = shared->buffer.get();
    record->sizeBytes = static_cast<int32_t>(guard.pcm.sizeBytes);
    record->sampleRate = static_cast<int32_t>(guard.pcm.sampleRate);
    record->channels = guard.pcm.formatCode >= 2 ? 2 : 1;
    record->bytesPerSample = (guard.pcm.formatCode == 0 || guard.pcm.formatCode == 2) ? 1 : 2;
    record->ownsBuffer = true;
    record->bufferHolder = std::move(shared);
    record->device = life;
    record->source = source.release();
    return record;
}

OpenALSourceImpl* OpenALAudio::cloneSource(const OpenALSourceImpl* original)
{
    if (!original || original->source == 0 || original->buffer == 0)
        return nullptr;
    AlSource source = makeSource(original->buffer, original->device);
    if (source.get() == 0)
        return nullptr;
    auto* record = new OpenALSourceImpl;
    record->buffer = original->buffer;
    record->sizeBytes = original->sizeBytes;
    record->sampleRate = original->sampleRate;
    record->channels = original->channels;
    record->bytesPerSample = original->bytesPerSample;
    record->ownsBuffer = false;
    record->bufferHolder = original->bufferHolder;
    record->device = original->device;
    record->source = source.release();
    return record;
}

void OpenALAudio::destroySource(OpenALSourceImpl* record)
{
    if (!record)
        return;
    // The source goes first: OpenAL will not delete a buffer that a source still has attached.
    if (record->source != 0)
        AlSource(record->source, record->device).reset();
    record->source = 0;
    record->bufferHolder.reset();
    delete record;
}

void OpenALAudio::play(OpenALSourceImpl* record)
{
    if (hasSource(record))
        alSourcePlay(record->source);
}

void OpenALAudio::stop(OpenALSourceImpl* record)
{
    if (hasSource(record))
        alSourceStop(record->source);
}

void OpenALAudio::pause(OpenALSourceImpl* record)
{
    if (hasSource(record))
        alSourcePause(record->source);
}

bool OpenALAudio::isPlaying(const OpenALSourceImpl* record)
{
    if (!hasSource(record))
        return false;
    ALint state = AL_INITIAL;
    alGetSourcei(record->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void OpenALAudio::setSourceVolume(OpenALSourceImpl* record, float gain)
{
    setFloat(record, AL_GAIN, gain);
}

float OpenALAudio::getSourceVolume(const OpenALSourceImpl* record)
{
    return getFloat(record, AL_GAIN, 1.0f);
}

void OpenALAudio::setSourcePitch(OpenALSourceImpl* record, float pitch)
{
    setFloat(record, AL_PITCH, pitch);
}

float OpenALAudio::getSourcePitch(const OpenALSourceImpl* record)
{
    return getFloat(record, AL_PITCH, 1.0f);
}

void OpenALAudio::setSourceLooping(OpenALSourceImpl* record, bool loop)
{
    setFlag(record, AL_LOOPING, loop);
}

bool OpenALAudio::getSourceLooping(const OpenALSourceImpl* record)
{
    return getFlag(record, AL_LOOPING);
}

void OpenALAudio::setSourcePosition(OpenALSourceImpl* record, float x, float y, float z)
{
    setVector(record, AL_POSITION, x, y, z);
}

void OpenALAudio::getSourcePosition(const OpenALSourceImpl* record, float* x, float* y, float* z)
{
    getVector(record, AL_POSITION, x, y, z);
}

void OpenALAudio::setSourceVelocity(OpenALSourceImpl* record, float x, float y, float z)
{
    setVector(record, AL_VELOCITY, x, y, z);
}

void OpenALAudio::getSourceVelocity(const OpenALSourceImpl* record, float* x, float* y, float* z)
{
    getVector(record, AL_VELOCITY, x, y, z);
}

void OpenALAudio::setSourceDirection(OpenALSourceImpl* record, float x, float y, float z)
{
    setVector(record, AL_DIRECTION, x, y, z);
}

void OpenALAudio::getSourceDirection(const OpenALSourceImpl* record, float* x, float* y, float* z)
{
    getVector(record, AL_DIRECTION, x, y, z);
}

void OpenALAudio::setSourceCone(OpenALSourceImpl* record, float innerAngle, float outerAngle, float outerGain)
{
    setFloat(record, AL_CONE_INNER_ANGLE, innerAngle);
    setFloat(record, AL_CONE_OUTER_ANGLE, outerAngle);
    setFloat(record, AL_CONE_OUTER_GAIN, outerGain);
}

void OpenALAudio::getSourceCone(const OpenALSourceImpl* record, float* innerAngle, float* outerAngle, float* outerGain)
{
    getFloatInto(record, AL_CONE_INNER_ANGLE, innerAngle);
    getFloatInto(record, AL_CONE_OUTER_ANGLE, outerAngle);
    getFloatInto(record, AL_CONE_OUTER_GAIN, outerGain);
}

void OpenALAudio::setSourceAttenuationDistances(OpenALSourceImpl* record, float referenceDistance, float maxDistance)
{
    setFloat(record, AL_REFERENCE_DISTANCE, referenceDistance);
    setFloat(record, AL_MAX_DISTANCE, maxDistance);
}

void OpenALAudio::getSourceAttenuationDistances(const OpenALSourceImpl* record, float* referenceDistance,
                                                float* maxDistance)
{
    getFloatInto(record, AL_REFERENCE_DISTANCE, referenceDistance);
    getFloatInto(record, AL_MAX_DISTANCE, maxDistance);
}

void OpenALAudio::setSourceRolloff(OpenALSourceImpl* record, float rolloff)
{
    setFloat(record, AL_ROLLOFF_FACTOR, rolloff);
}

float OpenALAudio::getSourceRolloff(const OpenALSourceImpl* record)
{
    return getFloat(record, AL_ROLLOFF_FACTOR, 1.0f);
}

void OpenALAudio::setSourceRelative(OpenALSourceImpl* record, bool relative)
{
    setFlag(record, AL_SOURCE_RELATIVE, relative);
}

bool OpenALAudio::getSourceRelative(const OpenALSourceImpl* record)
{
    return getFlag(record, AL_SOURCE_RELATIVE);
}

float OpenALAudio::getSourceDuration(const OpenALSourceImpl* record)
{
    if (!record)
        return 0.0f;
    const int32_t rate = record->sampleRate;
    const int32_t frameBytes = record->channels * record->bytesPerSample;
    if (rate <= 0 || frameBytes <= 0)
        return 0.0f;
    const uint32_t divisor = static_cast<uint32_t>(frameBytes) * static_cast<uint32_t>(rate);
    if (divisor == 0)
        return 0.0f;
    return static_cast<float>(record->sizeBytes) / static_cast<float>(divisor);
}

float OpenALAudio::getSourceTell(const OpenALSourceImpl* record)
{
    float seconds = 0.0f;
    if (hasSource(record) && record->sampleRate > 0)
        alGetSourcef(record->source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void OpenALAudio::setSourceSeek(OpenALSourceImpl* record, float seconds)
{
    if (hasSource(record))
        alSourcef(record->source, AL_SEC_OFFSET, seconds);
}

void OpenALAudio::setVolume(float) {}

float OpenALAudio::getVolume()
{
    return 1.0f;
}

void OpenALAudio::setPosition(float x, float y, float z)
{
    if (initialized)
        alListener3f(AL_POSITION, x, y, z);
}

void OpenALAudio::getPosition(float* x, float* y, float* z)
{
    if (initialized && allSet({x, y, z}))
        alGetListener3f(AL_POSITION, x, y, z);
}

void OpenALAudio::setVelocity(float x, float y, float z)
{
    if (initialized)
        alListener3f(AL_VELOCITY, x, y, z);
}

void OpenALAudio::getVelocity(float* x, float* y, float* z)
{
    if (initialized && allSet({x, y, z}))
        alGetListener3f(AL_VELOCITY, x, y, z);
}

void OpenALAudio::setOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    if (!initialized)
        return;
    const float values[6] = {atX, atY, atZ, upX, upY, upZ};
    alListenerfv(AL_ORIENTATION, values);
}

void OpenALAudio::getOrientation(float* atX, float* atY, float* atZ, float* upX, float* upY, float* upZ)
{
    if (!initialized || !allSet({atX, atY, atZ, upX, upY, upZ}))
        return;
    float values[6] = {};
    alGetListenerfv(AL_ORIENTATION, values);
    *atX = values[0];
    *atY = values[1];
    *atZ = values[2];
    *upX = values[3];
    *upY = values[4];
    *upZ = values[5];
}

void OpenALAudio::setDistanceModel(const char* name)
{
    if (!initialized)
        return;
    const bool linear = name && (std::strcmp(name, "linear") == 0 || std::strcmp(name, "linear_clamped") == 0);
    alDistanceModel(linear ? AL_LINEAR_DISTANCE_CLAMPED : AL_INVERSE_DISTANCE_CLAMPED);
}

const char* OpenALAudio::getDistanceModel()
{
    if (!initialized)
        return "inverse_clamped";
    switch (alGetInteger(AL_DISTANCE_MODEL))
    {
    case AL_INVERSE_DISTANCE:
        return "inverse";
    case AL_LINEAR_DISTANCE:
        return "linear";
    case AL_LINEAR_DISTANCE_CLAMPED:
        return "linear_clamped";
    default:
        return "inverse_clamped";
    }
}

void OpenALAudio::setDopplerScale(float scale)
{
    if (initialized)
        alDopplerFactor(scale);
}

float OpenALAudio::getDopplerScale()
{
    return initialized ? alGetFloat(AL_DOPPLER_FACTOR) : 1.0f;
}

int OpenALAudio::getActiveSourceCount()
{
    return 0;
}

} // namespace Orvel3D
