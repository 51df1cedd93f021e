// Every failure text of the loading pipeline, reached through LoadBlendFromMemory with files from the test
// writer, and the unwrapping of zstd input that must succeed.
#include "blend_test_writer.h"

#include "blend/blend_loader.h"
#include "blend/blend_unwrap.h"

#include <gtest/gtest.h>

#include <zstd.h>
#include <zstd_errors.h>

#include <string>

namespace
{

using namespace BlendTest;
using Orvel3D::LoadBlendFromMemory;

std::string validImage()
{
    return smallScene(blenderLikeCatalogue()).bytes();
}

// A valid image padded with one raw DATA block (before DNA1) so that it is exactly `total` bytes long.
std::string imageOfSize(size_t total)
{
    const Catalogue cat = blenderLikeCatalogue();
    File file = smallScene(cat);
    const size_t base = file.bytes().size() + 32;
    file.blocks.insert(file.blocks.begin(), Block{"DATA", 0, 0x7f2000000000ull, 1, std::string(total - base, 'x')});
    return file.bytes();
}

std::string withBlocks(std::vector<Block> blocks, std::string header = "BLENDER17-01v0500")
{
    File file;
    file.header = std::move(header);
    file.blocks = std::move(blocks);
    return file.bytes();
}

std::string catalogueWithBadTypeMagic()
{
    std::string body = blenderLikeCatalogue().body();
    body.replace(body.find("TYPE"), 4, "TYPO");
    return body;
}

struct FailureCase
{
    const char* label;
    std::string input;
    std::string error;
};

std::vector<FailureCase> failureCases()
{
    const std::string image = validImage();
    std::string truncatedFrame = zstdFrame(image);
    truncatedFrame.resize(truncatedFrame.size() / 2);
    std::string corruptChecksum = zstdFrame(image, true, true);
    corruptChecksum[corruptChecksum.size() - 1] ^= 0x5A;
    std::string badCodeBlock = validImage();
    badCodeBlock[17] = static_cast<char>(0xC8);
    std::vector<Block> sixteenCodes;
    for (int i = 0; i < 16; ++i)
        sixteenCodes.push_back(
            Block{std::string("C") + static_cast<char>('A' + i), 0, 0x1000u + static_cast<unsigned>(i), 1, "ab"});
    std::vector<Block> negativeLength = {Block{"DATA", 0, 0x1000, 1, "", true, -8}};
    const std::string nul2(2, '\0');
    std::string fifteenCodes;
    for (int i = 0; i < 15; ++i)
        fifteenCodes += (i ? ", C" : "C") + std::string(1, static_cast<char>('A' + i)) + nul2;
    const std::string zeroStructDna = [] {
        Catalogue empty;
        empty.structs.clear();
        return empty.body();
    }();

    return {
        {"empty buffer", "", "blend_load: invalid or empty buffer"},
        {"three bytes", "BLE", "blend_load: buffer too small after decompression"},
        {"raw below twelve bytes", "BLENDER17-0", "blend_load: buffer too small after decompression"},
        {"only a skippable frame", skippableFrame(0x184D2A50u, ""), "blend_load: buffer too small after decompression"},
        {"zstd frame of nothing", zstdFrame("") + skippableFrame(0x184D2A5Eu, "seek"),
         "blend_load: buffer too small after decompression"},
        {"skippable frame past the end", zstdFrame("") + skippableFrame(0x184D2A53u, "abcd").substr(0, 10),
         "blend_load: zstd skippable frame extends past buffer"},
        {"truncated frame", truncatedFrame, "blend_load: zstd could not find frame compressed size"},
        {"frame followed by garbage", zstdFrame(image) + "garbage!",
         "blend_load: zstd could not find frame compressed size"},
        {"frame without content size", zstdWrap(image, {.frames = 2, .lastWithoutContentSize = true}),
         "blend_load: zstd frame invalid or content size unknown"},
        {"checksum mismatch", corruptChecksum,
         std::string("blend_load: zstd decompress failed: ") + ZSTD_getErrorString(ZSTD_error_checksum_wrong)},
        {"zstd data that is not .blend", zstdFrame("NOT A BLEND FILE AT ALL"),
         "blend_load: zstd decompressed data is not .blend"},
        {"raw data that is not .blend", "BLENDEX17-01v0500xxxx",
         "blend_load: not a .blend file (missing BLENDER magic)"},
        {"old 12-byte header", "BLENDER-v279REND",
         "blend_load: only Blender 5.0 .blend files are supported (17-byte header required)"},
        {"header size 18", "BLENDER18-01v0500",
         "blend_load: only Blender 5.0 .blend files are supported (17-byte header required)"},
        {"zstd header size 18", zstdFrame("BLENDER18-01v0500"),
         "blend_load: only Blender 5.0 .blend files are supported (17-byte header required)"},
        {"short header", "BLENDER17-01v05", "blend_load: buffer too small for header"},
        {"ends inside a block", image.substr(0, image.size() - 40), "blend_load: Kaitai parse failed"},
        {"trailing bytes after the last block", image + std::string(31, '\0'), "blend_load: Kaitai parse failed"},
        {"block length past the end", withBlocks({Block{"DATA", 0, 1, 1, "abc", true, 4}}),
         "blend_load: Kaitai parse failed"},
        {"negative block length", withBlocks(negativeLength), "blend_load: Kaitai parse failed"},
        {"block code not ASCII", badCodeBlock, "blend_load: Kaitai parse failed"},
        {"wrong TYPE magic", withBlocks({Block{"DNA1", 0, 1, 1, catalogueWithBadTypeMagic()}}),
         "blend_load: Kaitai parse failed"},
        {"header only", "BLENDER17-01v0500",
         "blend_load: no DNA block found (no blocks parsed; parseSize=17; first block header after blend header: )"},
        {"blocks without DNA1",
         withBlocks({Block{"OB", 0, 0x10, 1, "x"}, Block{"DATA", 0, 0x20, 1, "y"}, Block{"ENDB", 0, 0, 0, ""}}),
         "blend_load: no DNA block found (parsed 3 blocks; parseSize=115; unique codes: DATA, ENDB, OB" + nul2 + ")"},
        {"more than fifteen codes", withBlocks(sixteenCodes),
         "blend_load: no DNA block found (parsed 16 blocks; parseSize=561; unique codes: " + fifteenCodes + ", ...)"},
        {"catalogue without structs", withBlocks({Block{"DNA1", 0, 1, 1, zeroStructDna}}),
         "blend_load: no DNA block found (parsed 1 blocks; parseSize=" +
             std::to_string(17 + 32 + zeroStructDna.size()) + "; unique codes: DNA1)"},
    };
}

TEST(BlendLoadFailures, EveryFailureHasItsExactText)
{
    for (const FailureCase& c : failureCases())
    {
        SCOPED_TRACE(c.label);
        const auto result = LoadBlendFromMemory(c.input.data(), c.input.size());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.nodes.empty() && result.meshes.empty() && result.classNames.empty());
    }
}

TEST(BlendLoadFailures, NullPointerIsInvalid)
{
    const auto result = LoadBlendFromMemory(nullptr, 100);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "blend_load: invalid or empty buffer");
}

TEST(BlendLoadFailures, RawInputAbove64MiBIsRefused)
{
    std::string big = imageOfSize(67108864);
    ASSERT_EQ(big.size(), 67108864u);
    EXPECT_TRUE(LoadBlendFromMemory(big.data(), big.size()).ok);
    big.push_back('\0');
    const auto result = LoadBlendFromMemory(big.data(), big.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "blend_load: input larger than 64 MiB");
}

TEST(BlendLoadFailures, DecompressedTotalCapIsExactly64MiB)
{
    const std::string image = imageOfSize(67108864);
    const std::string exact = zstdWrap(image, {.frames = 3});
    EXPECT_TRUE(LoadBlendFromMemory(exact.data(), exact.size()).ok);

    const std::string oneMore = zstdWrap(image, {.frames = 3}) + zstdFrame("x");
    const auto result = LoadBlendFromMemory(oneMore.data(), oneMore.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "blend_load: zstd decompressed size too large");

    const std::string single = zstdFrame(std::string(67108865, '\0'));
    const auto tooBig = LoadBlendFromMemory(single.data(), single.size());
    EXPECT_EQ(tooBig.error, "blend_load: zstd decompressed size too large");
}

TEST(BlendLoadZstd, FramingVariantsLoadLikeTheRawImage)
{
    const std::string image = validImage();
    ASSERT_TRUE(LoadBlendFromMemory(image.data(), image.size()).ok);
    struct Case
    {
        const char* label;
        ZstdOptions options;
    };
    const Case cases[] = {
        {"one frame", {}},
        {"three frames", {.frames = 3}},
        {"skippable between frames", {.frames = 3, .skippableBetween = true}},
        {"skippable with the last magic", {.frames = 2, .skippableBetween = true, .skippableMagic = 0x184D2A5Fu}},
        {"seek table at the end", {.frames = 3, .seekTableAtEnd = true}},
        {"checksummed frames", {.frames = 2, .checksum = true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string packed = zstdWrap(image, c.options);
        const auto result = LoadBlendFromMemory(packed.data(), packed.size());
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.error, "");
    }
}

// The library checks a frame's output against its stated content size itself, so a short result cannot be
// produced through LoadBlendFromMemory; the unwrapper's own check is reached with a stand-in decompressor.
TEST(BlendLoadZstd, DecompressSizeMismatchIsReported)
{
    const std::string packed = zstdFrame(validImage());
    Orvel3D::UnwrapBuffer out;
    std::string error;
    const auto shortDecompress = [](void* dst, size_t capacity, const void* src, size_t srcSize) -> size_t {
        const size_t r = ZSTD_decompress(dst, capacity, src, srcSize);
        return ZSTD_isError(r) ? r : r - 1;
    };
    EXPECT_FALSE(Orvel3D::unwrapZstd(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out, error,
                                     shortDecompress));
    EXPECT_EQ(error, "blend_load: zstd decompress size mismatch");
}

TEST(BlendLoadSuccess, EmptySceneLoadsOk)
{
    File file;
    file.addDna(blenderLikeCatalogue());
    file.addEnd();
    const std::string bytes = file.bytes();
    const auto result = LoadBlendFromMemory(bytes.data(), bytes.size());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, "");
}

} // namespace
