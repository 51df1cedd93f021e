// Renderer rules that need no device: the design size and scale mode it keeps, the ".h" shader reader, the
// SPIR-V check, draw-mode topologies, screenshot names and the screenshot path rule for games.
#include "vulkan/vk_pipelines.h"
#include "vulkan/vk_screenshot.h"
#include "vulkan/vulkan_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace Orvel3D
{
namespace
{

// Reads the whole file as bytes and copies floor(size / 4) words in host byte order, so a 10-byte
// file gives 2 words and drops its last 2 bytes; a file that cannot be opened gives no bytes and
// so no words.
std::vector<uint32_t> readWords(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Each case sets a design size and a parsed mode, then checks the stored mode, the stored size and
// the mode's name. A zero or negative side forces Stretch, and a negative width is stored as 0.
// The text match ignores case but not a trailing space.
TEST(ViewportConfig, ModeTextAndSizeDecideTheScaleMode)
{
    struct Case
    {
        int32_t w, h;
        const char* mode;
        ScaleMode expectedMode;
        int32_t expectedW, expectedH;
        const char* name;
    };
    const Case cases[] = {
        {320, 240, "letterbox", ScaleMode::Letterbox, 320, 240, "letterbox"},
        {320, 240, "LetterBox", ScaleMode::Letterbox, 320, 240, "letterbox"},
        {320, 240, "INTEGER", ScaleMode::Integer, 320, 240, "integer"},
        {320, 240, "integer ", ScaleMode::Stretch, 320, 240, "stretch"},
        {320, 240, "stretch", ScaleMode::Stretch, 320, 240, "stretch"},
        {320, 240, "", ScaleMode::Stretch, 320, 240, "stretch"},
        {320, 0, "letterbox", ScaleMode::Stretch, 320, 0, "stretch"},
        {-4, 240, "integer", ScaleMode::Stretch, 0, 240, "stretch"},
    };
    for (const Case& c : cases)
    {
        // A fresh renderer per case, so no case sees the settings of the one before it.
        VulkanRenderer renderer; // usable before initialize
        // The text is parsed where the configuration is read or the script asks; the renderer gets the mode.
        renderer.setViewportConfig(c.w, c.h, ParseScaleMode(c.mode));
        EXPECT_EQ(renderer.viewportConfig().scaleMode, c.expectedMode) << "'" << c.mode << "'";
        EXPECT_EQ(renderer.viewportConfig().designWidth, c.expectedW);
        EXPECT_EQ(renderer.viewportConfig().designHeight, c.expectedH);
        EXPECT_STREQ(ScaleModeName(renderer.getScaleMode()), c.name);
    }
}

TEST(ShaderHeader, ReadsTheWordsOfTheFirstInitialiser)
{
    // Only the first brace list is read; a u suffix and a leading cast are skipped.
    EXPECT_EQ(ParseU32ArrayFromCHeader("const uint32_t shader_9[] = {0x07230203, 0x00010000u, 11};"),
              (std::vector<uint32_t>{0x07230203u, 0x00010000u, 11u}));
    // 017 is octal (15) and 0X1F is hex (31); 4294967297 is 2^32 + 1, and only its low 32 bits (1)
    // are kept.
    EXPECT_EQ(ParseU32ArrayFromCHeader("{ (uint32_t)017, 0X1F, 4294967297 }"), (std::vector<uint32_t>{15, 31, 1}));
    // With no closed, non-empty brace list there are no words.
    EXPECT_TRUE(ParseU32ArrayFromCHeader("no braces 1, 2").empty());
    EXPECT_TRUE(ParseU32ArrayFromCHeader("x = {}").empty());
    EXPECT_TRUE(ParseU32ArrayFromCHeader("x = {1, 2").empty());
    EXPECT_TRUE(ParseU32ArrayFromCHeader("x = {").empty());
    // Out of the unsigned 64-bit range: dropped, the rest kept.
    EXPECT_EQ(ParseU32ArrayFromCHeader("{99999999999999999999999, 7}"), (std::vector<uint32_t>{7}));
}

TEST(ShaderCheck, NeedsMagicAndBothEntryPoints)
{
    const std::vector<uint32_t> good = readWords(ORVEL_TEST_SHADER);
    // The header takes 5 words, so at least 6 are needed for index 5 to hold the first
    // instruction.
    ASSERT_GT(good.size(), 5u);
    EXPECT_TRUE(IsUsableShaderModule(good));

    std::vector<uint32_t> badMagic = good;
    // The SPIR-V magic word with its bytes in reverse order must be refused.
    badMagic[0] = 0x03022307u;
    EXPECT_FALSE(IsUsableShaderModule(badMagic));

    const std::vector<uint32_t> vertexOnly = readWords(ORVEL_TEST_VERTEX_ONLY_SHADER);
    ASSERT_GT(vertexOnly.size(), 5u);
    EXPECT_FALSE(IsUsableShaderModule(vertexOnly));

    // An instruction whose word count runs past the end must not be read past the buffer.
    std::vector<uint32_t> truncated(good.begin(), good.begin() + 6);
    // The high half of an instruction word is its word count; 200 runs far past these 6 words.
    truncated[5] = (200u << 16) | 15u;
    EXPECT_FALSE(IsUsableShaderModule(truncated));
    std::vector<uint32_t> zeroCount(good.begin(), good.begin() + 6);
    // A count of 0 would never advance the scan, so it must end the check with a refusal.
    zeroCount[5] = 0;
    EXPECT_FALSE(IsUsableShaderModule(zeroCount));
    EXPECT_FALSE(IsUsableShaderModule({}));
}

TEST(ShaderCheck, OnlyAStoreToThePointSizeCountsAsWritingIt)
{
    // Both modules declare the built-in block with its point-size member; only the first stores to it.
    EXPECT_TRUE(WritesPointSize(readWords(ORVEL_TEST_SHADER)));
    EXPECT_FALSE(WritesPointSize(readWords(ORVEL_TEST_NO_POINT_SIZE_SHADER)));
    std::vector<uint32_t> truncated = readWords(ORVEL_TEST_SHADER);
    truncated.resize(6);
    // The point-size scan must also stop at a word count past the end rather than read beyond the
    // 6 words.
    truncated[5] = (200u << 16) | 62u;
    EXPECT_FALSE(WritesPointSize(truncated));
    EXPECT_FALSE(WritesPointSize({}));
}

TEST(DrawModes, MapToTopologiesOfTheirPipelineClass)
{
    struct Case
    {
        uint8_t mode;
        VkPrimitiveTopology topology;
        TopologyClass topologyClass;
    };
    // Modes 4 and 5 both give a line strip; 7 and 255, past the known modes, fall back to a
    // triangle list.
    const Case cases[] = {
        {0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, TopologyClass::Triangles},
        {1, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, TopologyClass::Triangles},
        {2, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, TopologyClass::Triangles},
        {3, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, TopologyClass::Lines},
        {4, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, TopologyClass::Lines},
        {5, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, TopologyClass::Lines},
        {6, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, TopologyClass::Points},
        {7, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, TopologyClass::Triangles},
        {255, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, TopologyClass::Triangles},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TopologyForDrawMode(c.mode), c.topology) << int(c.mode);
        // The class, not the exact topology, decides which pipeline family a draw joins.
        EXPECT_EQ(TopologyClassOf(TopologyForDrawMode(c.mode)), c.topologyClass) << int(c.mode);
    }
}

TEST(ScreenshotName, TimeGoesBeforeTheLastFullStop)
{
    // tm_mon counts from 0, so 2 prints as 03; fields under 10 are zero-padded to two digits.
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_sec = 9;
    EXPECT_EQ(BuildScreenshotFileName("shots/title.png", time), "shots/title_20260305_140709.png");
    EXPECT_EQ(BuildScreenshotFileName("capture", time), "capture_20260305_140709.png");
    // The stamp goes before the last full stop of the whole path, even one in a folder name; a
    // path with no full stop gets the stamp and ".png" appended.
    EXPECT_EQ(BuildScreenshotFileName("a.b/c", time), "a_20260305_140709.b/c");
    EXPECT_EQ(BuildScreenshotFileName("x.tar.png", time), "x.tar_20260305_140709.png");
}

TEST(GameScreenshotPath, OnlyRelativePathsWithoutParentSteps)
{
    struct Case
    {
        const char* path;
        bool accepted;
    };
    // Accepted paths may hold "." steps and ".." inside a name. Empty paths, roots with either
    // separator, drive letters, any ".." step, and paths that end in a separator or "." (so no
    // file name) are refused.
    const Case cases[] = {
        {"shots/a.png", true},     {"a.png", true},          {"./a.png", true},     {"a..b.png", true},
        {"", false},               {"/tmp/a.png", false},    {"\\a.png", false},    {"C:/a.png", false},
        {"../a.png", false},       {"shots/../../a", false}, {"shots/..", false},   {"a\\..\\..\\b", false},
        {"..", false},             {"shots/", false},        {"shots/.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckGameScreenshotPath(c.path).has_value(), c.accepted) << "'" << c.path << "'";
}

TEST(RendererBeforeInitialize, KeepsSettingsAndDoesNoVulkanWork)
{
    // Never initialised: each call below must return without creating any Vulkan object.
    VulkanRenderer renderer;
    GraphicsState state;
    Mesh mesh({VertexPC{}, VertexPC{}, VertexPC{}});
    DrawMeshCmd command;
    command.mesh = &mesh;
    state.drawCommands.push_back(command);
    state.hasDrawCommands = true;
    state.shaders.push_back({"basic", "shaders/bin/basic.spv"});
    state.shaderGeneration = 1;
    // Applying succeeds and keeps the state, but uploads no mesh while there is no device.
    EXPECT_TRUE(renderer.applyGraphicsState(state));
    EXPECT_EQ(renderer.stats().residentMeshes, 0u);
    renderer.draw();
    renderer.handleWindowResize();
    renderer.clearGraphicsState();
    // Without a device there is no frame to save, and a texture load gives the handle 0.
    EXPECT_FALSE(renderer.saveScreenshot("never.png"));
    EXPECT_EQ(renderer.loadTextureFromMemory(nullptr, 0), 0u);
    // Cleanup without initialise must leave the renderer uninitialised.
    renderer.cleanup();
    EXPECT_FALSE(renderer.isInitialized());
}

} // namespace
} // namespace Orvel3D
