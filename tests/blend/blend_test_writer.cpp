#include "blend_test_writer.h"

#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace BlendTest
{

namespace
{

void appendU16(std::string& s, uint16_t v)
{
    s.append(reinterpret_cast<const char*>(&v), 2);
}

void appendU32(std::string& s, uint32_t v)
{
    s.append(reinterpret_cast<const char*>(&v), 4);
}

void appendU64(std::string& s, uint64_t v)
{
    s.append(reinterpret_cast<const char*>(&v), 8);
}

void pad4(std::string& s)
{
    while (s.size() % 4)
        s.push_back('\0');
}

struct SizeAlign
{
    uint32_t size;
    uint32_t align;
};

SizeAlign basic(const std::string& t)
{
    static const std::map<std::string, SizeAlign> table = {
        {"char", {1, 1}},   {"uchar", {1, 1}},   {"short", {2, 2}},    {"ushort", {2, 2}},  {"int", {4, 4}},
        {"uint", {4, 4}},   {"float", {4, 4}},   {"double", {8, 8}},   {"int64_t", {8, 8}}, {"uint64_t", {8, 8}},
        {"int8_t", {1, 1}}, {"int32_t", {4, 4}}, {"uint32_t", {4, 4}},
    };
    auto it = table.find(t);
    return it == table.end() ? SizeAlign{0, 0} : it->second;
}

uint32_t arrayCount(const std::string& name)
{
    uint32_t count = 1;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '[')
            count *= static_cast<uint32_t>(std::max(1, std::atoi(name.c_str() + i + 1)));
    }
    return count;
}

} // namespace

Catalogue::Catalogue()
{
    for (const char* t :
         {"char", "uchar", "short", "ushort", "int", "uint", "float", "double", "int64_t", "uint64_t", "void"})
        type(t, static_cast<uint16_t>(basic(t).size));
    addStruct("raw_data", {}, 0);
}

uint16_t Catalogue::type(const std::string& n, uint16_t length)
{
    auto it = std::find(types.begin(), types.end(), n);
    if (it != types.end())
        return static_cast<uint16_t>(it - types.begin());
    types.push_back(n);
    lengths.push_back(length);
    return static_cast<uint16_t>(types.size() - 1);
}

uint16_t Catalogue::name(const std::string& n)
{
    auto it = std::find(names.begin(), names.end(), n);
    if (it != names.end())
        return static_cast<uint16_t>(it - names.begin());
    names.push_back(n);
    return static_cast<uint16_t>(names.size() - 1);
}

uint32_t Catalogue::addStruct(const std::string& structName, const std::vector<FieldDef>& fields, int length)
{
    Struct s;
    s.type = type(structName);
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    for (const FieldDef& f : fields)
    {
        s.fields.emplace_back(type(f.type), name(f.name));
        SizeAlign sa = basic(f.type);
        if (f.name[0] == '*' || f.name[0] == '(' || f.type == "void")
            sa = {8, 8};
        else if (sa.size == 0)
        {
            const uint32_t inner = sizeOf(f.type);
            sa = {inner, inner < 8 ? 4u : 8u};
        }
        if (sa.align)
            offset = (offset + sa.align - 1) / sa.align * sa.align;
        offsets.push_back(offset);
        offset += (f.name[0] == '*' ? 1 : arrayCount(f.name)) * sa.size;
    }
    lengths[s.type] = static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(offset));
    m_offsets[structName] = offsets;
    structs.push_back(s);
    return static_cast<uint32_t>(structs.size() - 1);
}

uint32_t Catalogue::structIndex(const std::string& structName) const
{
    for (size_t i = 0; i < structs.size(); ++i)
    {
        if (types[structs[i].type] == structName)
            return static_cast<uint32_t>(i);
    }
    throw std::runtime_error("no struct " + structName);
}

uint32_t Catalogue::sizeOf(const std::string& structName) const
{
    return lengths[structs[structIndex(structName)].type];
}

uint32_t Catalogue::offsetOf(const std::string& structName, const std::string& fieldName) const
{
    const Struct& s = structs[structIndex(structName)];
    for (size_t k = 0; k < s.fields.size(); ++k)
    {
        if (names[s.fields[k].second] == fieldName)
            return m_offsets.at(structName)[k];
    }
    throw std::runtime_error("no field " + fieldName + " in " + structName);
}

std::string Catalogue::body() const
{
    std::string s = "SDNANAME";
    appendU32(s, static_cast<uint32_t>(names.size()));
    for (const std::string& n : names)
        s.append(n).push_back('\0');
    pad4(s);
    s += "TYPE";
    appendU32(s, static_cast<uint32_t>(types.size()));
    for (const std::string& t : types)
        s.append(t).push_back('\0');
    pad4(s);
    s += "TLEN";
    for (uint16_t l : lengths)
        appendU16(s, l);
    pad4(s);
    s += "STRC";
    appendU32(s, static_cast<uint32_t>(structs.size()));
    for (const Struct& st : structs)
    {
        appendU16(s, st.type);
        appendU16(s, static_cast<uint16_t>(st.fields.size()));
        for (const auto& [t, n] : st.fields)
        {
            appendU16(s, t);
            appendU16(s, n);
        }
    }
    return s;
}

Catalogue blenderLikeCatalogue()
{
    Catalogue cat;
    cat.addStruct("ListBase", {{"void", "*first"}, {"void", "*last"}});
    cat.addStruct("IDPropertyData", {{"void", "*pointer"}, {"ListBase", "group"}, {"int", "val"}, {"int", "val2"}});
    cat.addStruct("IDProperty", {{"IDProperty", "*next"},
                                 {"IDProperty", "*prev"},
                                 {"char", "type"},
                                 {"char", "subtype"},
                                 {"short", "flag"},
                                 {"char", "name[64]"},
                                 {"char", "_pad0[4]"},
                                 {"IDPropertyData", "data"},
                                 {"int", "len"},
                                 {"int", "totallen"},
                                 {"IDPropertyUIData", "*ui_data"}});
    cat.addStruct("ID", {{"void", "*next"},
                         {"void", "*prev"},
                         {"ID", "*newid"},
                         {"Library", "*lib"},
                         {"AssetMetaData", "*asset_data"},
                         {"char", "name[258]"},
                         {"short", "flag"},
                         {"int", "tag"},
                         {"int", "us"},
                         {"int", "icon_id"},
                         {"IDProperty", "*properties"},
                         {"IDProperty", "*system_properties"},
                         {"void", "*_pad1"}});
    cat.addStruct("Object", {{"ID", "id"},
                             {"AnimData", "*adt"},
                             {"short", "type"},
                             {"short", "partype"},
                             {"int", "par1"},
                             {"Object", "*parent"},
                             {"ID", "*data"},
                             {"float", "loc[3]"},
                             {"float", "rot[3]"},
                             {"float", "quat[4]"},
                             {"float", "scale[3]"},
                             {"float", "obmat[4][4]"}});
    cat.addStruct("Collection", {{"ID", "id"}, {"ID", "*owner_id"}, {"ListBase", "gobject"}, {"ListBase", "children"}});
    cat.addStruct("CollectionObject",
                  {{"CollectionObject", "*next"}, {"CollectionObject", "*prev"}, {"Object", "*ob"}});
    return cat;
}

Block& File::add(const std::string& code, uint32_t sdnaIndex, uint64_t oldAddr, int64_t count, std::string body)
{
    Block b;
    b.code = code;
    b.sdnaIndex = sdnaIndex;
    b.oldAddr = oldAddr;
    b.count = count;
    b.body = std::move(body);
    blocks.push_back(std::move(b));
    return blocks.back();
}

Block& File::addDna(const Catalogue& cat)
{
    return add("DNA1", 0, 0x7f0000000000ull, 1, cat.body());
}

Block& File::addEnd()
{
    return add("ENDB", 0, 0, 0, "");
}

std::string File::bytes() const
{
    std::string s = header;
    for (const Block& b : blocks)
    {
        std::string code = b.code;
        code.resize(4, '\0');
        s += code;
        appendU32(s, b.sdnaIndex);
        appendU64(s, b.oldAddr);
        appendU64(s, static_cast<uint64_t>(b.overrideLen ? b.len : static_cast<int64_t>(b.body.size())));
        appendU64(s, static_cast<uint64_t>(b.count));
        s += b.body;
    }
    return s;
}

std::string element(const Catalogue& cat, const std::string& structName, size_t count)
{
    return std::string(cat.sizeOf(structName) * count, '\0');
}

void putText(std::string& buf, size_t offset, const std::string& text)
{
    std::memcpy(buf.data() + offset, text.data(), text.size());
}

File smallScene(const Catalogue& cat)
{
    File file;
    const uint32_t object = cat.structIndex("Object");
    const uint32_t nameOff = cat.offsetOf("Object", "id") + cat.offsetOf("ID", "name[258]");
    std::string cube = element(cat, "Object");
    putText(cube, nameOff, "OBCube");
    std::string lamp = element(cat, "Object");
    putText(lamp, nameOff, "OBLamp");
    file.add("OB", object, 0x7f1000001000ull, 1, cube);
    file.add("DATA", 0, 0x7f1000002000ull, 1, std::string("hello\0", 6));
    file.add("OB", object, 0x7f1000003000ull, 1, lamp);
    file.addDna(cat);
    file.addEnd();
    return file;
}

std::string zstdFrame(const std::string& data, bool withContentSize, bool checksum)
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, withContentSize ? 1 : 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t n = 0;
    if (withContentSize)
    {
        n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    }
    else
    {
        // The streaming API without a pledged size leaves the content size out of the frame header.
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        ZSTD_inBuffer ib{data.data(), data.size(), 0};
        ZSTD_compressStream2(cctx, &ob, &ib, ZSTD_e_continue);
        while (ZSTD_compressStream2(cctx, &ob, &ib, ZSTD_e_end) != 0)
        {
        }
        n = ob.pos;
    }
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n))
        throw std::runtime_error("zstd compression failed");
    out.resize(n);
    return out;
}

std::string skippableFrame(uint32_t magic, const std::string& payload)
{
    std::string s;
    appendU32(s, magic);
    appendU32(s, static_cast<uint32_t>(payload.size()));
    return s + payload;
}

std::string zstdWrap(const std::string& image, const ZstdOptions& options)
{
    std::string out;
    const size_t frames = static_cast<size_t>(std::max(1, options.frames));
    const size_t chunk = (image.size() + frames - 1) / frames;
    for (size_t i = 0; i < frames; ++i)
    {
        const size_t begin = std::min(image.size(), i * chunk);
        const size_t end = std::min(image.size(), begin + chunk);
        const bool last = i + 1 == frames;
        out += zstdFrame(image.substr(begin, end - begin), !(last && options.lastWithoutContentSize), options.checksum);
        if (options.skippableBetween && !last)
            out += skippableFrame(options.skippableMagic, "skip me");
    }
    if (options.seekTableAtEnd)
        out += skippableFrame(0x184D2A5Eu, std::string(21, '\x01'));
    return out;
}

} // namespace BlendTest
