#include "blend/blender_blend_5_0.h"

namespace
{

constexpr uint32_t kNegativeCountLimit = 0x80000000u;

// Reads `n` bytes and throws a validation error naming `src_path` when they differ from `expected`.
std::string readMagic(kaitai::kstream* io, const std::string& expected, const char* src_path)
{
    std::string actual = io->read_bytes(static_cast<int64_t>(expected.size()));
    if (actual != expected)
        throw kaitai::validation_not_equal_error<std::string>(expected, actual, io, src_path);
    return actual;
}

// Catalogue entries are addressed by 16-bit indexes, so no valid catalogue holds more than 65536 names,
// types or structs. A larger count fails at once instead of letting a crafted file make the reader hold
// tens of millions of tiny heap records.
constexpr uint32_t kMaxCatalogueEntries = 65536;

// A count of 2^31 or more reads as zero entries (the next magic check then fails). A count that cannot fit
// in what is left of the stream, at `minBytes` per entry, fails at once: reading the entries would fail
// anyway, and nothing is allocated for them first.
uint32_t readCount(kaitai::kstream* io, uint64_t minBytes, const char* src_path)
{
    const uint32_t count = io->read_u4le();
    if (count >= kNegativeCountLimit)
        return 0;
    if (count > kMaxCatalogueEntries)
        throw kaitai::validation_failed_error("more than 65536 catalogue entries", io, src_path);
    if (count > (io->size() - io->pos()) / minBytes)
        throw kaitai::end_of_stream_error("catalogue count larger than the bytes left in the body");
    return count;
}

std::string readPadding(kaitai::kstream* io)
{
    return io->read_bytes(kaitai::kstream::mod(4 - static_cast<int64_t>(io->pos()), 4));
}

// The names are checked as one run of text, terminators included, after they have been split: no UTF-8
// sequence can hold a zero byte, so the run is valid exactly when every name is. A missing terminator
// still reports a bad sequence in the names before it first, as checking name by name would.
std::vector<std::string_view> readNames(kaitai::kstream* io, uint32_t count)
{
    std::vector<std::string_view> names;
    names.reserve(count);
    const char* first = nullptr;
    const char* end = nullptr;
    const auto validateRun = [&first, &end] {
        if (first)
            kaitai::kstream::validate_str(std::string_view(first, static_cast<size_t>(end - first)), "UTF-8");
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string_view name;
        try
        {
            name = io->read_bytes_term_view('\0', false, true, true);
        }
        catch (const kaitai::end_of_stream_error&)
        {
            validateRun();
            throw;
        }
        if (!first)
            first = name.data();
        end = name.data() + name.size();
        names.push_back(name);
    }
    validateRun();
    return names;
}

// The number of block heads from the stream's position on, found by stepping over the bodies without reading
// them; only a capacity hint, so a head that does not fit ends the count. Capped by the bytes left (a head
// takes 32), so a crafted length cannot make it large.
size_t countBlockHeads(const kaitai::kstream& io)
{
    constexpr uint64_t HeadSize = 32;
    const uint64_t size = io.size();
    uint64_t pos = io.pos();
    size_t count = 0;
    while (pos <= size && size - pos >= HeadSize)
    {
        ++count;
        const uint64_t body = io.peek_u8le(pos + 16);
        if (body > size - pos - HeadSize)
            break;
        pos += HeadSize + body;
    }
    return count;
}

} // namespace

blender_blend_5_0_t::blender_blend_5_0_t(kaitai::kstream* p__io, kaitai::kstruct* p__parent,
                                         blender_blend_5_0_t* p__root)
    : kaitai::kstruct(p__io), m__root(p__root ? p__root : this), m__parent(p__parent)
{
    m_header = std::make_unique<header_5_0_t>(m__io, this, m__root);
    m_blocks.reserve(countBlockHeads(*m__io));
    while (!m__io->is_eof())
        m_blocks.emplace_back(m__io, this, m__root);
}

blender_blend_5_0_t::~blender_blend_5_0_t() = default;

blender_blend_5_0_t::header_5_0_t::header_5_0_t(kaitai::kstream* p__io, blender_blend_5_0_t* p__parent,
                                                blender_blend_5_0_t* p__root)
    : kaitai::kstruct(p__io), m__root(p__root), m__parent(p__parent)
{
    m_magic = readMagic(m__io, "BLENDER", "/types/header_5_0/seq/0");
    m_header_size = kaitai::kstream::bytes_to_str(m__io->read_bytes(2), "ASCII");
    m_separator = kaitai::kstream::bytes_to_str(m__io->read_bytes(1), "ASCII");
    m_file_format_version = kaitai::kstream::bytes_to_str(m__io->read_bytes(2), "ASCII");
    m_endianness = kaitai::kstream::bytes_to_str(m__io->read_bytes(1), "ASCII");
    m_blender_version = kaitai::kstream::bytes_to_str(m__io->read_bytes(4), "ASCII");
}

blender_blend_5_0_t::file_block_large_bhead8_t::file_block_large_bhead8_t(kaitai::kstream* p__io,
                                                                          blender_blend_5_0_t* p__parent,
                                                                          blender_blend_5_0_t* p__root)
    : m__root(p__root), m__parent(p__parent)
{
    const std::string_view code = p__io->read_bytes_view(4);
    // Almost every code is plain ASCII; only a code with a high byte goes through the full check (which
    // then throws).
    if (((static_cast<unsigned char>(code[0]) | static_cast<unsigned char>(code[1]) |
          static_cast<unsigned char>(code[2]) | static_cast<unsigned char>(code[3])) &
         0x80) != 0)
        kaitai::kstream::validate_str(code, "ASCII");
    m_code.assign(code);
    m_sdna_index = p__io->read_u4le();
    m_mem_addr = p__io->read_u8le();
    m_len_body = p__io->read_s8le();
    m_count = p__io->read_s8le();
    m__raw_body = p__io->read_bytes_view(m_len_body);
    // Only the catalogue is parsed; every other body is used through its raw bytes alone, so no record is
    // built for it (a file has thousands of them). The catalogue gets no parent: blocks move while the file
    // is read.
    if (m_code == "DNA1")
    {
        m__io__raw_body = std::make_unique<kaitai::kstream>(m__raw_body.data(), m__raw_body.size());
        m_body = std::make_unique<dna1_body_t>(m__io__raw_body.get(), nullptr, m__root);
    }
}

blender_blend_5_0_t::file_block_large_bhead8_t::file_block_large_bhead8_t(file_block_large_bhead8_t&&) noexcept =
    default;
blender_blend_5_0_t::file_block_large_bhead8_t& blender_blend_5_0_t::file_block_large_bhead8_t::operator=(
    file_block_large_bhead8_t&&) noexcept = default;
blender_blend_5_0_t::file_block_large_bhead8_t::~file_block_large_bhead8_t() = default;

blender_blend_5_0_t::dna1_body_t::dna1_body_t(kaitai::kstream* p__io, file_block_large_bhead8_t* p__parent,
                                              blender_blend_5_0_t* p__root)
    : kaitai::kstruct(p__io), m__root(p__root), m__parent(p__parent)
{
    m_sdna_magic = readMagic(m__io, "SDNA", "/types/dna1_body/seq/0");
    m_name_magic = readMagic(m__io, "NAME", "/types/dna1_body/seq/1");
    m_num_names = readCount(m__io, 1, "/types/dna1_body/seq/2");
    m_names = readNames(m__io, m_num_names);
    m_padding_1 = readPadding(m__io);
    m_type_magic = readMagic(m__io, "TYPE", "/types/dna1_body/seq/5");
    m_num_types = readCount(m__io, 1, "/types/dna1_body/seq/6");
    m_types = readNames(m__io, m_num_types);
    m_padding_2 = readPadding(m__io);
    m_tlen_magic = readMagic(m__io, "TLEN", "/types/dna1_body/seq/9");
    if (m_num_types > (m__io->size() - m__io->pos()) / 2)
        throw kaitai::end_of_stream_error("type length table runs past the end of the body");
    m_lengths.reserve(m_num_types);
    for (uint32_t i = 0; i < m_num_types; ++i)
        m_lengths.push_back(m__io->read_u2le());
    m_padding_3 = readPadding(m__io);
    m_strc_magic = readMagic(m__io, "STRC", "/types/dna1_body/seq/12");
    m_num_structs = readCount(m__io, 4, "/types/dna1_body/seq/13");
    m_structs.reserve(m_num_structs);
    for (uint32_t i = 0; i < m_num_structs; ++i)
        m_structs.emplace_back(m__io, this, m__root);
}

blender_blend_5_0_t::dna1_body_t::~dna1_body_t() = default;

blender_blend_5_0_t::dna_struct_t::dna_struct_t(kaitai::kstream* p__io, dna1_body_t* p__parent,
                                                blender_blend_5_0_t* p__root)
    : m__root(p__root), m__parent(p__parent)
{
    m_idx_type = p__io->read_u2le();
    m_num_fields = p__io->read_u2le();
    if (m_num_fields > (p__io->size() - p__io->pos()) / 4)
        throw kaitai::end_of_stream_error("struct fields run past the end of the body");
    // The run of field records was checked to fit above, so it is taken in one read and decoded on demand.
    m__raw_fields = p__io->read_bytes_view(int64_t{4} * m_num_fields);
}


blender_blend_5_0_t::dna_field_t blender_blend_5_0_t::dna_struct_t::field(size_t i) const
{
    const auto* raw = reinterpret_cast<const unsigned char*>(m__raw_fields.data()) + 4 * i;
    return dna_field_t(static_cast<uint16_t>(raw[0] | raw[1] << 8), static_cast<uint16_t>(raw[2] | raw[3] << 8));
}

blender_blend_5_0_t::dna_field_t::dna_field_t(kaitai::kstream* p__io)
{
    m_idx_type = p__io->read_u2le();
    m_idx_name = p__io->read_u2le();
}

blender_blend_5_0_t::block_body_raw_t::block_body_raw_t(kaitai::kstream* p__io, file_block_large_bhead8_t* p__parent,
                                                        blender_blend_5_0_t* p__root)
    : kaitai::kstruct(p__io), m__root(p__root), m__parent(p__parent)
{
    m__io->seek(m__io->size());
}
