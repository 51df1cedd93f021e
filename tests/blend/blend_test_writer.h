// Test-only writer of Blender-5.0-shaped .blend files: a catalogue with Blender's type and field names (its
// layout computed like a C compiler would lay the structs out), blocks with Blender-like old addresses, and
// optional zstd framing (several frames, skippable frames, a frame without a content size). Every list of
// the catalogue and every block head can also be set by hand to build corrupt files.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BlendTest
{

struct FieldDef
{
    std::string type;
    std::string name;
};

// The SDNA catalogue of a written file. Struct 0 is "raw_data" (empty), as in Blender's files.
class Catalogue
{
public:
    Catalogue();

    // Index of type `name`, added with length `length` when new.
    uint16_t type(const std::string& name, uint16_t length = 0);
    // Index of field name `name`, added when new.
    uint16_t name(const std::string& name);
    // Adds a struct; its length is computed from its fields unless `length` is given. Returns its index.
    uint32_t addStruct(const std::string& name, const std::vector<FieldDef>& fields, int length = -1);

    uint32_t structIndex(const std::string& name) const;
    uint32_t sizeOf(const std::string& structName) const;
    // Byte offset of field `fieldName` (as written, e.g. "*next" or "name[258]") of `structName`.
    uint32_t offsetOf(const std::string& structName, const std::string& fieldName) const;

    // The serialized "DNA1" body.
    std::string body() const;

    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<uint16_t> lengths;
    struct Struct
    {
        uint16_t type;
        std::vector<std::pair<uint16_t, uint16_t>> fields; // (type index, name index)
    };
    std::vector<Struct> structs;

private:
    uint32_t layoutSize(const std::string& structName) const;
    std::map<std::string, std::vector<uint32_t>> m_offsets;
};

// A catalogue with Blender's names for the structures the loader looks at first: ID, IDProperty,
// IDPropertyData, ListBase, Object, Collection, CollectionObject.
Catalogue blenderLikeCatalogue();

struct Block
{
    std::string code; // 1 to 4 characters, padded with zero bytes
    uint32_t sdnaIndex = 0;
    uint64_t oldAddr = 0;
    int64_t count = 1;
    std::string body;
    bool overrideLen = false; // write `len` instead of the body's size
    int64_t len = 0;
};

// A whole file: header, blocks in order. Use addDna() and addEnd() for the closing blocks.
struct File
{
    std::string header = "BLENDER17-01v0500";
    std::vector<Block> blocks;

    Block& add(const std::string& code, uint32_t sdnaIndex, uint64_t oldAddr, int64_t count, std::string body);
    Block& addDna(const Catalogue& cat);
    Block& addEnd();
    std::string bytes() const;
};

// A zeroed element of `structName`, and typed writes into it.
std::string element(const Catalogue& cat, const std::string& structName, size_t count = 1);
template <typename T> void put(std::string& buf, size_t offset, T value)
{
    std::memcpy(buf.data() + offset, &value, sizeof(T));
}
void putText(std::string& buf, size_t offset, const std::string& text);

// A small valid scene: two objects "OBCube" and "OBLamp" in one OB block each, a DATA block, the
// catalogue and the end block.
File smallScene(const Catalogue& cat);

struct ZstdOptions
{
    int frames = 1;                // the image is split into this many frames
    bool skippableBetween = false; // a skippable frame after every data frame but the last
    uint32_t skippableMagic = 0x184D2A50u;
    bool seekTableAtEnd = false; // a trailing skippable frame with magic 0x184D2A5E, like Blender writes
    bool lastWithoutContentSize = false;
    bool checksum = false;
};

// `image` as a sequence of zstd frames.
std::string zstdWrap(const std::string& image, const ZstdOptions& options = {});
// One zstd frame of `data` (content size stated unless `withContentSize` is false).
std::string zstdFrame(const std::string& data, bool withContentSize = true, bool checksum = false);
// A skippable frame with `magic` and `payload`.
std::string skippableFrame(uint32_t magic, const std::string& payload);

} // namespace BlendTest
