// The loader's form of a .blend file's structure catalogue (SDNA) and the lookups every phase uses to find a
// structure, a field, a field's byte offset and a structure's size by name, with no built-in knowledge of
// Blender's layouts. Lookups never fail loudly: a missing struct or field is -1, an unknown size or offset 0,
// and out-of-range type or name indexes read as unknown. Single-threaded; one LayoutCache per load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

struct DnaField
{
    uint16_t type = 0; // index into DnaParse::types
    uint16_t name = 0; // index into DnaParse::names
};

struct DnaStruct
{
    uint16_t typeIndex = 0; // index into DnaParse::types: the struct's name and length
    std::vector<DnaField> fields;
};

// The names and type names view the catalogue's bytes where the file was read (the load's working buffer):
// a DnaParse must not outlive them.
struct DnaParse
{
    std::vector<std::string_view> names;
    std::vector<std::string_view> types;
    std::vector<uint16_t> typeLengths; // parallel to `types`; 0 where the file gives none
    std::vector<DnaStruct> structs;    // a block's SDNA index indexes this vector
    int32_t ptrSize = 4;               // 8 once a "DNA1" catalogue has been taken
    // Type name to the first struct of that name, filled by indexCatalogue(): an open-addressing table
    // (linear probing, a power-of-two size at least twice the struct count) of struct indexes, -1 for free.
    std::vector<int32_t> structByName;
};

// Rebuilds `dna.structByName` (first struct per type name). Call once after filling the lists.
void indexCatalogue(DnaParse& dna);

// Per-load cache of struct sizes and field offsets, shared by every phase of one load.
class LayoutCache
{
public:
    // Returns the byte offsets of every field of struct `s`, computed once; empty for an index out of range.
    const std::vector<uint32_t>& fieldOffsets(const DnaParse& dna, int32_t s);
    // Size of struct `s` in bytes (see structSize()).
    uint32_t structSize(const DnaParse& dna, int32_t s);

private:
    static constexpr uint32_t Unknown = 0xFFFFFFFEu;
    static constexpr uint32_t InProgress = 0xFFFFFFFFu;
    static constexpr int MaxDepth = 64;

    // What placing a field needs to know about its type, worked out once per type index and load.
    struct TypeClass
    {
        bool isKnown = false;
        bool isPointer = false;
        uint32_t basicSize = 0; // 0 when the type is not one of the basic types
        int32_t structIndex = -1;
    };

    void prepare(const DnaParse& dna);
    const TypeClass& classOf(const DnaParse& dna, uint16_t type);
    uint32_t sizeAt(const DnaParse& dna, int32_t s, int depth);
    void placeField(const DnaParse& dna, int32_t s, const DnaField& f, bool useTypeLength, int depth, uint64_t& offset);

    const DnaParse* preparedFor = nullptr;
    std::vector<uint32_t> sizes;
    std::vector<TypeClass> typeClasses;
    std::unordered_map<int32_t, std::vector<uint32_t>> offsetCache;
};

// Pointer flag and element count of a catalogue field name ("*next" is one pointer, "*mtex[18]" 18 pointers,
// "(*poll)()" one pointer, "mat[4][4]" 16 values).
struct FieldNameInfo
{
    bool isPointer = false;
    uint64_t count = 1;
};

// Index of the first struct whose type name equals `name` exactly, else -1.
int32_t findStructByName(const DnaParse& dna, std::string_view name);
// Index within struct `s` of the first field named `name` ("name" also matches "name[66]", "next" matches
// "*next"); -1 when absent or for a struct index out of range.
int32_t findFieldByName(const DnaParse& dna, int32_t s, std::string_view name);
// Byte offset of field `k` of struct `s`; 0 for k 0 or out of range.
uint32_t fieldOffset(const DnaParse& dna, int32_t s, int32_t k, LayoutCache& cache);
// Size of struct `s`: its type length when the file gives one, else the sum of its fields; 0 out of range.
uint32_t structSize(const DnaParse& dna, int32_t s, LayoutCache& cache);
// True when a field of type `type` takes a pointer's size ("*..", "..*", "pointer", "void").
bool isPointerType(std::string_view type);
FieldNameInfo parseFieldName(std::string_view name);

// Safe accessors: the name of a type, field name or struct, or `fallback` when an index is out of range.
std::string_view typeName(const DnaParse& dna, uint32_t typeIndex, std::string_view fallback = "?");
std::string_view fieldName(const DnaParse& dna, uint32_t nameIndex, std::string_view fallback = "?");
std::string_view structName(const DnaParse& dna, int32_t s, std::string_view fallback = "?");

} // namespace Orvel3D
