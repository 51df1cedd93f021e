// The script host's handle ledger: the Wren handles that bindings keep beyond one foreign call (animation
// callbacks, a Node's Map of nodes, the Wren objects that own the meshes scene nodes show, a BlendResult's Map of
// configurations) and the handles waiting to be released once the running call into the VM has returned.
// It belongs to one WrenVm and follows its VMs: every handle it holds is released before the VM is freed. It
// never calls into the VM beyond releasing handles, so the bindings and finalizers may use it at any time.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

struct WrenVM;
struct WrenHandle;

namespace Orvel3D
{

class WrenHandleLedger
{
public:
    // From now on the ledger holds handles of `vm` (set when the host makes a VM).
    void open(WrenVM* vm) { owner = vm; }

    // Keeps `handle` of the open VM until releaseAll (a null handle is ignored).
    void keep(WrenHandle* handle);

    // Stops keeping `handle`; true when it was kept, and the caller then owns its release.
    bool stopKeeping(WrenHandle* handle);

    // Releases `handle` of the open VM after the running call into the VM returns (releasePending). For
    // finalizers, which must not touch the VM. A null handle is ignored.
    void releaseAfterCall(WrenHandle* handle);

    // For finalizers and owners that may die while the VM runs: when `handle` of `vm` is still kept, stops keeping
    // it and releases it after the running call; otherwise (releaseAll already did, or `vm` is an earlier VM)
    // does nothing.
    void releaseKeptAfterCall(WrenVM* vm, WrenHandle* handle);

    // Releases the handles waiting since the last call into the VM; without an open VM only forgets them.
    void releasePending();

    // Releases every kept and waiting handle; the host calls it right before it frees the VM.
    void releaseAll();

    // Forgets the VM after it was freed: handles that its finalizers gave up while it was freed died with it.
    void close();

    // How many handles are kept; for tests of unbounded growth.
    [[nodiscard]] size_t keptCount() const { return kept.size(); }

private:
    WrenVM* owner = nullptr;
    std::unordered_set<WrenHandle*> kept;
    std::vector<WrenHandle*> pending;
};

} // namespace Orvel3D
