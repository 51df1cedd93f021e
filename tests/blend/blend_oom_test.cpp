// Allocation failure inside a load is reported as "blend_load: out of memory", never thrown. This test
// binary replaces the global allocation functions so that a request above a set size fails on demand.
#include "blend_test_writer.h"

#include "blend/blend_loader.h"
#include "blend/blend_prepare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace
{

std::atomic<size_t> s_failAbove{0};

void* allocate(size_t n)
{
    const size_t limit = s_failAbove.load();
    if (limit != 0 && n > limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Fails every allocation above `limit` bytes while it lives.
struct FailLargeAllocations
{
    explicit FailLargeAllocations(size_t limit) { s_failAbove = limit; }
    ~FailLargeAllocations() { s_failAbove = 0; }
};

} // namespace

void* operator new(size_t n)
{
    return allocate(n);
}
void* operator new[](size_t n)
{
    return allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    const size_t limit = s_failAbove.load();
    return (limit != 0 && n > limit) ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept
{
    return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{

using namespace BlendTest;

TEST(BlendOutOfMemory, FailedAllocationsBecomeTheFailureText)
{
    // A 40 MiB image: unwrapping it needs one 40 MiB buffer.
    File big = smallScene(blenderLikeCatalogue());
    big.blocks.insert(big.blocks.begin(), Block{"DATA", 0, 0x1000, 1, std::string(40u << 20, 'x')});
    const std::string packed = zstdWrap(big.bytes());
    // A catalogue of 60000 empty names: its name list (views of the names in place) needs about 1 MiB.
    Catalogue names = blenderLikeCatalogue();
    File manyNames;
    std::string body = names.body();
    const std::string extra(60000, '\0');
    body.insert(12, extra);
    const uint32_t count = static_cast<uint32_t>(names.names.size() + extra.size());
    body.replace(8, 4, reinterpret_cast<const char*>(&count), 4);
    manyNames.add("DNA1", 0, 1, 1, body);
    manyNames.addEnd();
    const std::string raw = manyNames.bytes();

    const std::pair<const std::string*, size_t> cases[] = {{&packed, 16u << 20}, {&raw, 1u << 19}};
    for (const auto& [input, limit] : cases)
    {
        const FailLargeAllocations guard(limit);
        const Orvel3D::LoadBlendResult result = Orvel3D::LoadBlendFromMemory(input->data(), input->size());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "blend_load: out of memory");
    }
    // Without the limit both inputs get past every step that the limit failed.
    for (const std::string* input : {&packed, &raw})
    {
        Orvel3D::PreparedBlend prepared;
        std::string error;
        EXPECT_TRUE(Orvel3D::PrepareBlend(input->data(), input->size(), prepared, error)) << error;
    }
}

} // namespace
