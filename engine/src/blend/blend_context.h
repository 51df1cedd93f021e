// The working state of one blend load, shared by every phase: the block table, the catalogue, the address
// map, the layout cache, the layout of Blender's ID structure and the diagnostics stream. It lives for one
// call of LoadBlendFromMemory and is never kept. Phases read it; none of it may be written after the
// content phases start, except the layout cache and the work budget.
#pragma once

#include "blend/blend_blocks.h"
#include "blend/blend_catalogue.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace Orvel3D
{

// Where the ID, its name and its custom-property pointers lie inside named blocks. Every offset is 0 and
// both field indices -1 when the catalogue lacks the object or the ID structure.
struct IdLayout
{
    int32_t ptrSize = 4;
    int32_t structObject = -1;
    int32_t structId = -1;
    int32_t structIdProp = -1;
    uint32_t idOffsetInObject = 0;
    bool objectIdIsPointer = false;
    uint32_t idSize = 0;
    uint32_t nameOffset = 0;
    int32_t idPropsIdx = -1;
    uint32_t idPropsOff = 0;
    int32_t idPropsIdx2 = -1;
    uint32_t idPropsOff2 = 0;
};

// The diagnostics stream: standard error, a file the load opened (closed by the destructor), or none.
class DiagStream
{
public:
    DiagStream() = default;
    ~DiagStream() { close(); }
    DiagStream(const DiagStream&) = delete;
    DiagStream& operator=(const DiagStream&) = delete;

    // Writes to standard error from now on.
    void useStderr();
    // Opens `path` for writing (truncating it); returns false and stays closed when it cannot be opened.
    bool openFile(const char* path);
    // Closes a file the stream opened; standard error is left open.
    void close();
    // The stream, or null when diagnostics are off. Not owned by the caller.
    FILE* get() const { return file; }
    explicit operator bool() const { return file != nullptr; }

private:
    FILE* file = nullptr;
    bool ownsFile = false;
};

struct BlendLoadContext
{
    std::vector<BlendBlock> blocks;
    DnaParse dna;
    AddressMap addrMap;
    LayoutCache layout;
    IdLayout id;
    DiagStream diag;
    // What the content phases may still do; a load that spends it fails.
    WorkBudget work;

    // Convenience lookups with this load's catalogue and cache.
    int32_t findStruct(std::string_view name) const { return findStructByName(dna, name); }
    int32_t findField(int32_t s, std::string_view name) const { return findFieldByName(dna, s, name); }
    uint32_t offsetOf(int32_t s, int32_t k) { return fieldOffset(dna, s, k, layout); }
    uint32_t sizeOf(int32_t s) { return structSize(dna, s, layout); }
};

} // namespace Orvel3D
