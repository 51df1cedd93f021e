#include "blend/blend_diagnostics.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace Orvel3D
{

namespace
{

bool isPrintableByte(uint8_t c)
{
    return c >= 32 && c <= 126;
}

void writeHex(FILE* out, ByteView body)
{
    for (uint64_t i = 0; i < body.size(); ++i)
        std::fprintf(out, (i % 16 == 15) ? "%02x\n" : "%02x ", body.data()[i]);
    if (body.size() % 16 != 0)
        std::fputc('\n', out);
}

// Writes the body's leading NUL-terminated text when it looks like one (1 to 1023 printable bytes).
void writeTextCheck(FILE* out, ByteView body)
{
    const uint64_t scan = std::min<uint64_t>(body.size(), 1024);
    const void* nul = scan ? std::memchr(body.data(), 0, static_cast<size_t>(scan)) : nullptr;
    if (!nul)
        return;
    const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - body.data());
    if (len < 1 || len > 1023)
        return;
    for (size_t i = 0; i < len; ++i)
    {
        const uint8_t c = body.data()[i];
        if (!isPrintableByte(c) && c != '\t' && c != '\n' && c != '\r')
            return;
    }
    std::string text;
    for (size_t i = 0; i < len; ++i)
    {
        const uint8_t c = body.data()[i];
        if (c == '\\' || c == '"')
            text.push_back('\\');
        text.push_back(isPrintableByte(c) ? static_cast<char>(c) : '.');
    }
    std::fprintf(out, "  [c string: \"%s\"]\n", text.c_str());
}

void writeCharValue(FILE* out, ByteView field, uint64_t width)
{
    const uint8_t first = field.u8(0);
    std::fprintf(out, "0x%02x (%d)", first, static_cast<int>(first));
    if (isPrintableByte(first))
        std::fprintf(out, " '%c'", static_cast<char>(first));
    if (width <= 1)
        return;
    std::string text;
    const uint64_t limit = std::min<uint64_t>(width, 256);
    for (uint64_t i = 0; i < limit && field.u8(i) != 0; ++i)
        text.push_back(isPrintableByte(field.u8(i)) ? static_cast<char>(field.u8(i)) : '.');
    std::fprintf(out, "  \"%s\"", text.c_str());
}

// One field value, chosen by the type name alone; nothing when the width is too small for the type.
void writeFieldValue(FILE* out, std::string_view type, ByteView field, uint64_t width, int32_t ptrSize)
{
    const auto ptr = static_cast<uint64_t>(ptrSize > 0 ? ptrSize : 0);
    if (isPointerType(type))
    {
        if (width >= ptr)
            std::fprintf(out, "0x%llx", static_cast<unsigned long long>(field.ptr(0, ptrSize)));
    }
    else if (type == "char" || type == "uchar")
    {
        if (width >= 1)
            writeCharValue(out, field, width);
    }
    else if (type == "short" && width >= 2)
        std::fprintf(out, "%d", static_cast<int>(field.i16(0)));
    else if (type == "ushort" && width >= 2)
        std::fprintf(out, "%u", static_cast<unsigned>(field.u16(0)));
    else if (type == "int" && width >= 4)
        std::fprintf(out, "%d", field.i32(0));
    else if (type == "uint" && width >= 4)
        std::fprintf(out, "%u", field.u32(0));
    else if (type == "float" && width >= 4)
        std::fprintf(out, "%g", static_cast<double>(field.f32(0)));
    else if (type == "double" && width >= 8)
        std::fprintf(out, "%g", field.f64(0));
    else if ((type == "long" || type == "ulong" || type == "int64" || type == "uint64") && width >= 8)
        std::fprintf(out, "%llu", static_cast<unsigned long long>(field.u64(0)));
    else if (type != "short" && type != "ushort" && type != "int" && type != "uint" && type != "float" &&
             type != "double" && type != "long" && type != "ulong" && type != "int64" && type != "uint64")
        std::fprintf(out, "(%u bytes)", static_cast<unsigned>(width));
}

void writeElements(FILE* out, const BlendBlock& block, const DnaParse& dna, LayoutCache& cache)
{
    const auto s = static_cast<int32_t>(block.sdnaIndex);
    const uint32_t size = structSize(dna, s, cache);
    const std::string name = printable(structName(dna, s));
    std::fprintf(out, "  [decoded struct %s, size=%u, count=%u]\n", name.c_str(), size, block.count);
    if (size == 0 || block.len < size)
        return;
    const uint64_t limit = (name == "IDProperty") ? 25 : 5;
    const uint64_t shown = std::min<uint64_t>({block.count, limit, block.len / size});
    const std::vector<DnaField>& fields = dna.structs[block.sdnaIndex].fields;
    const ByteView body = blockView(block);
    for (uint64_t i = 0; i < shown; ++i)
    {
        std::fprintf(out, "    [%u]\n", static_cast<unsigned>(i));
        for (size_t k = 0; k < fields.size(); ++k)
        {
            const uint64_t off = fieldOffset(dna, s, static_cast<int32_t>(k), cache);
            const uint64_t end =
                (k + 1 < fields.size()) ? fieldOffset(dna, s, static_cast<int32_t>(k + 1), cache) : size;
            const uint64_t width = end > off ? end - off : 0;
            const uint64_t at = i * size + off;
            if (!body.fits(at, width))
                continue;
            const std::string type = printable(typeName(dna, fields[k].type));
            const std::string field = printable(fieldName(dna, fields[k].name));
            std::fprintf(out, "      %s %s = ", type.c_str(), field.c_str());
            writeFieldValue(out, type, body.sub(at, width), width, dna.ptrSize);
            std::fputc('\n', out);
        }
    }
    if (shown < block.count)
        std::fprintf(out, "    ... (%u more instances)\n", static_cast<unsigned>(block.count - shown));
}

void writeFieldList(FILE* out, const DnaParse& dna, int32_t s, LayoutCache* cache)
{
    const std::vector<DnaField>& fields = dna.structs[static_cast<size_t>(s)].fields;
    for (size_t k = 0; k < fields.size(); ++k)
    {
        const std::string name = printable(fieldName(dna, fields[k].name));
        if (cache)
            std::fprintf(out, "%s@%u ", name.c_str(), fieldOffset(dna, s, static_cast<int32_t>(k), *cache));
        else
            std::fprintf(out, " %s", name.c_str());
    }
}

bool validStruct(const DnaParse& dna, int32_t s)
{
    return s >= 0 && static_cast<size_t>(s) < dna.structs.size();
}

} // namespace

void writeRawBlockDump(FILE* out, const std::vector<BlendBlock>& blocks, const DnaParse& dna)
{
    LayoutCache cache;
    std::fprintf(out, "=== Orvel3D blend_load raw block bodies (%zu blocks) ===\n", blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const BlendBlock& block = blocks[b];
        const std::string code = codeText(block.code);
        std::fprintf(out, "\n--- block %zu: code=%s lenBody=%llu memAddr=0x%llx sdnaIndex=%u count=%u ---\n", b,
                     code.c_str(), static_cast<unsigned long long>(block.len),
                     static_cast<unsigned long long>(block.oldAddr), block.sdnaIndex, block.count);
        const ByteView body = blockView(block);
        if (!body.empty())
            writeHex(out, body);
        if (dna.structs.empty() || block.sdnaIndex >= dna.structs.size())
        {
            if (block.sdnaIndex == 0)
            {
                std::fprintf(out, "  [decoded: DATA block, no SDNA type]\n");
                writeTextCheck(out, body);
            }
            continue;
        }
        writeElements(out, block, dna, cache);
        if (structName(dna, static_cast<int32_t>(block.sdnaIndex)) == "raw_data")
            writeTextCheck(out, body);
    }
    std::fprintf(out, "=== end raw block bodies ===\n");
}

void dumpRawBlocksIfRequested(const std::vector<BlendBlock>& blocks, const DnaParse& dna)
{
    const char* value = std::getenv("ORVEL3D_BLEND_DUMP_RAW_BLOCKS");
    if (!value || !*value)
        return;
    if (std::strcmp(value, "stderr") == 0)
    {
        writeRawBlockDump(stderr, blocks, dna);
        return;
    }
    const char* path = std::strcmp(value, "1") == 0 ? "blend_dump.txt" : value;
    DiagStream file;
    if (file.openFile(path))
        writeRawBlockDump(file.get(), blocks, dna);
}

void writeIdReport(FILE* out, BlendLoadContext& ctx)
{
    const IdLayout& id = ctx.id;
    if (id.structObject >= 0 && validStruct(ctx.dna, id.structId))
    {
        std::fprintf(out, "[blend_load] ID struct fields:");
        writeFieldList(out, ctx.dna, id.structId, nullptr);
    }
    std::fprintf(out, "\n[blend_load] idPropsIdx=%d idPropsOff=%u idPropsIdx2=%d idPropsOff2=%u\n", id.idPropsIdx,
                 id.idPropsOff, id.idPropsIdx2, id.idPropsOff2);
    if (validStruct(ctx.dna, id.structIdProp))
    {
        std::fprintf(out, "[blend_load] IDProperty struct fields:");
        writeFieldList(out, ctx.dna, id.structIdProp, nullptr);
        std::fputc('\n', out);
    }
}

void writeStructureDump(FILE* out, BlendLoadContext& ctx)
{
    const IdLayout& id = ctx.id;
    std::fprintf(out, "=== Orvel3D blend_load structure dump ===\n");
    std::fprintf(out, "ptr_size=%d idSize=%u idPropsOff=%u idPropsOff2=%u\n", id.ptrSize, id.idSize, id.idPropsOff,
                 id.idPropsOff2);
    std::fprintf(out, "structId=%d structIdProp=%d\n", id.structObject >= 0 ? id.structId : -1, id.structIdProp);
    std::fprintf(out, "idOffsetInObject=%u objectIdIsPointer=%d (Object.id embedded=0, pointer=1)\n",
                 id.idOffsetInObject, id.objectIdIsPointer ? 1 : 0);
    if (id.idPropsOff >= id.idSize || (id.idPropsOff2 != 0 && id.idPropsOff2 >= id.idSize))
        std::fprintf(out, "WARNING: idProps offset(s) >= idSize; reading past ID block yields null/wrong pointers\n");
    if (id.structObject >= 0 && validStruct(ctx.dna, id.structId))
    {
        std::fprintf(out, "ID struct fields (name @ offset): ");
        writeFieldList(out, ctx.dna, id.structId, &ctx.layout);
        std::fputc('\n', out);
    }
    if (validStruct(ctx.dna, id.structIdProp))
    {
        std::fprintf(out, "IDProperty struct fields (name @ offset): ");
        writeFieldList(out, ctx.dna, id.structIdProp, &ctx.layout);
        std::fputc('\n', out);
    }
    std::map<std::array<unsigned char, 4>, uint64_t> counts;
    for (const BlendBlock& block : ctx.blocks)
    {
        std::array<unsigned char, 4> key{};
        std::memcpy(key.data(), block.code, 4);
        counts[key] += std::max<uint64_t>(block.count, 1);
    }
    std::fprintf(out, "Blocks: ");
    for (const auto& [key, total] : counts)
    {
        const std::string code = codeText(reinterpret_cast<const char*>(key.data()));
        std::fprintf(out, "%s=%llu ", code.c_str(), static_cast<unsigned long long>(total));
    }
    std::fprintf(out, "\n--- per-node (objects then collections) ---\n");
}

void openDiagnosticsIfRequested(BlendLoadContext& ctx)
{
    if (std::getenv("ORVEL3D_BLEND_DEBUG_ID"))
        writeIdReport(stderr, ctx);
    const char* debug = std::getenv("ORVEL3D_BLEND_DEBUG");
    if (debug && *debug && std::strcmp(debug, "0") != 0)
    {
        ctx.diag.useStderr();
    }
    else if (const char* dump = std::getenv("ORVEL3D_BLEND_DUMP"); dump && *dump)
    {
        if (std::strcmp(dump, "1") == 0 || std::strcmp(dump, "stderr") == 0)
            ctx.diag.useStderr();
        else
            (void)ctx.diag.openFile(dump);
    }
    if (ctx.diag)
        writeStructureDump(ctx.diag.get(), ctx);
}

void writeResultSummary(FILE* out, const LoadBlendResult& result)
{
    std::fprintf(out, "--- parsed result ---\n");
    std::fprintf(out, "gameConfigPath=%s\n", printable(result.gameConfigPath).c_str());
    std::fprintf(out, "classNames: ");
    for (const std::string& name : result.classNames)
        std::fprintf(out, "%s ", printable(name).c_str());
    std::fputc('\n', out);
    for (const auto& [name, path] : result.configs)
        std::fprintf(out, "  config[%s]=%s\n", printable(name).c_str(), printable(path).c_str());
    for (const auto& [name, path] : result.scripts)
        std::fprintf(out, "  script[%s]=%s\n", printable(name).c_str(), printable(path).c_str());
    std::fprintf(out, "nodes (%zu):\n", result.nodes.size());
    for (const BlendNodeData& node : result.nodes)
        std::fprintf(out, "  id=%u name=%s nodeId=%s className=%s\n", node.id, printable(node.name).c_str(),
                     printable(node.nodeId).c_str(), printable(node.className).c_str());
    std::fprintf(out, "meshes: %zu\n", result.meshes.size());
}

void DiagStream::useStderr()
{
    close();
    file = stderr;
    ownsFile = false;
}

bool DiagStream::openFile(const char* path)
{
    close();
    file = std::fopen(path, "w");
    ownsFile = file != nullptr;
    return ownsFile;
}

void DiagStream::close()
{
    if (file && ownsFile)
        std::fclose(file);
    file = nullptr;
    ownsFile = false;
}

} // namespace Orvel3D
