// blender_blend_5_0_t: reader of the outer layer of a Blender 5.0 .blend file (17-byte header, blocks with
// 32-byte little-endian heads, and the "DNA1" structure catalogue), in the shape of a Kaitai Struct reader.
// It reads everything eagerly in its constructor and throws a kaitai error on any malformed input; it knows
// nothing about the structures that block bodies hold. The classes live in the global namespace.
#pragma once

#include <kaitai/kaitaistream.h>
#include <kaitai/kaitaistruct.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class blender_blend_5_0_t : public kaitai::kstruct
{
public:
    class header_5_0_t;
    class file_block_large_bhead8_t;
    class dna1_body_t;
    class dna_struct_t;
    class dna_field_t;
    class block_body_raw_t;

    // Reads the header and every block to the end of `p__io` (not owned; must outlive this record). A null
    // `p__root` makes the record its own root. Throws a kaitai error or std::bad_alloc; nothing survives a
    // failed construction.
    explicit blender_blend_5_0_t(kaitai::kstream* p__io, kaitai::kstruct* p__parent = nullptr,
                                 blender_blend_5_0_t* p__root = nullptr);
    ~blender_blend_5_0_t() override;

    header_5_0_t* header() const { return m_header.get(); }
    const std::vector<file_block_large_bhead8_t>& blocks() const { return m_blocks; }
    blender_blend_5_0_t* _root() const { return m__root; }
    kaitai::kstruct* _parent() const { return m__parent; }

private:
    std::unique_ptr<header_5_0_t> m_header;
    std::vector<file_block_large_bhead8_t> m_blocks;
    blender_blend_5_0_t* m__root;
    kaitai::kstruct* m__parent;
};

// The 17-byte file header; only the magic is checked.
class blender_blend_5_0_t::header_5_0_t : public kaitai::kstruct
{
public:
    header_5_0_t(kaitai::kstream* p__io, blender_blend_5_0_t* p__parent, blender_blend_5_0_t* p__root);

    const std::string& magic() const { return m_magic; }
    const std::string& header_size() const { return m_header_size; }
    const std::string& separator() const { return m_separator; }
    const std::string& file_format_version() const { return m_file_format_version; }
    const std::string& endianness() const { return m_endianness; }
    const std::string& blender_version() const { return m_blender_version; }
    blender_blend_5_0_t* _root() const { return m__root; }
    blender_blend_5_0_t* _parent() const { return m__parent; }

private:
    std::string m_magic;
    std::string m_header_size;
    std::string m_separator;
    std::string m_file_format_version;
    std::string m_endianness;
    std::string m_blender_version;
    blender_blend_5_0_t* m__root;
    blender_blend_5_0_t* m__parent;
};

// One file block: its head and its body. Held by value (a file has thousands): the head is read in place and
// the body is only viewed, except that a "DNA1" body is parsed from a sub-stream of exactly its length.
class blender_blend_5_0_t::file_block_large_bhead8_t
{
public:
    file_block_large_bhead8_t(kaitai::kstream* p__io, blender_blend_5_0_t* p__parent, blender_blend_5_0_t* p__root);
    file_block_large_bhead8_t(file_block_large_bhead8_t&&) noexcept;
    file_block_large_bhead8_t& operator=(file_block_large_bhead8_t&&) noexcept;
    ~file_block_large_bhead8_t();

    const std::string& code() const { return m_code; }
    uint32_t sdna_index() const { return m_sdna_index; }
    uint64_t mem_addr() const { return m_mem_addr; }
    int64_t len_body() const { return m_len_body; }
    int64_t count() const { return m_count; }
    // A dna1_body_t for the code "DNA1", else null: other bodies are read through _raw_body().
    kaitai::kstruct* body() const { return m_body.get(); }
    // The body's bytes, viewed in place in the stream the file was read from (valid as long as its memory).
    std::string_view _raw_body() const { return m__raw_body; }
    blender_blend_5_0_t* _root() const { return m__root; }
    blender_blend_5_0_t* _parent() const { return m__parent; }

private:
    std::string m_code;
    uint32_t m_sdna_index = 0;
    uint64_t m_mem_addr = 0;
    int64_t m_len_body = 0;
    int64_t m_count = 0;
    std::string_view m__raw_body;
    // Declared before the body: the body reads from this sub-stream, which stays put when the block moves.
    std::unique_ptr<kaitai::kstream> m__io__raw_body;
    std::unique_ptr<kaitai::kstruct> m_body;
    blender_blend_5_0_t* m__root;
    blender_blend_5_0_t* m__parent;
};

// The structure catalogue: field names, type names, type lengths and struct records. The names and type names
// view the body's bytes in place (valid as long as the memory the file was read from).
class blender_blend_5_0_t::dna1_body_t : public kaitai::kstruct
{
public:
    dna1_body_t(kaitai::kstream* p__io, file_block_large_bhead8_t* p__parent, blender_blend_5_0_t* p__root);
    ~dna1_body_t() override;

    const std::string& sdna_magic() const { return m_sdna_magic; }
    const std::string& name_magic() const { return m_name_magic; }
    uint32_t num_names() const { return m_num_names; }
    const std::vector<std::string_view>& names() const { return m_names; }
    std::vector<std::string_view>& names() { return m_names; }
    const std::string& padding_1() const { return m_padding_1; }
    const std::string& type_magic() const { return m_type_magic; }
    uint32_t num_types() const { return m_num_types; }
    const std::vector<std::string_view>& types() const { return m_types; }
    std::vector<std::string_view>& types() { return m_types; }
    const std::string& padding_2() const { return m_padding_2; }
    const std::string& tlen_magic() const { return m_tlen_magic; }
    const std::vector<uint16_t>& lengths() const { return m_lengths; }
    const std::string& padding_3() const { return m_padding_3; }
    const std::string& strc_magic() const { return m_strc_magic; }
    uint32_t num_structs() const { return m_num_structs; }
    const std::vector<dna_struct_t>& structs() const { return m_structs; }
    blender_blend_5_0_t* _root() const { return m__root; }
    file_block_large_bhead8_t* _parent() const { return m__parent; }

private:
    std::string m_sdna_magic;
    std::string m_name_magic;
    uint32_t m_num_names = 0;
    std::vector<std::string_view> m_names;
    std::string m_padding_1;
    std::string m_type_magic;
    uint32_t m_num_types = 0;
    std::vector<std::string_view> m_types;
    std::string m_padding_2;
    std::string m_tlen_magic;
    std::vector<uint16_t> m_lengths;
    std::string m_padding_3;
    std::string m_strc_magic;
    uint32_t m_num_structs = 0;
    std::vector<dna_struct_t> m_structs;
    blender_blend_5_0_t* m__root;
    file_block_large_bhead8_t* m__parent;
};

// One struct record of the catalogue: its type index and its fields.
class blender_blend_5_0_t::dna_struct_t
{
public:
    dna_struct_t(kaitai::kstream* p__io, dna1_body_t* p__parent, blender_blend_5_0_t* p__root);

    uint16_t idx_type() const { return m_idx_type; }
    uint16_t num_fields() const { return m_num_fields; }
    // Field record `i` (below num_fields()), decoded from the bytes in place: a catalogue holds about ten
    // thousand of them, which are read once.
    dna_field_t field(size_t i) const;
    blender_blend_5_0_t* _root() const { return m__root; }
    dna1_body_t* _parent() const { return m__parent; }

private:
    uint16_t m_idx_type = 0;
    uint16_t m_num_fields = 0;
    std::string_view m__raw_fields;
    blender_blend_5_0_t* m__root;
    dna1_body_t* m__parent;
};

// One field record: type index and name index (not range-checked here). Fields are by far the most
// numerous records of a file, so they are plain values held inline by their struct, not heap records.
class blender_blend_5_0_t::dna_field_t
{
public:
    explicit dna_field_t(kaitai::kstream* p__io);
    // A field record with the given indexes, for readers that decode a run of field records at once.
    dna_field_t(uint16_t idx_type, uint16_t idx_name) : m_idx_type(idx_type), m_idx_name(idx_name) {}

    uint16_t idx_type() const { return m_idx_type; }
    uint16_t idx_name() const { return m_idx_name; }

private:
    uint16_t m_idx_type = 0;
    uint16_t m_idx_name = 0;
};

// Any body other than "DNA1", consumed whole. The reader itself builds none (consumers read a block's raw
// bytes); the class stays for readers of other bodies.
class blender_blend_5_0_t::block_body_raw_t : public kaitai::kstruct
{
public:
    block_body_raw_t(kaitai::kstream* p__io, file_block_large_bhead8_t* p__parent, blender_blend_5_0_t* p__root);

    blender_blend_5_0_t* _root() const { return m__root; }
    file_block_large_bhead8_t* _parent() const { return m__parent; }

private:
    blender_blend_5_0_t* m__root;
    file_block_large_bhead8_t* m__parent;
};
