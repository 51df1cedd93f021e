// Host memory that script objects hold (a mesh's vertices, a scene's nodes), counted in the heap of the VM that
// made them, so that one budget covers a game's script heap and the engine objects it creates, and the collector
// sees how much a dropped object really frees. It does not measure anything itself: callers say how many bytes.
#pragma once

#include <cstddef>
#include <memory>

struct WrenVM;

namespace Orvel3D
{

// The VM an account counts in, shared by the host and every account: the host clears it once the VM is freed, so
// an account that outlives its VM (a scene held by a process-wide table) releases nothing.
struct VmLifetime
{
    WrenVM* vm = nullptr;
};

// The bytes one object holds outside the VM, counted in its VM's heap until the account is destroyed or resized.
class HostMemoryAccount
{
public:
    HostMemoryAccount() = default;
    // Counts in the VM that `lifetime` names (none when null).
    explicit HostMemoryAccount(std::shared_ptr<const VmLifetime> lifetime) : life(std::move(lifetime)) {}
    HostMemoryAccount(const HostMemoryAccount&) = delete;
    HostMemoryAccount& operator=(const HostMemoryAccount&) = delete;
    HostMemoryAccount(HostMemoryAccount&& other) noexcept;
    HostMemoryAccount& operator=(HostMemoryAccount&& other) noexcept;
    // Releases what the account holds (safe from a finalizer).
    ~HostMemoryAccount();

    // Makes the account hold `total` bytes: a growth is reserved in the VM, which may collect garbage first; false
    // (and nothing changed) when the VM's memory budget refuses it. A shrink is released and always succeeds. An
    // account without a live VM holds nothing and always succeeds. Not from a finalizer.
    [[nodiscard]] bool resize(std::size_t total);

    // The bytes held.
    [[nodiscard]] std::size_t bytes() const { return held; }

    // Whether the account was made for a VM (a default-made one counts nothing).
    [[nodiscard]] bool isOpen() const { return life != nullptr; }

private:
    void release() noexcept;

    std::shared_ptr<const VmLifetime> life;
    std::size_t held = 0;
};

// Counts `bytes` in the VM's heap until the VM is freed, for host memory that a script made and that has no
// account of its own (animation parameters, which the host clears with the VM; the longer name a script gives a
// detached node). False, and nothing counted, when the VM's memory budget refuses them. Not from a finalizer.
[[nodiscard]] bool ReserveForVmLife(WrenVM* vm, std::size_t bytes);

// Makes the running foreign method fail with the runtime error "Out of memory.", the error the VM gives its own
// allocations past the budget; the binding returns right after.
void RaiseOutOfMemory(WrenVM* vm);

} // namespace Orvel3D
