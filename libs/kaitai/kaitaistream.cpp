#include "kaitai/kaitaistream.h"

#include <cstring>

namespace kaitai
{

namespace
{

bool isUtf8Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `p` (with `left` bytes available), or 0 when it is not valid:
// overlong forms, surrogates and code points above U+10FFFF are rejected.
size_t utf8SequenceLength(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0)
    {
        len = 2;
        cp = c & 0x1Fu;
    }
    else if ((c & 0xF0) == 0xE0)
    {
        len = 3;
        cp = c & 0x0Fu;
    }
    else if ((c & 0xF8) == 0xF0)
    {
        len = 4;
        cp = c & 0x07u;
    }
    else
    {
        return 0;
    }
    if (len > left)
        return 0;
    for (size_t i = 1; i < len; ++i)
    {
        if (!isUtf8Continuation(p[i]))
            return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool sameName(const char* a, const char* b)
{
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Index of the first byte at or after `i` that is above 127 (or `n`), eight bytes at a time.
size_t skipAscii(const unsigned char* p, size_t i, size_t n)
{
    for (; i + 8 <= n; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

} // namespace

kstream::kstream(const std::string& data) : kstream(data.data(), data.size()) {}

kstream::kstream(const char* data, size_t size)
    : m_data(reinterpret_cast<const unsigned char*>(data)), m_size(data ? size : 0)
{
}

void kstream::seek(uint64_t pos)
{
    if (pos > m_size)
        throw end_of_stream_error("seek: position beyond end of stream");
    m_pos = pos;
}

void kstream::throwPastEnd(const char* what)
{
    throw end_of_stream_error(std::string(what) + ": requested bytes beyond end of stream");
}

float kstream::read_f4le()
{
    const uint32_t bits = read_u4le();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double kstream::read_f8le()
{
    const uint64_t bits = read_u8le();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string kstream::read_bytes(int64_t len)
{
    if (len < 0)
        throw end_of_stream_error("read_bytes: negative length");
    const unsigned char* p = take(static_cast<uint64_t>(len), "read_bytes");
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

std::string_view kstream::read_bytes_view(int64_t len)
{
    if (len < 0)
        throw end_of_stream_error("read_bytes: negative length");
    const unsigned char* p = take(static_cast<uint64_t>(len), "read_bytes");
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

std::string kstream::read_bytes_full()
{
    return read_bytes(static_cast<int64_t>(m_size - m_pos));
}

std::string kstream::read_bytes_term(char term, bool include, bool consume, bool eos_error)
{
    return std::string(read_bytes_term_view(term, include, consume, eos_error));
}

std::string_view kstream::read_bytes_term_view(char term, bool include, bool consume, bool eos_error)
{
    const unsigned char* start = m_data + m_pos;
    const size_t left = static_cast<size_t>(m_size - m_pos);
    const void* found = left ? std::memchr(start, static_cast<unsigned char>(term), left) : nullptr;
    if (!found)
    {
        if (eos_error)
            throw end_of_stream_error("read_bytes_term: terminator not found before end of stream");
        m_pos = m_size;
        return std::string_view(reinterpret_cast<const char*>(start), left);
    }
    const size_t len = static_cast<size_t>(static_cast<const unsigned char*>(found) - start);
    m_pos += len;
    if (consume)
        m_pos += 1;
    return std::string_view(reinterpret_cast<const char*>(start), include ? len + 1 : len);
}

void kstream::validate_str(std::string_view src, const char* src_enc)
{
    const char* enc = src_enc ? src_enc : "";
    const auto* p = reinterpret_cast<const unsigned char*>(src.data());
    const size_t n = src.size();
    if (sameName(enc, "ASCII"))
    {
        if (skipAscii(p, 0, n) != n)
            throw illegal_seq_in_encoding("bytes_to_str: byte above 127 in ASCII text");
        return;
    }
    if (sameName(enc, "UTF-8"))
    {
        for (size_t i = skipAscii(p, 0, n); i < n; i = skipAscii(p, i, n))
        {
            const size_t len = utf8SequenceLength(p + i, n - i);
            if (len == 0)
                throw illegal_seq_in_encoding("bytes_to_str: illegal sequence in UTF-8 text");
            i += len;
        }
        return;
    }
    if (sameName(enc, "ISO-8859-1"))
        return;
    throw unknown_encoding(enc);
}

std::string kstream::bytes_to_str(std::string src, const char* src_enc)
{
    const char* enc = src_enc ? src_enc : "";
    const auto* p = reinterpret_cast<const unsigned char*>(src.data());
    const size_t n = src.size();
    if (sameName(enc, "ASCII") || sameName(enc, "UTF-8"))
    {
        validate_str(src, enc);
        return src;
    }
    if (sameName(enc, "ISO-8859-1"))
    {
        std::string out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
        {
            const unsigned char c = p[i];
            if (c < 0x80)
            {
                out.push_back(static_cast<char>(c));
            }
            else
            {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    throw unknown_encoding(enc);
}

int64_t kstream::mod(int64_t a, int64_t b)
{
    if (b <= 0)
        throw std::invalid_argument("mod: divisor must be positive");
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace kaitai
