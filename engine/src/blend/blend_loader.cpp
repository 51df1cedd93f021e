#include "blend/blend_loader.h"

#include "blend/blend_context.h"
#include "blend/blend_diagnostics.h"
#include "blend/blend_phases.h"
#include "blend/blend_prepare.h"
#include "blend/blender_blend_5_0.h"

#include <kaitai/kaitaistream.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <new>
#include <set>

namespace Orvel3D
{

namespace
{

constexpr uint64_t HeaderSize = 17;

// Step 8: one BlendBlock per parsed block. Bodies are not copied: the reader views them in place in the
// working buffer, which outlives the load's context.
void buildBlockTable(const blender_blend_5_0_t& file, std::vector<BlendBlock>& blocks)
{
    blocks.reserve(file.blocks().size());
    for (const auto& parsed : file.blocks())
    {
        BlendBlock block;
        const std::string& code = parsed.code();
        std::memcpy(block.code, code.data(), std::min<size_t>(code.size(), 4));
        block.sdnaIndex = parsed.sdna_index();
        block.oldAddr = parsed.mem_addr();
        block.count = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(parsed.count()), 0xFFFFFFFFu));
        const bool isDna = code.size() >= 4 && code.compare(0, 4, "DNA1") == 0;
        const std::string_view body = parsed._raw_body();
        if (!isDna && !body.empty())
        {
            block.data = reinterpret_cast<const uint8_t*>(body.data());
            block.len = body.size();
        }
        blocks.push_back(block);
    }
}

// Step 9: the last "DNA1" block whose body parsed as a catalogue fills `dna`.
void takeCatalogue(blender_blend_5_0_t& file, DnaParse& dna)
{
    blender_blend_5_0_t::dna1_body_t* last = nullptr;
    for (const auto& parsed : file.blocks())
    {
        const std::string& code = parsed.code();
        if (code.size() < 4 || code.compare(0, 4, "DNA1") != 0)
            continue;
        if (auto* body = dynamic_cast<blender_blend_5_0_t::dna1_body_t*>(parsed.body()))
            last = body;
    }
    if (!last)
        return;
    dna.ptrSize = 8;
    // The reader is dropped right after this step, so its name lists are moved, not copied.
    dna.names = std::move(last->names());
    dna.types = std::move(last->types());
    dna.typeLengths = last->lengths();
    dna.structs.reserve(last->structs().size());
    for (const auto& parsed : last->structs())
    {
        DnaStruct s;
        s.typeIndex = parsed.idx_type();
        s.fields.reserve(parsed.num_fields());
        for (size_t k = 0; k < parsed.num_fields(); ++k)
        {
            const auto f = parsed.field(k);
            s.fields.push_back({f.idx_type(), f.idx_name()});
        }
        dna.structs.push_back(std::move(s));
    }
    indexCatalogue(dna);
}

// Step 10: the account of what was parsed when no catalogue came with it.
std::string noDnaAccount(const std::vector<BlendBlock>& blocks, const uint8_t* work, uint64_t workSize)
{
    std::string text = "blend_load: no DNA block found";
    if (blocks.empty())
    {
        text +=
            " (no blocks parsed; parseSize=" + std::to_string(workSize) + "; first block header after blend header: ";
        if (workSize >= HeaderSize + 20)
        {
            static const char* hex = "0123456789abcdef";
            for (uint64_t i = 0; i < 20; ++i)
            {
                const uint8_t b = work[HeaderSize + i];
                if (i)
                    text.push_back(' ');
                text.push_back(hex[b >> 4]);
                text.push_back(hex[b & 15]);
            }
        }
        return text + ")";
    }
    std::set<std::array<unsigned char, 4>> codes;
    for (const BlendBlock& block : blocks)
    {
        std::array<unsigned char, 4> key{};
        std::memcpy(key.data(), block.code, 4);
        codes.insert(key);
    }
    text += " (parsed " + std::to_string(blocks.size()) + " blocks; parseSize=" + std::to_string(workSize) +
            "; unique codes: ";
    size_t written = 0;
    for (const auto& key : codes)
    {
        if (written == 15)
        {
            text += ", ...";
            break;
        }
        if (written)
            text += ", ";
        text.append(reinterpret_cast<const char*>(key.data()), 4);
        ++written;
    }
    return text + ")";
}

int32_t firstStruct(const DnaParse& dna, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
    {
        if (const int32_t s = findStructByName(dna, name); s >= 0)
            return s;
    }
    return -1;
}

int32_t firstField(const DnaParse& dna, int32_t s, std::initializer_list<std::string_view> names, int32_t exclude)
{
    for (std::string_view name : names)
    {
        const int32_t k = findFieldByName(dna, s, name);
        if (k >= 0 && k != exclude)
            return k;
    }
    return -1;
}

// The first field of struct `s` (other than `exclude`) with valid indexes, a pointer type name, and a name
// containing one of `needles`.
int32_t scanPointerField(const DnaParse& dna, int32_t s, std::initializer_list<std::string_view> needles,
                         int32_t exclude)
{
    const std::vector<DnaField>& fields = dna.structs[static_cast<size_t>(s)].fields;
    for (size_t k = 0; k < fields.size(); ++k)
    {
        if (static_cast<int32_t>(k) == exclude || fields[k].type >= dna.types.size() ||
            fields[k].name >= dna.names.size() || !isPointerType(dna.types[fields[k].type]))
            continue;
        const std::string_view name = dna.names[fields[k].name];
        for (std::string_view needle : needles)
        {
            if (name.find(needle) != std::string::npos)
                return static_cast<int32_t>(k);
        }
    }
    return -1;
}

// Step 13: where the ID structure, its name and its property pointers lie.
void discoverIdLayout(BlendLoadContext& ctx)
{
    const DnaParse& dna = ctx.dna;
    IdLayout& id = ctx.id;
    id.ptrSize = dna.ptrSize;
    id.structObject = firstStruct(dna, {"Object", "bObject"});
    id.structId = firstStruct(dna, {"ID", "bID"});
    if (id.structId < 0 && id.structObject >= 0)
    {
        const int32_t k = findFieldByName(dna, id.structObject, "id");
        if (k >= 0)
        {
            const uint16_t t = dna.structs[static_cast<size_t>(id.structObject)].fields[static_cast<size_t>(k)].type;
            if (t < dna.types.size())
                id.structId = findStructByName(dna, dna.types[t]);
        }
    }
    id.structIdProp = firstStruct(dna, {"IDProperty", "bIDProperty"});
    if (id.structObject < 0 || id.structId < 0)
        return;

    const int32_t objectId = findFieldByName(dna, id.structObject, "id");
    if (objectId >= 0)
    {
        id.idOffsetInObject = ctx.offsetOf(id.structObject, objectId);
        const uint16_t t = dna.structs[static_cast<size_t>(id.structObject)].fields[static_cast<size_t>(objectId)].type;
        id.objectIdIsPointer = isPointerType(typeName(dna, t, ""));
    }
    id.idSize = ctx.sizeOf(id.structId);
    const int32_t nameField = findFieldByName(dna, id.structId, "name");
    id.nameOffset = nameField >= 0 ? ctx.offsetOf(id.structId, nameField) : 0;

    id.idPropsIdx = firstField(
        dna, id.structId,
        {"id_properties", "*id_properties", "properties", "*properties", "custom_properties", "bl_properties"}, -1);
    if (id.idPropsIdx < 0)
        id.idPropsIdx = scanPointerField(dna, id.structId, {"propert", "_prop"}, -1);
    id.idPropsIdx2 = firstField(
        dna, id.structId, {"*system_properties", "system_properties", "id_properties", "bl_properties"}, id.idPropsIdx);
    if (id.idPropsIdx2 < 0)
        id.idPropsIdx2 = scanPointerField(dna, id.structId, {"system", "bl_prop"}, id.idPropsIdx);

    id.idPropsOff = id.idPropsIdx >= 0 ? ctx.offsetOf(id.structId, id.idPropsIdx) : 0;
    id.idPropsOff2 = id.idPropsIdx2 >= 0 ? ctx.offsetOf(id.structId, id.idPropsIdx2) : 0;
    if (id.idSize != 0 && (id.idPropsIdx >= 0 || id.idPropsIdx2 >= 0))
    {
        const auto ptr = static_cast<uint32_t>(id.ptrSize);
        if (id.idPropsIdx >= 0)
            id.idSize = std::max(id.idSize, id.idPropsOff + ptr);
        if (id.idPropsIdx2 >= 0 && id.idPropsOff2 != 0)
            id.idSize = std::max(id.idSize, id.idPropsOff2 + ptr);
    }
}

// Steps 5 and 6: size and header checks on the working buffer. Returns an empty text when they pass.
std::string checkHeader(const uint8_t* work, uint64_t size, bool wasZstd)
{
    if (size < 12)
        return "blend_load: buffer too small after decompression";
    if (std::memcmp(work, "BLENDER", 7) != 0)
        return wasZstd ? "blend_load: zstd decompressed data is not .blend"
                       : "blend_load: not a .blend file (missing BLENDER magic)";
    if (work[7] != '1' || work[8] != '7')
        return "blend_load: only Blender 5.0 .blend files are supported (17-byte header required)";
    if (size < HeaderSize)
        return "blend_load: buffer too small for header";
    return {};
}

// Steps 7 to 9. Returns false when the container does not parse; std::bad_alloc passes through.
bool parseContainer(const uint8_t* work, uint64_t size, BlendLoadContext& ctx)
{
    try
    {
        kaitai::kstream io(reinterpret_cast<const char*>(work), static_cast<size_t>(size));
        blender_blend_5_0_t file(&io);
        buildBlockTable(file, ctx.blocks);
        takeCatalogue(file, ctx.dna);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        ctx.blocks.clear();
        ctx.dna = DnaParse();
        return false;
    }
}

void fail(LoadBlendResult& result, std::string text)
{
    result = LoadBlendResult();
    result.error = std::move(text);
}

} // namespace

// A fixed sequence of steps, each of which may end the load; kept in one function so the order reads
// top to bottom.
bool PrepareBlend(const void* data, size_t size, PreparedBlend& out, std::string& error)
{
    const auto failWith = [&error](std::string text) {
        error = std::move(text);
        return false;
    };
    const auto* input = static_cast<const uint8_t*>(data);
    if (!input || size == 0)
        return failWith("blend_load: invalid or empty buffer");
    if (size < 4)
        return failWith("blend_load: buffer too small after decompression");
    if (size > MaxBlendBytes)
        return failWith("blend_load: input larger than 64 MiB");

    const bool wasZstd = isZstdFrame(input, size);
    const uint8_t* work = input;
    uint64_t workSize = size;
    if (wasZstd)
    {
        if (!unwrapZstd(input, size, out.unwrapped, error))
            return false;
        work = out.unwrapped.bytes.get();
        workSize = out.unwrapped.size;
    }
    if (std::string text = checkHeader(work, workSize, wasZstd); !text.empty())
        return failWith(std::move(text));

    BlendLoadContext& ctx = out.ctx;
    if (!parseContainer(work, workSize, ctx))
        return failWith("blend_load: Kaitai parse failed");
    if (ctx.dna.structs.empty())
        return failWith(noDnaAccount(ctx.blocks, work, workSize));

    dumpRawBlocksIfRequested(ctx.blocks, ctx.dna);
    buildAddrMap(ctx.blocks, ctx.dna, ctx.addrMap);
    discoverIdLayout(ctx);
    return true;
}

namespace
{

void runLoad(const void* data, size_t size, LoadBlendResult& result)
{
    PreparedBlend prepared;
    std::string error;
    if (!PrepareBlend(data, size, prepared, error))
        return fail(result, std::move(error));
    BlendLoadContext& ctx = prepared.ctx;
    openDiagnosticsIfRequested(ctx);
    RunContentPhases(ctx, result);
    if (ctx.work.spent())
        return fail(result, "blend_load: work limit exceeded (damaged or crafted file)");
    if (ctx.diag)
    {
        writeResultSummary(ctx.diag.get(), result);
        ctx.diag.close();
    }
    result.ok = true;
}

} // namespace

LoadBlendResult LoadBlendFromMemory(const void* data, size_t size)
{
    LoadBlendResult result;
    try
    {
        runLoad(data, size, result);
    }
    catch (const std::bad_alloc&)
    {
        fail(result, "blend_load: out of memory");
    }
    return result;
}

LoadBlendResult LoadBlend(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
    {
        LoadBlendResult result;
        result.error = "blend_load: cannot read file";
        return result;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > MaxBlendBytes)
    {
        LoadBlendResult result;
        result.error = size < 0 ? "blend_load: cannot read file" : "blend_load: input larger than 64 MiB";
        return result;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size))
    {
        LoadBlendResult result;
        result.error = "blend_load: cannot read file";
        return result;
    }
    return LoadBlendFromMemory(bytes.data(), bytes.size());
}

} // namespace Orvel3D
