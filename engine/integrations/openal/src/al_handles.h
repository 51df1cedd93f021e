// Owners of OpenAL names. Every name belongs to one open device; `AlDeviceLife` tells whether that device is
// still open, so a name released after the device closed (a script finalizer running late, say) is dropped
// without an OpenAL call that could hit a name of a later device. Nothing here opens or closes devices.
#pragma once

#include <AL/al.h>

#include <memory>
#include <utility>

namespace Orvel3D
{

// Shared by the audio device and every name made while it is open; the device clears `isOpen` when it closes.
struct AlDeviceLife
{
    bool isOpen = true;
};
using AlDeviceToken = std::shared_ptr<const AlDeviceLife>;

// One OpenAL name, deleted with `Delete` when the owner goes away while its device is still open.
// Move-only; `release` hands the name over without deleting it.
template <void (*Delete)(ALsizei, const ALuint*)> class AlName
{
public:
    AlName() = default;
    AlName(ALuint name, AlDeviceToken device) : name_(name), device_(std::move(device)) {}
    AlName(const AlName&) = delete;
    AlName& operator=(const AlName&) = delete;
    AlName(AlName&& other) noexcept : name_(std::exchange(other.name_, 0)), device_(std::move(other.device_)) {}
    AlName& operator=(AlName&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            name_ = std::exchange(other.name_, 0);
            device_ = std::move(other.device_);
        }
        return *this;
    }
    ~AlName() { reset(); }

    ALuint get() const { return name_; }

    // Gives up ownership: the caller deletes the name from now on.
    ALuint release() { return std::exchange(name_, 0); }

    void reset()
    {
        if (name_ != 0 && device_ && device_->isOpen)
            Delete(1, &name_);
        name_ = 0;
        device_.reset();
    }

private:
    ALuint name_ = 0;
    AlDeviceToken device_;
};

inline void DeleteAlSources(ALsizei n, const ALuint* names)
{
    alDeleteSources(n, names);
}

inline void DeleteAlBuffers(ALsizei n, const ALuint* names)
{
    alDeleteBuffers(n, names);
}

using AlSource = AlName<DeleteAlSources>;
using AlBuffer = AlName<DeleteAlBuffers>;

// A buffer shared by a sound and its clones through std::shared_ptr: the last holder deletes it.
struct AlSharedBuffer
{
    AlBuffer buffer;
};

} // namespace Orvel3D
