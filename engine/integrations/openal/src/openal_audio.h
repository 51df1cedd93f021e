// The program's one audio output: opens OpenAL Soft's default device with one current context, turns sound files
// of the mounted project into playable sources (one buffer holding the whole decoded file, one source playing
// it), and offers per-source, listener and global operations. No streaming, no mixing of its own and no list of
// live sources; everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <memory>

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace Orvel3D
{

struct AlDeviceLife;
struct AlSharedBuffer;

// One playable sound. Made by OpenALAudio (from a file or as a clone) and freed only by its destroySource; in
// between it belongs to whoever holds it (a script Source object).
struct OpenALSourceImpl
{
    uint32_t source = 0;    // OpenAL source name; 0 means none
    uint32_t buffer = 0;    // OpenAL buffer name attached to the source
    int32_t sizeBytes = 0;  // byte length of the PCM in the buffer
    int32_t sampleRate = 0; // frames per second
    int32_t channels = 1;   // 1 or 2
    int32_t bytesPerSample = 2;
    bool ownsBuffer = false; // true for a record made from a file, false for a clone
    // The buffer is shared by a sound and its clones; whichever record is released last deletes it, after its
    // own source is gone (OpenAL refuses to delete a buffer that a source still plays).
    std::shared_ptr<AlSharedBuffer> bufferHolder;
    // Tells whether the device these names belong to is still open.
    std::shared_ptr<const AlDeviceLife> device;
};

class OpenALAudio
{
public:
    OpenALAudio();
    OpenALAudio(const OpenALAudio&) = delete;
    OpenALAudio& operator=(const OpenALAudio&) = delete;
    // Performs the same teardown as `shutdown`.
    ~OpenALAudio();

    // Opens the default device, creates a context and makes it current. Returns true when open (also when it
    // already was); on failure logs once, leaves everything closed and returns false.
    [[nodiscard]] bool initialize();
    // Opens a device that is never heard, for a game that is loaded only to be thrown away: OpenAL Soft's
    // loopback device, whose mix nothing ever renders, with a context current on the calling thread only. The
    // process's current context (the heard device's) stays as it is and is in effect again after `shutdown`.
    // Sounds load and play on it as on a heard device. Returns true when open; on failure (no loopback device or
    // thread context) logs once and returns false.
    [[nodiscard]] bool initializeUnheard();
    // Closes the context and device; does nothing when not open. Sources and buffers still held are not deleted
    // first; releasing them later makes no OpenAL call. May be called twice.
    void shutdown();
    bool isInitialized() const { return initialized; }

    // Reads `path` through the project mount, decodes it and makes a new source playing it. Returns a record
    // owned by the caller (release it with destroySource), or null: when `path` is null or the device is closed
    // (silently), when the file is missing, empty or cannot be decoded (one warning naming the path), or when
    // OpenAL refuses the buffer or source (silently).
    [[nodiscard]] OpenALSourceImpl* createSourceFromMountedPath(const char* path);
    // Makes a new source that plays `record`'s buffer, with OpenAL's default properties and stopped. Returns a
    // record owned by the caller, or null when `record` is null, has no source or buffer, or no source can be made.
    [[nodiscard]] OpenALSourceImpl* cloneSource(const OpenALSourceImpl* record);
    // Deletes `record`'s source, deletes its buffer when no other record shares it any more, and frees the
    // record. After the device closed only the record is freed. A null `record` is ignored. Static: the record
    // knows its device, so it can be released after the OpenALAudio that made it is gone.
    static void destroySource(OpenALSourceImpl* record);

    // Per-source operations: each does nothing, or returns the default named, for a null record or source 0.
    void play(OpenALSourceImpl* record);
    void stop(OpenALSourceImpl* record);
    void pause(OpenALSourceImpl* record);
    bool isPlaying(const OpenALSourceImpl* record); // false
    void setSourceVolume(OpenALSourceImpl* record, float gain);
    float getSourceVolume(const OpenALSourceImpl* record); // 1.0
    void setSourcePitch(OpenALSourceImpl* record, float pitch);
    float getSourcePitch(const OpenALSourceImpl* record); // 1.0
    void setSourceLooping(OpenALSourceImpl* record, bool loop);
    bool getSourceLooping(const OpenALSourceImpl* record); // false
    void setSourcePosition(OpenALSourceImpl* record, float x, float y, float z);
    // Writes only when all three pointers are non-null.
    void getSourcePosition(const OpenALSourceImpl* record, float* x, float* y, float* z);
    void setSourceVelocity(OpenALSourceImpl* record, float x, float y, float z);
    void getSourceVelocity(const OpenALSourceImpl* record, float* x, float* y, float* z);
    void setSourceDirection(OpenALSourceImpl* record, float x, float y, float z);
    void getSourceDirection(const OpenALSourceImpl* record, float* x, float* y, float* z);
    void setSourceCone(OpenALSourceImpl* record, float innerAngle, float outerAngle, float outerGain);
    // Writes each value whose pointer is non-null.
    void getSourceCone(const OpenALSourceImpl* record, float* innerAngle, float* outerAngle, float* outerGain);
    void setSourceAttenuationDistances(OpenALSourceImpl* record, float referenceDistance, float maxDistance);
    void getSourceAttenuationDistances(const OpenALSourceImpl* record, float* referenceDistance, float* maxDistance);
    void setSourceRolloff(OpenALSourceImpl* record, float rolloff);
    float getSourceRolloff(const OpenALSourceImpl* record); // 1.0
    void setSourceRelative(OpenALSourceImpl* record, bool relative);
    bool getSourceRelative(const OpenALSourceImpl* record); // false
    // Seconds of PCM in the buffer, from the record alone; 0 for a null record or a record without a rate.
    float getSourceDuration(const OpenALSourceImpl* record);
    // Playback position in seconds; 0 for a source that never played.
    float getSourceTell(const OpenALSourceImpl* record);
    void setSourceSeek(OpenALSourceImpl* record, float seconds);

    // Listener and global operations: each does nothing, or returns the default named, while not open.
    void setVolume(float volume); // no effect, open or not
    float getVolume();            // always 1.0
    void setPosition(float x, float y, float z);
    void getPosition(float* x, float* y, float* z);
    void setVelocity(float x, float y, float z);
    void getVelocity(float* x, float* y, float* z);
    void setOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    // Writes only when all six pointers are non-null.
    void getOrientation(float* atX, float* atY, float* atZ, float* upX, float* upY, float* upZ);
    // "linear" and "linear_clamped" select the linear clamped model; every other name (a null one included)
    // selects the inverse clamped model. Names are compared exactly.
    void setDistanceModel(const char* name);
    // "inverse", "linear", "linear_clamped" or "inverse_clamped" (also while not open). The text is static.
    const char* getDistanceModel();
    void setDopplerScale(float scale);
    float getDopplerScale();    // 1.0
    int getActiveSourceCount(); // always 0

private:
    bool initialized = false;
    bool isThreadContext = false;  // the context is current on the opening thread only (initializeUnheard)
    ALCdevice* device = nullptr;   // owned; closed in shutdown
    ALCcontext* context = nullptr; // owned; destroyed in shutdown before the device closes
    // Shared with every name made on the open device; marked closed in shutdown.
    std::shared_ptr<AlDeviceLife> life;
};

} // namespace Orvel3D
