/*
 * Keeps handles in a set, so keeping one twice stores it once and stopKeeping hands back its
 * release only once; deferred handles wait in a list until releasePending. Every release goes
 * through `owner`, so after close clears it the ledger only forgets handles.
 */
#include "wren/wren_handle_ledger.h"

#include <wren.h>

namespace Orvel3D
{

void WrenHandleLedger::keep(WrenHandle* handle)
{
    if (handle != nullptr)
    {
        kept.insert(handle);
    }
}

bool WrenHandleLedger::stopKeeping(WrenHandle* handle)
{
    return handle != nullptr && kept.erase(handle) > 0;
}

void WrenHandleLedger::releaseAfterCall(WrenHandle* handle)
{
    if (handle != nullptr)
    {
        pending.push_back(handle);
    }
}

void WrenHandleLedger::releaseKeptAfterCall(WrenVM* vm, WrenHandle* handle)
{
    // The VM check ignores finalizers of an earlier VM, and a false stopKeeping means releaseAll
    // already released the handle, so nothing is released twice.
    if (vm != nullptr && vm == owner && stopKeeping(handle))
    {
        releaseAfterCall(handle);
    }
}

void WrenHandleLedger::releasePending()
{
    if (owner == nullptr)
    {
        pending.clear();
        return;
    }
    // Releasing a handle runs no script code, so no finalizer can add to the list while it is drained.
    for (WrenHandle* handle : pending)
    {
        wrenReleaseHandle(owner, handle);
    }
    pending.clear();
}

void WrenHandleLedger::releaseAll()
{
    if (owner != nullptr)
    {
        for (WrenHandle* handle : kept)
        {
            wrenReleaseHandle(owner, handle);
        }
    }
    kept.clear();
    releasePending();
}

void WrenHandleLedger::close()
{
    owner = nullptr;
    kept.clear();
    pending.clear();
}

} // namespace Orvel3D
