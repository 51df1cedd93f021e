/*
 * Moves, grows, shrinks and releases the bytes an account counts in its VM's external total. Each
 * step checks the shared lifetime first, so nothing is counted against a VM that is gone.
 */
#include "wren/host_memory.h"

#include <wren.h>
#include <wren_ext.h>

#include <utility>

namespace Orvel3D
{

HostMemoryAccount::HostMemoryAccount(HostMemoryAccount&& other) noexcept
    : life(std::move(other.life)), held(std::exchange(other.held, 0))
{
}

HostMemoryAccount& HostMemoryAccount::operator=(HostMemoryAccount&& other) noexcept
{
    if (this != &other)
    {
        // The old count is released before the other account's count is taken over, so no bytes
        // are counted twice.
        release();
        life = std::move(other.life);
        held = std::exchange(other.held, 0);
    }
    return *this;
}

HostMemoryAccount::~HostMemoryAccount()
{
    release();
}

bool HostMemoryAccount::resize(std::size_t total)
{
    WrenVM* vm = life ? life->vm : nullptr;
    if (vm == nullptr)
    {
        held = 0;
        return true;
    }
    if (total > held)
    {
        if (!wrenReserveExternalBytes(vm, total - held))
        {
            return false;
        }
    }
    else
    {
        // A shrink releases only the difference; an equal total releases 0.
        wrenReleaseExternalBytes(vm, held - total);
    }
    held = total;
    return true;
}

void HostMemoryAccount::release() noexcept
{
    if (life && life->vm != nullptr && held > 0)
    {
        wrenReleaseExternalBytes(life->vm, held);
    }
    held = 0;
}

bool ReserveForVmLife(WrenVM* vm, std::size_t bytes)
{
    return bytes == 0 || wrenReserveExternalBytes(vm, bytes);
}

void RaiseOutOfMemory(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, "Out of memory.");
    // The message in slot 0 becomes the fiber's runtime error.
    wrenAbortFiber(vm, 0);
}

} // namespace Orvel3D
