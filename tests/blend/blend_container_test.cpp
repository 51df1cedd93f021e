// The container reader on its own: block heads and bodies, the catalogue tables with their paddings, and
// the errors it raises for broken files.
#include "blend_test_writer.h"

#include "blend/blender_blend_5_0.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace BlendTest;

// The reader's names view the body in place; compared as text.
std::vector<std::string> asText(const std::vector<std::string_view>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

std::unique_ptr<blender_blend_5_0_t> parse(const std::string& bytes, kaitai::kstream& io)
{
    (void)bytes;
    return std::make_unique<blender_blend_5_0_t>(&io);
}

TEST(BlendContainer, ReadsHeaderBlocksAndCatalogue)
{
    const Catalogue cat = blenderLikeCatalogue();
    const std::string bytes = smallScene(cat).bytes();
    kaitai::kstream io(bytes);
    const auto file = parse(bytes, io);
    EXPECT_EQ(file->header()->magic(), "BLENDER");
    EXPECT_EQ(file->header()->header_size(), "17");
    EXPECT_EQ(file->header()->blender_version(), "0500");
    ASSERT_EQ(file->blocks().size(), 5u);
    const auto& ob = file->blocks()[0];
    EXPECT_EQ(ob.code(), std::string("OB\0\0", 4));
    EXPECT_EQ(ob.sdna_index(), cat.structIndex("Object"));
    EXPECT_EQ(ob.mem_addr(), 0x7f1000001000ull);
    EXPECT_EQ(ob.len_body(), static_cast<int64_t>(cat.sizeOf("Object")));
    EXPECT_EQ(ob.count(), 1);
    EXPECT_EQ(ob.body(), nullptr);
    EXPECT_EQ(file->blocks()[1]._raw_body(), std::string("hello\0", 6));
    const auto* dna = dynamic_cast<blender_blend_5_0_t::dna1_body_t*>(file->blocks()[3].body());
    ASSERT_NE(dna, nullptr);
    EXPECT_EQ(asText(dna->names()), cat.names);
    EXPECT_EQ(asText(dna->types()), cat.types);
    EXPECT_EQ(dna->lengths(), cat.lengths);
    ASSERT_EQ(dna->structs().size(), cat.structs.size());
    const auto& object = dna->structs()[cat.structIndex("Object")];
    EXPECT_EQ(object.num_fields(), cat.structs[cat.structIndex("Object")].fields.size());
    EXPECT_EQ(object.field(0).idx_name(), cat.structs[cat.structIndex("Object")].fields[0].second);
    EXPECT_EQ(file->blocks()[4].code(), "ENDB");
    EXPECT_EQ(file->_root(), file.get());
}

TEST(BlendContainer, HeaderOnlyHasNoBlocks)
{
    const std::string bytes = "BLENDER17-01v0500";
    kaitai::kstream io(bytes);
    EXPECT_TRUE(parse(bytes, io)->blocks().empty());
}

TEST(BlendContainer, PaddingFollowsNameListLength)
{
    struct Case
    {
        std::vector<std::string> names;
        size_t padding;
    };
    // The body starts with "SDNANAME" and a count (12 bytes); names end at 12 + their bytes.
    const Case cases[] = {{{"abc"}, 0}, {{"ab"}, 1}, {{"a"}, 2}, {{"abcdef"}, 1}, {{"abcd", "e"}, 1}, {{""}, 3}};
    for (const Case& c : cases)
    {
        Catalogue cat;
        cat.names = c.names;
        const std::string body = cat.body();
        kaitai::kstream io(body);
        const blender_blend_5_0_t::dna1_body_t dna(&io, nullptr, nullptr);
        EXPECT_EQ(dna.padding_1().size(), c.padding) << c.names[0];
        EXPECT_EQ(asText(dna.names()), c.names);
        EXPECT_TRUE(io.is_eof());
    }
}

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    s.replace(s.find(from), from.size(), to);
    return s;
}

TEST(BlendContainer, MagicChecksNameTheirField)
{
    const std::string body = blenderLikeCatalogue().body();
    struct Case
    {
        std::string body;
        const char* path;
    };
    std::string hugeCount = body;
    hugeCount.replace(8, 4, std::string("\xFF\xFF\xFF\xFF", 4)); // 2^31 or more: zero names, then "TYPE" fails
    const Case cases[] = {
        {replaced(body, "SDNA", "SDNB"), "/types/dna1_body/seq/0"},
        {replaced(body, "NAME", "NAMF"), "/types/dna1_body/seq/1"},
        {replaced(body, "TYPE", "TYPF"), "/types/dna1_body/seq/5"},
        {replaced(body, "TLEN", "TLEM"), "/types/dna1_body/seq/9"},
        {replaced(body, "STRC", "STRD"), "/types/dna1_body/seq/12"},
        {hugeCount, "/types/dna1_body/seq/5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        kaitai::kstream io(c.body);
        try
        {
            blender_blend_5_0_t::dna1_body_t dna(&io, nullptr, nullptr);
            ADD_FAILURE() << "parsed";
        }
        catch (const kaitai::validation_not_equal_error<std::string>& e)
        {
            EXPECT_EQ(e.src_path(), c.path);
        }
    }
    const std::string notBlend = "BLENDEX17-01v0500";
    kaitai::kstream io(notBlend);
    try
    {
        blender_blend_5_0_t file(&io);
        ADD_FAILURE() << "parsed";
    }
    catch (const kaitai::validation_not_equal_error<std::string>& e)
    {
        EXPECT_EQ(e.src_path(), "/types/header_5_0/seq/0");
    }
}

TEST(BlendContainer, BrokenStreamsThrowEndOfStream)
{
    const std::string valid = smallScene(blenderLikeCatalogue()).bytes();
    std::string huge = valid;
    huge.replace(17 + 16, 8, std::string("\x00\x00\x00\x00\x00\x00\x00\x40", 8)); // 2^62-byte body
    Catalogue manyNames;
    std::string names = manyNames.body();
    names.replace(8, 4, std::string("\x60\xEA\x00\x00", 4)); // 60000 names in a small body
    struct Case
    {
        const char* label;
        std::string bytes;
        bool wholeFile;
    };
    const Case cases[] = {
        {"trailing bytes shorter than a head", valid + std::string(20, 'x'), true},
        {"body past the end", huge, true},
        {"cut inside a body", valid.substr(0, valid.size() - 33), true},
        {"name count beyond the body", names, false},
        {"name without terminator",
         std::string("SDNANAME\x01\x00\x00\x00"
                     "abc",
                     15),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        kaitai::kstream io(c.bytes);
        if (c.wholeFile)
            EXPECT_THROW(blender_blend_5_0_t file(&io), kaitai::end_of_stream_error);
        else
            EXPECT_THROW(blender_blend_5_0_t::dna1_body_t dna(&io, nullptr, nullptr), kaitai::end_of_stream_error);
    }
}

// Indexes into the catalogue are 16 bits wide; a count above 65536 fails before anything is read for it.
TEST(BlendContainer, CatalogueCountsAboveIndexRangeFail)
{
    Catalogue cat;
    cat.names.assign(65537, "");
    const std::string body = cat.body();
    kaitai::kstream io(body);
    try
    {
        blender_blend_5_0_t::dna1_body_t dna(&io, nullptr, nullptr);
        ADD_FAILURE() << "parsed";
    }
    catch (const kaitai::validation_failed_error& e)
    {
        EXPECT_EQ(e.src_path(), "/types/dna1_body/seq/2");
        EXPECT_EQ(io.pos(), 12u);
    }
    cat.names.resize(65536);
    const std::string fits = cat.body();
    kaitai::kstream ok(fits);
    const blender_blend_5_0_t::dna1_body_t dna(&ok, nullptr, nullptr);
    EXPECT_EQ(dna.names().size(), 65536u);
}

TEST(BlendContainer, NamesMustBeUtf8)
{
    Catalogue cat;
    cat.names = {"ok", "bad\xC3"};
    const std::string body = cat.body();
    kaitai::kstream io(body);
    EXPECT_THROW(blender_blend_5_0_t::dna1_body_t dna(&io, nullptr, nullptr), kaitai::illegal_seq_in_encoding);
}

} // namespace
