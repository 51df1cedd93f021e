#include "blend/blend_read.h"

#include <cinttypes>
#include <cstring>

namespace Orvel3D
{

FieldAt FindField(BlendLoadContext& ctx, int32_t s, std::initializer_list<std::string_view> names)
{
    if (s < 0)
        return {};
    for (std::string_view name : names)
    {
        const int32_t k = ctx.findField(s, name);
        if (k >= 0)
            return {true, ctx.offsetOf(s, k)};
    }
    return {};
}

int32_t FindStruct(const BlendLoadContext& ctx, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
    {
        const int32_t s = ctx.findStruct(name);
        if (s >= 0)
            return s;
    }
    return -1;
}

namespace
{

std::optional<Resolved> toResolved(const BlendLoadContext& ctx, const std::optional<AddrHit>& hit)
{
    if (!hit || hit->block >= ctx.blocks.size())
        return std::nullopt;
    const BlendBlock& block = ctx.blocks[hit->block];
    if (!block.data || hit->offset >= block.len)
        return std::nullopt;
    return Resolved{hit->block, hit->offset, blockView(block).sub(hit->offset, block.len - hit->offset)};
}

} // namespace

std::optional<Resolved> ResolveExact(BlendLoadContext& ctx, uint64_t addr, size_t from)
{
    if (addr == 0)
        return std::nullopt;
    return toResolved(ctx, ctx.addrMap.find(addr, from, ctx.work));
}

std::optional<Resolved> ResolveAny(BlendLoadContext& ctx, uint64_t addr, size_t from)
{
    if (addr == 0)
        return std::nullopt;
    if (auto exact = toResolved(ctx, ctx.addrMap.find(addr, from, ctx.work)))
        return exact;
    return toResolved(ctx, ctx.addrMap.findContaining(addr, from, ctx.work));
}

bool CodeStartsWith(const BlendBlock& block, const char* two)
{
    return block.code[0] == two[0] && block.code[1] == two[1];
}

std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string ReadIdNameWithoutCode(const ByteView& view, uint32_t off)
{
    std::string name = TrimRight(view.text(off, 66));
    return name.size() >= 3 ? name.substr(2) : name;
}

bool OutputBudget::take(uint64_t& used, uint64_t cap, uint64_t n, const char* what, const DiagStream& diag)
{
    if (n <= cap && used <= cap - n)
    {
        used += n;
        return true;
    }
    if (diag)
        std::fprintf(diag.get(), "[blend_load] output budget: %" PRIu64 " %s skipped (cap %" PRIu64 ")\n", n, what,
                     cap);
    return false;
}

} // namespace Orvel3D
