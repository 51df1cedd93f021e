// kaitai::kstream: a read-only byte stream over memory that the caller owns, with fixed-size little-endian
// reads, bounded byte reads, terminated reads and text conversion. It never copies the bytes it reads from
// and never seeks past its end; every read that would need more bytes than are left throws
// end_of_stream_error before anything is allocated. Big-endian and bit-level reads are deliberately absent.
#pragma once

#include "kaitai/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaitai
{

class kstream
{
public:
    // A stream over `data`, which is not copied: the string must outlive the stream and stay unchanged.
    explicit kstream(const std::string& data);
    kstream(const std::string&&) = delete;
    // A stream over `size` bytes at `data` (not owned, must outlive the stream); null is allowed with size 0.
    kstream(const char* data, size_t size);
    kstream(const kstream&) = delete;
    kstream& operator=(const kstream&) = delete;

    // True when every byte has been read.
    bool is_eof() const { return m_pos >= m_size; }
    // Bytes read so far.
    uint64_t pos() const { return m_pos; }
    // Total bytes of the stream.
    uint64_t size() const { return m_size; }
    // Moves the read position; a position beyond the end throws end_of_stream_error.
    void seek(uint64_t pos);

    // Fixed-size reads are inline: catalogues and block tables are thousands of tiny reads.
    uint8_t read_u1() { return *take(1, "read_u1"); }
    int8_t read_s1() { return static_cast<int8_t>(*take(1, "read_s1")); }
    uint16_t read_u2le() { return loadLe<uint16_t>(take(2, "read_u2le")); }
    int16_t read_s2le() { return static_cast<int16_t>(loadLe<uint16_t>(take(2, "read_s2le"))); }
    uint32_t read_u4le() { return loadLe<uint32_t>(take(4, "read_u4le")); }
    int32_t read_s4le() { return static_cast<int32_t>(loadLe<uint32_t>(take(4, "read_s4le"))); }
    uint64_t read_u8le() { return loadLe<uint64_t>(take(8, "read_u8le")); }
    int64_t read_s8le() { return static_cast<int64_t>(loadLe<uint64_t>(take(8, "read_s8le"))); }
    // The little-endian 64-bit value at absolute position `pos`, without moving; 0 when it does not fit.
    uint64_t peek_u8le(uint64_t pos) const
    {
        return pos <= m_size && m_size - pos >= 8 ? loadLe<uint64_t>(m_data + pos) : 0;
    }
    float read_f4le();
    double read_f8le();

    // Returns the next `len` bytes as a new string. A negative `len` or one larger than the bytes left
    // throws end_of_stream_error before any memory is reserved.
    std::string read_bytes(int64_t len);
    // Like read_bytes, but returns a view of the stream's own bytes instead of a copy; the view is valid as
    // long as the memory the stream reads from.
    std::string_view read_bytes_view(int64_t len);
    // Returns every byte that is left.
    std::string read_bytes_full();
    // Reads up to the byte `term`. `include` keeps the terminator in the result, `consume` moves past it,
    // and `eos_error` makes a missing terminator an end_of_stream_error (else the rest of the stream is
    // returned).
    std::string read_bytes_term(char term, bool include, bool consume, bool eos_error);
    // Like read_bytes_term, but returns a view of the stream's own bytes instead of a copy.
    std::string_view read_bytes_term_view(char term, bool include, bool consume, bool eos_error);

    // Converts `src` from the encoding `src_enc` to UTF-8. Known encodings: "ASCII" (bytes above 127 are
    // illegal), "UTF-8" (validated, returned unchanged) and "ISO-8859-1" (every byte is a code point).
    // Throws illegal_seq_in_encoding or unknown_encoding.
    static std::string bytes_to_str(std::string src, const char* src_enc);
    // Checks that `src` is legal text in `src_enc` (the encodings and errors of bytes_to_str) without
    // converting it.
    static void validate_str(std::string_view src, const char* src_enc);
    // The non-negative remainder of `a` / `b` for positive `b`.
    static int64_t mod(int64_t a, int64_t b);

private:
    template <typename T> static T loadLe(const unsigned char* p)
    {
        uint64_t value = 0;
        for (size_t i = sizeof(T); i-- > 0;)
            value = (value << 8) | p[i];
        return static_cast<T>(value);
    }
    const unsigned char* take(uint64_t n, const char* what)
    {
        if (n > m_size - m_pos)
            throwPastEnd(what);
        const unsigned char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    [[noreturn]] static void throwPastEnd(const char* what);

    const unsigned char* m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

} // namespace kaitai
