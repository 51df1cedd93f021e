// Non-owning references that notice when their target is destroyed. An object that can be pointed at without
// being owned carries a `LifeToken`; a `WeakRef` to it answers null once the object is gone, so a camera never
// reads through a node that a script's detach-and-release destroyed. Single-threaded; owns nothing.
#pragma once

#include <cstddef>
#include <memory>

namespace Orvel3D
{

// Expires when the object that holds it is destroyed. A copied or moved-to object is a different object at a
// different address, so it gets a token of its own instead of sharing the source's.
class LifeToken
{
public:
    LifeToken() : alive(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }

    // A watcher that expires together with this token.
    [[nodiscard]] std::weak_ptr<const void> watch() const { return alive; }

private:
    std::shared_ptr<const void> alive;
};

// A pointer to a `T` (which has a public member `LifeToken lifeToken`) that reads as null once the target has
// been destroyed. Assign a raw pointer or nullptr to set it; read it with `get()`.
template <typename T>
class WeakRef
{
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T* target) : ptr(target)
    {
        if (target)
        {
            watcher = target->lifeToken.watch();
        }
    }

    // The target, or null when none was set or it has been destroyed since.
    [[nodiscard]] T* get() const { return (ptr && !watcher.expired()) ? ptr : nullptr; }

    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const T* other) const { return get() == other; }

private:
    T* ptr = nullptr;
    std::weak_ptr<const void> watcher;
};

} // namespace Orvel3D
