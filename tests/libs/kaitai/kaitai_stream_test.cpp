#include <kaitai/kaitaistream.h>
#include <kaitai/kaitaistruct.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

TEST(KaitaiStream, LittleEndianReadsAdvanceAndDecode)
{
    const std::string data = bytes(
        {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F});
    kaitai::kstream io(data);
    EXPECT_EQ(io.size(), data.size());
    EXPECT_EQ(io.read_u8le(), 0x0807060504030201ull);
    EXPECT_EQ(io.read_s2le(), -1);
    EXPECT_EQ(io.read_s4le(), -2);
    EXPECT_EQ(io.pos(), 14u);
    EXPECT_EQ(io.read_f4le(), 1.0f);
    EXPECT_TRUE(io.is_eof());
}

TEST(KaitaiStream, SignedAndUnsignedWidths)
{
    const std::string data =
        bytes({0x80, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    kaitai::kstream io(data);
    EXPECT_EQ(io.read_s1(), -128);
    EXPECT_EQ(io.read_u2le(), 0x1234);
    EXPECT_EQ(io.read_u4le(), 0x12345678u);
    EXPECT_EQ(io.read_s8le(), -16);
}

TEST(KaitaiStream, ReadPastEndThrowsWithoutMoving)
{
    const std::string data = bytes({1, 2, 3});
    kaitai::kstream io(data);
    io.read_u2le();
    EXPECT_THROW(io.read_u2le(), kaitai::end_of_stream_error);
    EXPECT_EQ(io.pos(), 2u);
    EXPECT_THROW(io.read_u8le(), kaitai::end_of_stream_error);
    EXPECT_EQ(io.read_u1(), 3);
    EXPECT_THROW(io.read_u1(), kaitai::end_of_stream_error);
}

TEST(KaitaiStream, ReadBytesChecksLengthBeforeAllocating)
{
    const std::string data = "abcdef";
    kaitai::kstream io(data);
    io.read_u1();
    struct Case
    {
        int64_t len;
        bool ok;
    };
    for (const Case& c :
         {Case{-1, false}, Case{INT64_MIN, false}, Case{INT64_MAX, false}, Case{6, false}, Case{5, true}})
    {
        SCOPED_TRACE(c.len);
        if (c.ok)
        {
            EXPECT_EQ(io.read_bytes(c.len), "bcdef");
        }
        else
        {
            EXPECT_THROW(io.read_bytes(c.len), kaitai::end_of_stream_error);
            EXPECT_EQ(io.pos(), 1u);
        }
    }
    EXPECT_EQ(io.read_bytes(0), "");
    EXPECT_EQ(io.read_bytes_full(), "");
}

TEST(KaitaiStream, ReadBytesViewPointsIntoTheStream)
{
    const std::string data = "headbody";
    kaitai::kstream io(data);
    io.read_u4le();
    const std::string_view body = io.read_bytes_view(4);
    EXPECT_EQ(body, "body");
    EXPECT_EQ(body.data(), data.data() + 4);
    EXPECT_THROW(io.read_bytes_view(1), kaitai::end_of_stream_error);
    EXPECT_THROW(io.read_bytes_view(-1), kaitai::end_of_stream_error);
}

TEST(KaitaiStream, ReadBytesTermModes)
{
    const std::string data = std::string("ab\0cd", 5);
    {
        kaitai::kstream io(data);
        EXPECT_EQ(io.read_bytes_term('\0', false, true, true), "ab");
        EXPECT_EQ(io.pos(), 3u);
        EXPECT_THROW(io.read_bytes_term('\0', false, true, true), kaitai::end_of_stream_error);
        EXPECT_EQ(io.pos(), 3u);
        EXPECT_EQ(io.read_bytes_term('\0', false, true, false), "cd");
        EXPECT_TRUE(io.is_eof());
    }
    {
        kaitai::kstream io(data);
        EXPECT_EQ(io.read_bytes_term('\0', true, false, true), std::string("ab\0", 3));
        EXPECT_EQ(io.pos(), 2u);
    }
}

TEST(KaitaiStream, StreamViewsCallerBytesWithoutCopy)
{
    std::string data = "xyz";
    kaitai::kstream io(data);
    data[0] = 'q';
    EXPECT_EQ(io.read_u1(), 'q');
    kaitai::kstream empty(nullptr, 0);
    EXPECT_TRUE(empty.is_eof());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_THROW(empty.read_u1(), kaitai::end_of_stream_error);
}

TEST(KaitaiStream, SeekBeyondEndThrows)
{
    const std::string data = "abcd";
    kaitai::kstream io(data);
    io.seek(4);
    EXPECT_TRUE(io.is_eof());
    EXPECT_THROW(io.seek(5), kaitai::end_of_stream_error);
    io.seek(1);
    EXPECT_EQ(io.read_u1(), 'b');
}

TEST(KaitaiStream, BytesToStrValidatesEncodings)
{
    struct Case
    {
        std::string in;
        const char* enc;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"DNA1", "ASCII", true, "DNA1"},
        {bytes({'O', 'B', 0, 0}), "ASCII", true, bytes({'O', 'B', 0, 0})},
        {bytes({'A', 0x80}), "ASCII", false, ""},
        {"caf\xC3\xA9", "UTF-8", true, "caf\xC3\xA9"},
        {"\xC3", "UTF-8", false, ""},
        {"\xC0\x80", "UTF-8", false, ""},
        {"\xED\xA0\x80", "UTF-8", false, ""},
        {"\xF4\x90\x80\x80", "UTF-8", false, ""},
        {"\xF0\x9F\x98\x80", "UTF-8", true, "\xF0\x9F\x98\x80"},
        {"\xFF", "UTF-8", false, ""},
        {bytes({'a', 0xE9}), "ISO-8859-1", true, "a\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in + " as " + c.enc);
        if (c.ok)
            EXPECT_EQ(kaitai::kstream::bytes_to_str(c.in, c.enc), c.out);
        else
            EXPECT_THROW(kaitai::kstream::bytes_to_str(c.in, c.enc), kaitai::illegal_seq_in_encoding);
    }
    EXPECT_THROW(kaitai::kstream::bytes_to_str("x", "SHIFT-JIS"), kaitai::unknown_encoding);
}

TEST(KaitaiStream, ModIsNonNegative)
{
    EXPECT_EQ(kaitai::kstream::mod(-5, 4), 3);
    EXPECT_EQ(kaitai::kstream::mod(4 - 8, 4), 0);
    EXPECT_EQ(kaitai::kstream::mod(7, 4), 3);
}

TEST(KaitaiErrors, ValidationErrorCarriesSourcePathAndValues)
{
    const std::string data = "NAME";
    kaitai::kstream io(data);
    try
    {
        throw kaitai::validation_not_equal_error<std::string>("SDNA", io.read_bytes(4), &io, "/types/dna1_body/seq/0");
    }
    catch (const kaitai::validation_failed_error& e)
    {
        EXPECT_EQ(e.src_path(), "/types/dna1_body/seq/0");
        EXPECT_EQ(e.io(), &io);
        const auto* typed = dynamic_cast<const kaitai::validation_not_equal_error<std::string>*>(&e);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->expected(), "SDNA");
        EXPECT_EQ(typed->actual(), "NAME");
        return;
    }
    FAIL() << "no validation error caught";
}

} // namespace
