// The renderer on a real window with lavapipe: frames read back through its own screenshots, checked pixel by
// pixel. Every test also fails on any validation error (see render_fixture.h).
#include "render_fixture.h"

#include "fault_injection.h"
#include "hostile_modules.h"

#include "log/logger.h"
#include "vulkan/vk_shader_check.h"
#include "vulkan/vk_shader_trial.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

#include <SDL3/SDL.h>
#include <unistd.h>

namespace Orvel3D::RenderTest
{
namespace
{

// The clear colour as the sRGB swapchain stores it.
constexpr Rgb Clear{168, 201, 247};

bool near(const Rgb& a, const Rgb& b, int tolerance = 2)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string str(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

#define EXPECT_PIXEL_WITHIN(image, x, y, colour, tolerance)                                                            \
    EXPECT_TRUE(near((image).at((x), (y)), (colour), (tolerance)))                                                    \
        << "pixel (" << (x) << ", " << (y) << ") is " << str((image).at((x), (y))) << ", expected " << str(colour)
#define EXPECT_PIXEL(image, x, y, colour) EXPECT_PIXEL_WITHIN(image, x, y, colour, 2)

// The shader trial workers this process has running (children named after the worker's executable).
std::vector<int> RunningTrialWorkers()
{
    std::vector<int> workers;
    DIR* folder = opendir("/proc");
    if (folder == nullptr)
        return workers;
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // Read with plain calls: another test's process may end while it is read, which a stream throws for.
        const int fd = open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        char buffer[1024];
        const ssize_t length = read(fd, buffer, sizeof(buffer));
        close(fd);
        if (length <= 0)
            continue;
        const std::string text(buffer, static_cast<size_t>(length));
        const size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(orvel3d-shader-") == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state != 'Z')
            workers.push_back(std::atoi(entry->d_name));
    }
    closedir(folder);
    return workers;
}

// Sets an environment variable for the scope's lifetime, restoring what it was.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* variable, const std::string& value) : name(variable)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

// Queues `mesh` with the shader first registered as `shader` (the active shader when empty).
using Frame = RendererTest;

TEST_F(Frame, NoDrawsShowsTheClearColourEverywhere)
{
    START_RENDERER(320, 240);
    renderer.draw();
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    EXPECT_PIXEL(image, 0, 0, Clear);
    EXPECT_PIXEL(image, 160, 120, Clear);
    EXPECT_PIXEL(image, 319, 239, Clear);
}

TEST_F(Frame, TriangleCoversItsPixelsWithVertexTimesBaseColour)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    // The upper-left half of the top-left quadrant (screen y grows downward).
    const Mesh triangle({Vertex(-1, -1, 0.5f, 1, 0, 0), Vertex(0, -1, 0.5f, 1, 0, 0), Vertex(-1, 0, 0.5f, 1, 0, 0)});
    Queue(state, triangle);
    EXPECT_TRUE(applyAndDraw());
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    const Rgb red{231, 0, 0}; // 1.0 x 0.8, sRGB-encoded
    EXPECT_PIXEL(image, 10, 10, red);
    EXPECT_PIXEL(image, 100, 20, red);
    EXPECT_PIXEL(image, 150, 110, Clear); // beyond the hypotenuse
    EXPECT_PIXEL(image, 240, 180, Clear);
}

TEST_F(Frame, HasDrawsFalseOrUnknownShaderDrawsNothingAndLaterCommandsStillDraw)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    const Mesh left = Quad(-1, -1, 0, 1, 0.5f, 0, 1, 0);
    const Mesh right = Quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
    Queue(state, left, "missing");
    Queue(state, right);
    state.hasDrawCommands = false;
    EXPECT_TRUE(applyAndDraw());
    Image image = capture();
    EXPECT_PIXEL(image, 240, 120, Clear);

    state.hasDrawCommands = true;
    EXPECT_TRUE(applyAndDraw());
    image = capture();
    EXPECT_PIXEL(image, 80, 120, Clear);
    EXPECT_PIXEL(image, 240, 120, (Rgb{0, 231, 0}));
}

TEST_F(Frame, NearerQuadWinsInBothDrawOrders)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    const Mesh nearQuad = Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, 0, 1, 0);
    const Mesh farQuad = Quad(-1, -1, 1, 1, 0.6f, 1, 0, 0);
    for (int order = 0; order < 2; ++order)
    {
        state.drawCommands.clear();
        Queue(state, order == 0 ? nearQuad : farQuad);
        Queue(state, order == 0 ? farQuad : nearQuad);
        EXPECT_TRUE(applyAndDraw());
        const Image image = capture();
        ASSERT_EQ(image.width, 320);
        EXPECT_PIXEL(image, 160, 120, (Rgb{0, 231, 0})) << "order " << order;
        EXPECT_PIXEL(image, 10, 10, (Rgb{231, 0, 0})) << "order " << order;
    }
}

// With depth test LESS the first of two draws at equal depth wins; draws of different shaders keep the order the
// script made them in, whichever of the two shaders comes first.
TEST_F(Frame, EqualDepthDrawsOfTwoShadersKeepCallOrder)
{
    START_RENDERER(320, 240);
    registerShader("first");
    registerShader("second");
    const Mesh green = Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0, 1, 0);
    const Mesh red = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    for (const auto& [greenShader, redShader] : {std::pair{"first", "second"}, std::pair{"second", "first"}})
    {
        state.drawCommands.clear();
        Queue(state, green, greenShader);
        Queue(state, red, redShader);
        EXPECT_TRUE(applyAndDraw());
        const Image image = capture();
        ASSERT_EQ(image.width, 320);
        EXPECT_PIXEL(image, 160, 120, (Rgb{0, 231, 0})) << "green drawn with " << greenShader;
        EXPECT_PIXEL(image, 10, 10, (Rgb{231, 0, 0}));
    }
}

// A script's perspective projection maps its near plane to clip depth -1. Between near and 2 near (here 1.5 near)
// an object is drawn; nearer than near it is clipped; the far end still draws.
TEST_F(Frame, PerspectiveDrawsFromTheScriptsNearPlane)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    const float n = 1.0f;
    const float f = 100.0f;
    const float projection[16] = {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    std::copy(projection, projection + 16, state.projection);
    struct Case
    {
        float distance;
        bool drawn;
    };
    for (const Case& c : {Case{1.5f * n, true}, Case{0.9f * n, false}, Case{0.9f * f, true}})
    {
        const float half = 0.2f * c.distance;
        const Mesh quad = Quad(-half, -half, half, half, -c.distance, 0, 1, 0);
        state.drawCommands.clear();
        Queue(state, quad);
        EXPECT_TRUE(applyAndDraw());
        const Image image = capture();
        ASSERT_EQ(image.width, 320);
        EXPECT_PIXEL(image, 160, 120, c.drawn ? (Rgb{0, 231, 0}) : Clear) << "at distance " << c.distance;
        EXPECT_PIXEL(image, 10, 10, Clear);
    }
}

TEST_F(Frame, TexturedQuadSamplesTheLoadedImage)
{
    START_RENDERER(256, 256);
    registerShader("basic");
    // 2 x 2 texels: red, green / blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_NE(stbi_write_png((project / "checker.png").c_str(), 2, 2, 4, texels, 8), 0);
    const uint32_t handle = renderer.loadTextureFromFile("checker.png");
    EXPECT_EQ(handle, 2u); // the white default took handle 1
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1);
    Queue(state, quad);
    state.drawCommands.back().hasMaterial = true;
    state.drawCommands.back().material.baseColorTexture = handle;
    EXPECT_TRUE(applyAndDraw());
    const Image image = capture();
    ASSERT_EQ(image.width, 256);
    // Pixel centres sit just off the texel centres, so linear filtering mixes in a trace of the neighbours
    // (a few linear percent, which sRGB encoding lifts to about 20 near black).
    EXPECT_PIXEL_WITHIN(image, 64, 64, (Rgb{231, 0, 0}), 24);
    EXPECT_PIXEL_WITHIN(image, 192, 64, (Rgb{0, 231, 0}), 24);
    EXPECT_PIXEL_WITHIN(image, 64, 192, (Rgb{0, 0, 231}), 24);
    EXPECT_PIXEL_WITHIN(image, 192, 192, (Rgb{231, 231, 231}), 24);

    // A handle the renderer never gave out draws with the white default, not with a stale texture.
    state.drawCommands.back().material.baseColorTexture = 999;
    EXPECT_TRUE(applyAndDraw());
    const Image white = capture();
    EXPECT_PIXEL(white, 64, 64, (Rgb{231, 231, 231}));
}

TEST_F(Frame, LinesAndPointsDrawWithPipelinesOfTheirClass)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    Mesh line({Vertex(-1, 0, 0.5f, 1, 0, 0), Vertex(1, 0, 0.5f, 1, 0, 0)});
    line.drawMode = 3;
    Mesh point({Vertex(0.5f, 0.5f, 0.5f, 0, 0, 1)});
    point.drawMode = 6;
    Mesh strip({Vertex(-0.5f, -1, 0.5f, 0, 1, 0), Vertex(-0.5f, 1, 0.5f, 0, 1, 0)});
    strip.drawMode = 5; // line loop, drawn open
    Queue(state, line);
    Queue(state, point);
    Queue(state, strip);
    EXPECT_TRUE(applyAndDraw());
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    const auto anyNear = [&](int cx, int cy, Rgb colour) {
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x)
                if (near(image.at(x, y), colour))
                    return true;
        return false;
    };
    EXPECT_TRUE(anyNear(40, 120, Rgb{231, 0, 0})) << "line";
    EXPECT_TRUE(anyNear(280, 120, Rgb{231, 0, 0})) << "line";
    EXPECT_TRUE(anyNear(240, 180, Rgb{0, 0, 231})) << "point";
    EXPECT_TRUE(anyNear(80, 40, Rgb{0, 231, 0})) << "strip";
    EXPECT_PIXEL(image, 160, 60, Clear);
}

TEST_F(Frame, PointsNeedAShaderThatWritesThePointSize)
{
    START_RENDERER(320, 240);
    registerShader("flat", ORVEL_TEST_NO_POINT_SIZE_SHADER);
    Mesh point({Vertex(0.5f, 0.5f, 0.5f, 0, 0, 1)});
    point.drawMode = 6;
    Mesh quad = Quad(-1, -1, -0.5f, -0.5f, 0.5f, 1, 0, 0);
    Queue(state, point);
    Queue(state, quad);
    // The point is skipped (no pipeline is built for it, so the layer has nothing to report) and the apply says
    // so; the triangles of the same shader still draw. The warning comes once, not every frame.
    EXPECT_FALSE(applyAndDraw());
    EXPECT_FALSE(applyAndDraw());
    const Image image = capture();
    ASSERT_EQ(image.width, 320);
    EXPECT_PIXEL(image, 240, 60, Clear);
    EXPECT_PIXEL(image, 20, 20, (Rgb{231, 0, 0}));
    size_t warnings = 0;
    for (const std::string& line : logLines)
        warnings += line.find("does not write the point size") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
}

// Also for design sizes far from the window's aspect, whose thin side stays one pixel wide: a viewport of width
// or height 0 is invalid and the validation layer reports it every frame.
TEST_F(Frame, LetterboxAndIntegerModesPlaceTheViewport)
{
    struct Case
    {
        int w, h;
        int32_t designWidth, designHeight;
        ScaleMode mode;
        int x, y, vw, vh;
    };
    const Case cases[] = {{1000, 700, 320, 240, ScaleMode::Letterbox, 33, 0, 933, 700},
                          {1000, 700, 320, 240, ScaleMode::Integer, 180, 110, 640, 480},
                          {1000, 700, 1, 1000000, ScaleMode::Letterbox, 499, 0, 1, 700},
                          {1000, 700, 1000000, 1, ScaleMode::Letterbox, 0, 349, 1000, 1}};
    START_RENDERER(1000, 700);
    registerShader("basic");
    const Mesh full = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    Queue(state, full);
    const Rgb red{231, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.designWidth) + "x" + std::to_string(c.designHeight));
        renderer.setViewportConfig(c.designWidth, c.designHeight, c.mode);
        EXPECT_TRUE(applyAndDraw());
        const Image image = capture();
        ASSERT_EQ(image.width, c.w);
        ASSERT_EQ(image.height, c.h);
        const int midX = c.x + c.vw / 2;
        const int midY = c.y + c.vh / 2;
        EXPECT_PIXEL(image, c.x, midY, red) << ScaleModeName(c.mode);
        EXPECT_PIXEL(image, c.x + c.vw - 1, midY, red) << ScaleModeName(c.mode);
        EXPECT_PIXEL(image, midX, c.y, red) << ScaleModeName(c.mode);
        EXPECT_PIXEL(image, midX, c.y + c.vh - 1, red) << ScaleModeName(c.mode);
        if (c.x > 0)
        {
            EXPECT_PIXEL(image, c.x - 1, midY, Clear) << ScaleModeName(c.mode);
            EXPECT_PIXEL(image, c.x + c.vw, midY, Clear) << ScaleModeName(c.mode);
        }
        if (c.y > 0)
        {
            EXPECT_PIXEL(image, midX, c.y - 1, Clear) << ScaleModeName(c.mode);
            EXPECT_PIXEL(image, midX, c.y + c.vh, Clear) << ScaleModeName(c.mode);
        }
    }
}

TEST_F(Frame, ResizedWindowGetsANewSwapchainOfItsSize)
{
    START_RENDERER(320, 240);
    renderer.draw();
    resizeAndDraw(400, 300);
    EXPECT_EQ(renderer.stats().swapchainExtent.width, 400u);
    EXPECT_EQ(renderer.stats().swapchainExtent.height, 300u);
    renderer.draw();
    const Image image = capture();
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 300);
    if (image.width == 400)
    {
        EXPECT_PIXEL(image, 399, 299, Clear);
    }
}

// A rebuild that fails is tried again on the next frames, with one log line for the whole failure streak, until
// a swapchain of the new size exists and frames are presented again.
TEST_F(Frame, FailedSwapchainRebuildIsRetriedAndLoggedOncePerStreak)
{
    START_RENDERER(320, 240);
    renderer.draw();
    g_failingSwapchainCreations = 3;
    resizeAndDraw(400, 300, [] { return g_failingSwapchainCreations == 0; });
    g_failingSwapchainCreations = 0;
    for (int i = 0; i < 3; ++i)
        renderer.draw();
    EXPECT_EQ(renderer.stats().swapchainExtent.width, 400u);
    size_t failureLines = 0;
    for (const std::string& line : logLines)
        failureLines += line.find("Failed to recreate swapchain!") != std::string::npos ? 1 : 0;
    EXPECT_EQ(failureLines, 1u);
    EXPECT_TRUE(logged("vkCreateSwapchainKHR failed: VK_ERROR_OUT_OF_DEVICE_MEMORY"));
    EXPECT_TRUE(logged("Swapchain rebuilt after 3 failed attempts"));
    const Image image = capture();
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 300);
}

using Resources = RendererTest;

TEST_F(Resources, BadShadersAreRefusedWithoutStoppingTheOthers)
{
    START_RENDERER(320, 240);
    // Garbage of a whole number of words, a vertex-only module, then a good shader given as ".h" words.
    std::ofstream(project / "shaders/bin/garbage.spv", std::ios::binary) << "not a shader module";
    std::filesystem::copy_file(ORVEL_TEST_VERTEX_ONLY_SHADER, project / "shaders/bin/vertex_only.spv");
    std::ifstream spv(ORVEL_TEST_SHADER, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(spv)), std::istreambuf_iterator<char>());
    std::ofstream header(project / "shaders/bin/good.h");
    header << "// generated\nconst uint32_t good[] = {";
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + i, 4);
        header << "0x" << std::hex << word << "u, ";
    }
    header << "};\n";
    header.close();
    state.shaders = {{"garbage", "shaders/bin/garbage.spv"},
                     {"vertex_only", "shaders/bin/vertex_only.spv"},
                     {"missing", "shaders/bin/missing.spv"},
                     {"good", "shaders/bin/good.h"}};
    state.shaderGeneration = 1;
    state.activeShader = "good";
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 0, 0, 1);
    Queue(state, quad);
    EXPECT_FALSE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady("good"));
    EXPECT_FALSE(renderer.isShaderReady("garbage"));
    EXPECT_FALSE(renderer.isShaderReady("vertex_only"));
    EXPECT_FALSE(renderer.isShaderReady("missing"));
    EXPECT_TRUE(logged("Shader 'vertex_only'"));
    EXPECT_FALSE(logged("'missing'")); // a missing file is skipped silently
    const Image image = capture();
    EXPECT_PIXEL(image, 160, 120, (Rgb{0, 0, 231}));

    // Unregistering drops the pipeline at the next generation change.
    state.shaders.pop_back();
    ++state.shaderGeneration;
    applyAndDraw();
    EXPECT_FALSE(renderer.isShaderReady("good"));
}

TEST_F(Resources, ShaderCodeReloadsOnlyForANewPathOrAHotReloadRevision)
{
    START_RENDERER(64, 64);
    registerShader("basic");
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1);
    Queue(state, quad);
    EXPECT_TRUE(applyAndDraw());
    ASSERT_TRUE(renderer.isShaderReady("basic"));
    // The file changes on disk (here into something unusable). Another registration bumps the generation, but
    // the same path and revision keep the loaded code.
    std::ofstream(project / "shaders/bin/basic.spv", std::ios::binary | std::ios::trunc) << "broken!!";
    state.shaders.push_back({"other", "shaders/bin/other.spv"});
    ++state.shaderGeneration;
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady("basic"));
    // Hot reload registers the same path with a new revision: the file is read again.
    ++state.shaders[0].revision;
    ++state.shaderGeneration;
    EXPECT_FALSE(applyAndDraw());
    EXPECT_FALSE(renderer.isShaderReady("basic"));
    EXPECT_TRUE(logged("Shader 'basic'"));
}

// A game shader's two stages in the form the slangc stand-in glslang.sh reads, with pieces spliced in: what
// meets the renderer's interface by default, and whatever a case adds to one stage or the other.
struct ShaderPieces
{
    std::string pushBlock = "mat4 model; vec4 baseColor; vec4 params;";
    std::string vertexDeclarations = "";
    std::string vertexPosition = "camera.projection * camera.view * push.model * vec4(inPosition, 1.0)";
    std::string fragmentDeclarations = "";
    std::string fragmentColour = "inColor";
    std::string vertexPointSize = "gl_PointSize = 1.0;";
};

std::string shaderSource(const ShaderPieces& pieces)
{
    return "#version 450\n"
           "layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;\n"
           "layout(push_constant) uniform Push { " +
           pieces.pushBlock +
           " } push;\n"
           "layout(location = 0) in vec3 inPosition;\n"
           "layout(location = 1) in vec4 inColor;\n"
           "layout(location = 0) out vec4 outColor;\n" +
           pieces.vertexDeclarations +
           "void main()\n"
           "{\n"
           "    gl_Position = " +
           pieces.vertexPosition +
           ";\n"
           "    " +
           pieces.vertexPointSize +
           "\n"
           "    outColor = inColor;\n"
           "}\n"
           "//--- fragment\n"
           "#version 450\n"
           "layout(location = 0) in vec4 inColor;\n"
           "layout(location = 0) out vec4 outColor;\n" +
           pieces.fragmentDeclarations + "void main() { outColor = " + pieces.fragmentColour + "; }\n";
}

// Compiles `pieces` into the SPIR-V module `output` the way the engine's tools do (glslangValidator, spirv-link).
bool compileShader(const ShaderPieces& pieces, const std::filesystem::path& output)
{
    const std::filesystem::path source = output.string() + ".src";
    std::ofstream(source) << shaderSource(pieces);
    const std::string command = std::string("sh '") + ORVEL_FIXTURES_DIR +
                                "/slangc/glslang.sh' -target spirv -emit-spirv-directly -fvk-use-entrypoint-name "
                                "-o '" +
                                output.string() + "' '" + source.string() + "' 2>/dev/null >/dev/null";
    return std::system(command.c_str()) == 0;
}

// The word offsets of the instructions of `words` whose opcode is `opcode`.
std::vector<size_t> instructionsOf(const std::vector<uint32_t>& words, uint32_t opcode)
{
    std::vector<size_t> found;
    for (size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16)
        if ((words[at] & 0xFFFFu) == opcode)
            found.push_back(at);
    return found;
}

// Adds to `words`, after the first OpMemberDecorate that gives a member `decoration` `value`, a decoration of the
// same struct's last member made of `added` (a decoration and its operands).
void decorateMemberAfter(std::vector<uint32_t>& words, uint32_t decoration, uint32_t value,
                         const std::vector<uint32_t>& added)
{
    for (size_t at : instructionsOf(words, 72)) // OpMemberDecorate struct member decoration value
        if ((words[at] >> 16) == 5 && words[at + 3] == decoration && words[at + 4] == value)
        {
            const uint32_t structType = words[at + 1];
            uint32_t lastMember = 0;
            for (size_t other : instructionsOf(words, 72))
                if (words[other + 1] == structType)
                    lastMember = std::max(lastMember, words[other + 2]);
            std::vector<uint32_t> instruction = {static_cast<uint32_t>(3 + added.size()) << 16 | 72u, structType,
                                                 lastMember};
            instruction.insert(instruction.end(), added.begin(), added.end());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at + 5), instruction.begin(), instruction.end());
            return;
        }
    ADD_FAILURE() << "no member decoration " << decoration << " " << value;
}

// Sets in `words` the 32-bit signed integer constant of value `from` to `to` (a compiled module declares each
// value once); fails the test when there is none.
void setIntConstant(std::vector<uint32_t>& words, int32_t from, int32_t to)
{
    std::vector<uint32_t> signedInts;
    for (size_t at : instructionsOf(words, 21)) // OpTypeInt id width signedness
        if (words[at + 2] == 32 && words[at + 3] == 1)
            signedInts.push_back(words[at + 1]);
    for (size_t at : instructionsOf(words, 43)) // OpConstant type id value
        if (std::find(signedInts.begin(), signedInts.end(), words[at + 1]) != signedInts.end() &&
            words[at + 3] == static_cast<uint32_t>(from))
        {
            words[at + 3] = static_cast<uint32_t>(to);
            return;
        }
    ADD_FAILURE() << "no int constant " << from;
}

// An edit that moves the constant offset (6, 7) a module was compiled with to (`x`, `y`): GLSL compilers take no
// offset past the least every device gives.
std::function<void(std::vector<uint32_t>&)> offsetTo(int32_t x, int32_t y)
{
    return [x, y](std::vector<uint32_t>& words) {
        setIntConstant(words, 6, x);
        setIntConstant(words, 7, y);
    };
}

// Modules the SPIR-V validator refuses or that do not meet the renderer's shader interface never reach the
// driver, whichever way they come (a ".spv" file, ".h" words, hot reload's recompiled file): each is refused with
// the shader failure line, draws nothing, raises no validation message and stops no other shader.
TEST_F(Resources, ModulesOutsideTheShaderInterfaceOrUnsoundAreRefusedBeforeTheDriver)
{
    START_RENDERER(64, 64);
    enum class Way
    {
        Spv,
        Header,
        HotReload,
    };
    struct Case
    {
        const char* name;
        Way way;
        ShaderPieces pieces;                                   // compiled when `edit` is null
        std::function<void(std::vector<uint32_t>&)> edit = {}; // applied to the test shader's words instead
        // When set, the compiled pieces' Location `first` becomes `second` (glslang takes no Location that large).
        std::pair<uint32_t, uint32_t> relocation = {0, 0};
        bool editsPieces = false; // `edit` is applied to the compiled pieces
    };
    const ShaderPieces setThree{.fragmentDeclarations =
                                    "layout(set = 3, binding = 0) uniform Extra { vec4 tint; } extra;\n",
                                .fragmentColour = "inColor * extra.tint"};
    // A fragment stage that reads the texture binding as `type` through `read`.
    const auto texture = [](const std::string& type, const std::string& read) {
        return ShaderPieces{.fragmentDeclarations = "layout(set = 1, binding = 1) uniform " + type + " baseColor;\n",
                            .fragmentColour = "inColor * " + read};
    };
    const auto dropLastFunctionEnd = [](std::vector<uint32_t>& words) {
        const std::vector<size_t> ends = instructionsOf(words, 56); // OpFunctionEnd
        ASSERT_FALSE(ends.empty());
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(ends.back()));
    };
    const std::vector<Case> cases = {
        {"uniform in set 3", Way::Spv, setThree},
        {"uniform in set 3 as .h words", Way::Header, setThree},
        {"uniform in set 3 by hot reload", Way::HotReload, setThree},
        {"uniform buffer where the texture is",
         Way::Spv,
         {.fragmentDeclarations = "layout(set = 1, binding = 1) uniform Tint { vec4 tint; } tint;\n",
          .fragmentColour = "inColor * tint.tint"}},
        {"texture where the camera uniform is",
         Way::Spv,
         {.vertexPosition = "vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(set = 0, binding = 0) uniform sampler2D notCamera;\n",
          .fragmentColour = "inColor * texture(notCamera, vec2(0.5))"}},
        {"push constants past 96 bytes",
         Way::Spv,
         {.pushBlock = "mat4 model; vec4 baseColor; vec4 params; vec4 more[4];",
          .vertexPosition = "push.model * vec4(inPosition, 1.0) + push.more[3]"}},
        {"vertex input at location 3",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3) in vec4 inExtra;\n",
          .vertexPosition = "vec4(inPosition, 1.0) + inExtra"}},
        {"integer vertex input",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 2) in ivec2 inUv;\n",
          .vertexPosition = "vec4(inPosition, 1.0) + vec4(inUv, 0, 0)"}},
        {"texture read in the vertex stage",
         Way::Spv,
         {.vertexDeclarations = "layout(set = 1, binding = 1) uniform sampler2D vertexTexture;\n"
                                "vec4 displaced(vec4 position) { return position + textureLod(vertexTexture, "
                                "vec2(0.5), 0.0) * 0.0; }\n",
          .vertexPosition = "displaced(camera.projection * camera.view * push.model * vec4(inPosition, 1.0))"}},
        {"fragment input no vertex output feeds",
         Way::Spv,
         {.fragmentDeclarations = "layout(location = 4) in vec4 inNothing;\n",
          .fragmentColour = "inColor + inNothing"}},
        {"vertex output at location 4096",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 1000) out vec4 outFar;\n",
          .vertexPosition = "(outFar = vec4(0.0)) + vec4(inPosition, 1.0)"},
         {},
         {1000, 4096}},
        {"vertex output array past the device's locations",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 8) out vec4 outFar[120];\n",
          .vertexPosition = "(outFar[119] = vec4(0.0)) + vec4(inPosition, 1.0)"}},
        {"fragment output at location 1",
         Way::Spv,
         {.fragmentDeclarations = "layout(location = 1) out vec4 outSecond;\n",
          .fragmentColour = "(outSecond = inColor)"}},
        {"fragment output at location 4096",
         Way::Spv,
         {.fragmentDeclarations = "layout(location = 7) out vec4 outFar;\n", .fragmentColour = "(outFar = inColor)"},
         {},
         {7, 4096}},
        {"varying at location 4096 on both sides",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 1000) out vec4 outFar;\n",
          .vertexPosition = "(outFar = vec4(0.0)) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 1000) in vec4 inFar;\n",
          .fragmentColour = "inColor + inFar"},
         {},
         {1000, 4096}},
        {"fragment input block member at location 4096",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3) out Extra { layout(location = 1000) vec4 far; } extraOut;\n",
          .vertexPosition = "(extraOut.far = vec4(0.0)) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in Extra { layout(location = 1000) vec4 far; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.far"},
         {},
         {1000, 4096}},
        {"fragment input block the vertex stage does not write",
         Way::Spv,
         {.fragmentDeclarations = "in Extra { layout(location = 3) vec4 value; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.value"}},
        {"fragment input at a component the vertex stage does not write",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3, component = 0) out float outPart;\n",
          .vertexPosition = "(outPart = 0.0) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3, component = 1) in float inPart;\n",
          .fragmentColour = "inColor + inPart"}},
        {"uniform block past 128 bytes through a row-major matrix",
         Way::Spv,
         {.fragmentDeclarations = "layout(set = 0, binding = 0) uniform Tail { layout(offset = 96, row_major) "
                                  "mat2x4 tail; } tailBlock;\n",
          .fragmentColour = "inColor + tailBlock.tail[1] * 0.0"}},
        {"push constants to byte 112 through a row-major matrix",
         Way::Spv,
         {.pushBlock = "layout(offset = 0) vec4 first; layout(offset = 48, row_major) mat3x4 late;",
          .vertexPosition = "push.first + vec4(inPosition, 1.0) + push.late[1] * 0.0"}},
        {"texture as a sampler1D", Way::Spv, texture("sampler1D", "texture(baseColor, 0.5)")},
        {"texture as a sampler3D", Way::Spv, texture("sampler3D", "texture(baseColor, vec3(0.5))")},
        {"texture as a samplerCube", Way::Spv, texture("samplerCube", "texture(baseColor, vec3(0.5))")},
        {"texture as a sampler2DArray", Way::Spv, texture("sampler2DArray", "texture(baseColor, vec3(0.5))")},
        {"texture as a sampler2DMS", Way::Spv, texture("sampler2DMS", "texelFetch(baseColor, ivec2(0), 0)")},
        {"texture as a sampler2DShadow", Way::Spv, texture("sampler2DShadow", "vec4(texture(baseColor, vec3(0.5)))")},
        {"texture as an isampler2D", Way::Spv, texture("isampler2D", "vec4(texture(baseColor, vec2(0.5)))")},
        {"texture as a usampler2D", Way::Spv, texture("usampler2D", "vec4(texture(baseColor, vec2(0.5)))")},
        {"texture as an array of two sampler2D",
         Way::Spv,
         {.fragmentDeclarations = "layout(set = 1, binding = 1) uniform sampler2D baseColor[2];\n",
          .fragmentColour = "inColor * texture(baseColor[1], vec2(0.5))"}},
        {"row-major layout on a push-constant vector",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) { decorateMemberAfter(words, 35 /* Offset */, 80, {4 /* RowMajor */}); }},
        {"location on a member of the built-in gl_PerVertex block",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             decorateMemberAfter(words, 11 /* BuiltIn */, 0, {30 /* Location */, 200});
         }},
        {"camera block given a second binding",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             for (size_t at : instructionsOf(words, 71)) // OpDecorate id Binding 0 gets a Binding 5 before it
                 if ((words[at] >> 16) == 4 && words[at + 2] == 33 && words[at + 3] == 0)
                 {
                     const std::array<uint32_t, 4> second = {4u << 16 | 71u, words[at + 1], 33, 5};
                     words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), second.begin(), second.end());
                     return;
                 }
             ADD_FAILURE() << "no Binding 0";
         }},
        {"texture variable decorated as a built-in",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             for (size_t at : instructionsOf(words, 71)) // OpDecorate id Binding 1 is followed by a BuiltIn
                 if ((words[at] >> 16) == 4 && words[at + 2] == 33 && words[at + 3] == 1)
                 {
                     const std::array<uint32_t, 4> builtIn = {4u << 16 | 71u, words[at + 1], 11,
                                                              29 /* LocalInvocationIndex */};
                     words.insert(words.begin() + static_cast<std::ptrdiff_t>(at + 4), builtIn.begin(), builtIn.end());
                     return;
                 }
             ADD_FAILURE() << "no Binding 1";
         }},
        {"entry point name padded with a stray byte",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             const std::vector<size_t> entries = instructionsOf(words, 15); // OpEntryPoint model id "vertex\0\0"
             ASSERT_FALSE(entries.empty());
             words[entries[0] + 4] |= 0x10000000u;
         }},
        {"sample at a constant offset past the device's texel offsets",
         Way::Spv,
         texture("sampler2D", "textureOffset(baseColor, vec2(0.5), ivec2(6, 7))"),
         offsetTo(1000, 1000),
         {},
         true},
        {"sample at a constant offset below the device's texel offsets",
         Way::Spv,
         texture("sampler2D", "textureLodOffset(baseColor, vec2(0.5), 0.0, ivec2(6, 7))"),
         offsetTo(0, -1000),
         {},
         true},
        {"gather at a constant offset past the device's gather offsets",
         Way::Spv,
         texture("sampler2D", "textureGatherOffset(baseColor, vec2(0.5), ivec2(6, 7))"),
         offsetTo(1000, 1000),
         {},
         true},
        {"vertex output block read as loose fragment inputs",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3) out Extra { vec4 value; float weight; } extraOut;\n",
          .vertexPosition = "(extraOut.value = vec4(0.0)) + vec4(extraOut.weight = 0.0) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in vec4 inValue;\nlayout(location = 4) in float inWeight;\n",
          .fragmentColour = "inColor + inValue * inWeight"}},
        {"loose vertex outputs read as a fragment input block",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3) out vec4 outValue;\nlayout(location = 4) out float outWeight;\n",
          .vertexPosition = "(outValue = vec4(0.0)) + vec4(outWeight = 0.0) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in Extra { vec4 value; float weight; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.value * extraIn.weight"}},
        {"vertex output struct read as loose fragment inputs",
         Way::Spv,
         {.vertexDeclarations = "struct Pair { vec4 first; vec4 second; };\nlayout(location = 3) out Pair outPair;\n",
          .vertexPosition = "(outPair.first = vec4(0.0)) + (outPair.second = vec4(0.0)) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in vec4 inFirst;\nlayout(location = 4) in vec4 inSecond;\n",
          .fragmentColour = "inColor + inFirst + inSecond"}},
        {"fragment input block of another shape than the vertex output block",
         Way::Spv,
         {.vertexDeclarations = "layout(location = 3) out Extra { vec4 value; vec4 more; } extraOut;\n",
          .vertexPosition = "(extraOut.value = vec4(0.0)) + (extraOut.more = vec4(0.0)) + vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in Extra { vec4 value; vec2 more; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.value + vec4(extraIn.more, 0.0, 0.0)"}},
        {"group operation in the vertex stage",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) { AddGroupOperation(words, 0); }},
        {"group operation in the fragment stage of a device without them in the vertex stage",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) { AddGroupOperation(words, EntryFunction(words, "fragment")); }},
        {"group operation in a function the vertex stage calls",
         Way::Spv,
         {.vertexDeclarations = "void nothing() {}\n", .vertexPointSize = "gl_PointSize = 1.0; nothing();"},
         [](std::vector<uint32_t>& words) {
             const std::vector<size_t> calls = instructionsOf(words, 57); // OpFunctionCall type id function
             ASSERT_EQ(calls.size(), 1u);
             AddGroupOperation(words, words[calls[0] + 3]);
         },
         {},
         true},
        {"missing OpFunctionEnd", Way::Spv, {}, dropLastFunctionEnd},
        {"missing OpFunctionEnd by hot reload", Way::HotReload, {}, dropLastFunctionEnd},
        {"stray OpReturn among the declarations",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             const std::vector<size_t> model = instructionsOf(words, 14); // OpMemoryModel
             ASSERT_EQ(model.size(), 1u);
             words.insert(words.begin() + static_cast<std::ptrdiff_t>(model[0] + 3), 0x000100FDu); // OpReturn
         }},
        {"stray OpFunctionEnd inside a function",
         Way::Spv,
         {},
         [](std::vector<uint32_t>& words) {
             const std::vector<size_t> labels = instructionsOf(words, 248); // OpLabel
             ASSERT_FALSE(labels.empty());
             words.insert(words.begin() + static_cast<std::ptrdiff_t>(labels[0] + 2), 0x00010038u);
         }},
    };
    const std::filesystem::path bin = project / "shaders" / "bin";
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "bad" + std::to_string(index++);
        const std::filesystem::path module = bin / (name + ".module");
        if (c.edit && !c.editsPieces)
        {
            std::vector<uint32_t> words = ReadWords(ORVEL_TEST_SHADER);
            c.edit(words);
            if (HasFatalFailure())
                return;
            WriteWords(module, words);
        }
        else
            ASSERT_TRUE(compileShader(c.pieces, module)) << shaderSource(c.pieces);
        if (c.editsPieces)
        {
            std::vector<uint32_t> words = ReadWords(module);
            c.edit(words);
            WriteWords(module, words);
        }
        if (c.relocation.second != 0)
        {
            std::vector<uint32_t> words = ReadWords(module);
            size_t moved = 0;
            for (size_t at : instructionsOf(words, 71)) // OpDecorate id Location n
                if (words[at + 2] == 30 && words[at + 3] == c.relocation.first)
                {
                    words[at + 3] = c.relocation.second;
                    ++moved;
                }
            for (size_t at : instructionsOf(words, 72)) // OpMemberDecorate type member Location n
                if (words[at + 3] == 30 && words[at + 4] == c.relocation.first)
                {
                    words[at + 4] = c.relocation.second;
                    ++moved;
                }
            ASSERT_GT(moved, 0u);
            WriteWords(module, words);
        }
        const Mesh left = Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0);
        const Mesh right = Quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
        const uint64_t generation = state.shaderGeneration; // the renderer reloads only for a new generation
        state = GraphicsState{};
        state.shaderGeneration = generation;
        registerShader("good");
        std::string path = "shaders/bin/" + name + ".spv";
        if (c.way == Way::Header)
        {
            const std::vector<uint32_t> words = ReadWords(module);
            std::ofstream header(bin / (name + ".h"));
            header << "const uint32_t " << name << "[] = {";
            for (uint32_t word : words)
                header << word << "u, ";
            header << "};\n";
            path = "shaders/bin/" + name + ".h";
        }
        else
            std::filesystem::copy_file(c.way == Way::HotReload ? ORVEL_TEST_SHADER : module.c_str(),
                                       bin / (name + ".spv"), std::filesystem::copy_options::overwrite_existing);
        state.shaders.push_back({name, path});
        ++state.shaderGeneration;
        Queue(state, left, "good");
        Queue(state, right, name);
        if (c.way == Way::HotReload)
        {
            ASSERT_TRUE(applyAndDraw());
            ASSERT_TRUE(renderer.isShaderReady(name));
            std::filesystem::copy_file(module, bin / (name + ".spv"),
                                       std::filesystem::copy_options::overwrite_existing);
            ++state.shaders.back().revision;
            ++state.shaderGeneration;
        }
        EXPECT_FALSE(applyAndDraw());
        EXPECT_TRUE(renderer.isShaderReady("good"));
        EXPECT_FALSE(renderer.isShaderReady(name));
        EXPECT_TRUE(logged("Shader '" + name + "' (" + path + ") is not a SPIR-V module"));
        const Image image = capture();
        EXPECT_PIXEL(image, 16, 32, (Rgb{231, 0, 0}));
        EXPECT_PIXEL(image, 48, 32, Clear) << "the refused shader draws nothing";
    }
}

// What the check cannot bound, the driver's time and memory for a module, a trial build in a worker process
// measures before the renderer builds it. The worker's driver misbehaves here through a preloaded shim
// (trial_shim.cpp) that acts on a marker in the module's code: a module whose trial works too long, waits too long,
// takes too much memory, crashes the driver or fails is refused with the trial's reason and draws nothing, while the
// good shader goes on drawing; a worker that was killed is started again, and the next new module draws.
TEST_F(Resources, ModulesWhoseTrialBuildFailsOrPassesItsLimitsAreRefused)
{
    START_RENDERER(64, 64);
    ScopedEnvironment preload("LD_PRELOAD", ORVEL_TRIAL_SHIM);
    // A shim built with the sanitizers comes before their runtime in the worker's preloads.
    ScopedEnvironment asan("ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                               ":verify_asan_link_order=0");
    struct Case
    {
        const char* marker;
        const char* reason;
        bool killsWorker;
    };
    const Case cases[] = {
        {"trial_spin", "building its pipeline took more than 2 s of processor time", true},
        {"trial_hang", "building its pipeline did not end within 5 s", true},
        {"trial_hog", "building its pipeline took more than 768 MiB of memory", true},
        {"trial_crash", "the driver crashed building its pipeline", true},
        {"trial_fail", "the driver could not build its pipeline", false},
    };
    static int round = 0; // modules new to this process, whose trial results it has not kept
    const std::vector<uint32_t> base = ReadWords(ORVEL_TEST_SHADER);
    const Mesh left = Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0);
    const Mesh right = Quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
    const uint64_t generation = state.shaderGeneration;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.marker);
        ++round;
        const std::string bad = std::string(c.marker) + "_" + std::to_string(round);
        const std::string fine = "fine_" + std::to_string(round);
        WriteWords(project / "shaders/bin" / (bad + ".spv"), WithSourceExtension(base, c.marker + (" " + bad)));
        WriteWords(project / "shaders/bin" / (fine + ".spv"), WithSourceExtension(base, "trial " + fine));
        state = GraphicsState{};
        state.shaderGeneration = generation + 2 * static_cast<uint64_t>(round);
        registerShader("good");
        state.shaders.push_back({bad, "shaders/bin/" + bad + ".spv"});
        Queue(state, left, "good");
        Queue(state, right, bad);
        EXPECT_FALSE(applyAndDraw());
        EXPECT_TRUE(renderer.isShaderReady("good"));
        EXPECT_FALSE(renderer.isShaderReady(bad));
        const std::string refusal = "Shader '" + bad + "' (shaders/bin/" + bad +
                                    ".spv) is not a SPIR-V module with "
                                    "the entry points \"vertex\" and \"fragment\" that the renderer can use: ";
        EXPECT_TRUE(logged(refusal + c.reason));
        Image image = capture();
        EXPECT_PIXEL(image, 16, 32, (Rgb{231, 0, 0}));
        EXPECT_PIXEL(image, 48, 32, Clear) << "the refused shader draws nothing";

        const uint64_t starts = ShaderTrialWorkerStarts();
        const uint64_t runs = ShaderTrialRuns();
        state.shaders.push_back({fine, "shaders/bin/" + fine + ".spv"});
        ++state.shaderGeneration;
        state.drawCommands.clear();
        Queue(state, left, "good");
        Queue(state, right, fine);
        EXPECT_TRUE(applyAndDraw()); // the refused module is not tried again
        EXPECT_TRUE(renderer.isShaderReady(fine));
        EXPECT_EQ(ShaderTrialRuns() - runs, 1u);
        EXPECT_EQ(ShaderTrialWorkerStarts() - starts, c.killsWorker ? 1u : 0u);
        image = capture();
        EXPECT_PIXEL(image, 16, 32, (Rgb{231, 0, 0}));
        EXPECT_PIXEL(image, 48, 32, (Rgb{0, 231, 0}));
    }
}

// The trial's time limit is on the processor time the build takes: a build that waits past the limit on the clock,
// as on a machine busy with other work, and works little, is not refused, and the module draws.
TEST_F(Resources, ATrialThatWaitsButWorksLittleIsNotRefused)
{
    START_RENDERER(64, 64);
    ScopedEnvironment preload("LD_PRELOAD", ORVEL_TRIAL_SHIM);
    ScopedEnvironment asan("ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                               ":verify_asan_link_order=0");
    const std::vector<uint32_t> base = ReadWords(ORVEL_TEST_SHADER);
    WriteWords(project / "shaders/bin/waits.spv", WithSourceExtension(base, "trial_wait waits"));
    registerShader("good");
    state.shaders.push_back({"waits", "shaders/bin/waits.spv"});
    const Mesh left = Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0);
    const Mesh right = Quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
    Queue(state, left, "good");
    Queue(state, right, "waits");
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady("waits"));
    EXPECT_FALSE(logged("Shader 'waits'"));
    const Image image = capture();
    EXPECT_PIXEL(image, 16, 32, (Rgb{231, 0, 0}));
    EXPECT_PIXEL(image, 48, 32, (Rgb{0, 231, 0}));
}

// One worker runs while the renderer has modules to try, a new one replaces it when it was killed from outside,
// and it ends with the renderer's cleanup; a module tried once in the process is not tried again.
TEST_F(Resources, TheTrialWorkerRunsAloneAndEndsAtCleanup)
{
    START_RENDERER(64, 64);
    static int round = 0;
    const std::vector<uint32_t> base = ReadWords(ORVEL_TEST_SHADER);
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1);
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = "worker_" + std::to_string(++round);
        WriteWords(project / "shaders/bin" / (name + ".spv"), WithSourceExtension(base, "trial " + name));
        state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
    }
    ++state.shaderGeneration;
    Queue(state, quad, state.shaders.back().name);
    const uint64_t runs = ShaderTrialRuns();
    EXPECT_TRUE(applyAndDraw());
    EXPECT_EQ(ShaderTrialRuns() - runs, 3u);
    const std::vector<int> workers = RunningTrialWorkers();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_PIXEL(capture(), 32, 32, (Rgb{231, 231, 231}));
    // The same code again under other names: answered from the results kept.
    for (size_t i = 0; i < 3; ++i)
        state.shaders.push_back({state.shaders[i].name + "_again", state.shaders[i].path});
    ++state.shaderGeneration;
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady(state.shaders.back().name));
    EXPECT_EQ(ShaderTrialRuns() - runs, 3u);
    // Killed while idle: the next module gets a new worker, not a refusal.
    ASSERT_EQ(::kill(workers[0], SIGKILL), 0);
    while (RunningTrialWorkers() == workers)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string name = "worker_" + std::to_string(++round);
    WriteWords(project / "shaders/bin" / (name + ".spv"), WithSourceExtension(base, "trial " + name));
    state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
    ++state.shaderGeneration;
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady(name));
    EXPECT_EQ(RunningTrialWorkers().size(), 1u);
    EXPECT_NE(RunningTrialWorkers(), workers);
    renderer.cleanup();
    EXPECT_TRUE(RunningTrialWorkers().empty());
}

// An install without the worker beside the executable still draws every shader: modules are built without a
// trial, and one warning says why. A copy of this test program in a folder of its own runs a drawing test.
TEST(ShaderTrialInstall, WithoutTheWorkerShadersAreBuiltWithoutATrialAndOneWarning)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvel-no-trial-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(self, static_cast<size_t>(length)), folder / "render_device_test",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_FALSE(std::filesystem::exists(folder / ShaderTrialExecutable));
    const std::string command = (folder / "render_device_test").string() +
                                " --gtest_filter=Frame.TriangleCoversItsPixelsWithVertexTimesBaseColour 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, got);
    const int status = pclose(pipe);
    std::filesystem::remove_all(folder);
    if (output.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << "the copy skipped its test (no display or device)";
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[       OK ] Frame.TriangleCoversItsPixelsWithVertexTimesBaseColour"), std::string::npos);
    const std::string warning = "The shader trial worker could not be started ('" +
                                (folder / ShaderTrialExecutable).string() +
                                "' is missing); shaders are built without a trial";
    const size_t first = output.find(warning);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "warned once";
}

// A module the check accepts but whose pipeline cannot be built is built again at each shader change without
// being validated again; only new code (here a hot reload's revision) is validated anew.
TEST_F(Resources, AModuleWhosePipelineFailsIsValidatedOncePerRevision)
{
    START_RENDERER(64, 64);
    registerShader("flaky");
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1);
    Queue(state, quad);
    const uint64_t before = ShaderModuleValidations();
    g_failingPipelineCreations = 1000;
    for (int frame = 0; frame < 5; ++frame)
    {
        ++state.shaderGeneration; // another shader's change: the failed one is tried again
        EXPECT_FALSE(applyAndDraw());
        EXPECT_FALSE(renderer.isShaderReady("flaky"));
    }
    EXPECT_TRUE(logged("Could not create graphics pipeline!"));
    EXPECT_EQ(ShaderModuleValidations() - before, 1u);
    g_failingPipelineCreations = 0;
    ++state.shaderGeneration;
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady("flaky"));
    EXPECT_PIXEL(capture(), 32, 32, (Rgb{231, 231, 231}));
    EXPECT_EQ(ShaderModuleValidations() - before, 1u);
    ++state.shaders[0].revision;
    ++state.shaderGeneration;
    EXPECT_TRUE(applyAndDraw());
    EXPECT_TRUE(renderer.isShaderReady("flaky"));
    EXPECT_EQ(ShaderModuleValidations() - before, 2u);
}

// What the layout gives each stage may be read there, also through a called function: the camera block and the
// push constants in both stages, the texture in the fragment stage (a vertex stage may declare it unread). Each
// module draws its quad with no validation message.
TEST_F(Resources, ModulesThatReadWhatTheLayoutGivesTheirStageDraw)
{
    START_RENDERER(64, 64);
    const std::string texture = "layout(set = 1, binding = 1) uniform sampler2D baseColor;\n";
    // A fragment stage that tints with what `function` ("vec4 tint() {...}") reads from the texture.
    const auto tinted = [&](const std::string& function) {
        return ShaderPieces{.fragmentDeclarations = texture + function, .fragmentColour = "inColor * tint()"};
    };
    struct Case
    {
        const char* name;
        ShaderPieces pieces;
        std::function<void(std::vector<uint32_t>&)> edit = {}; // applied to the compiled module
    };
    const std::vector<Case> cases = {
        {"texture through a fragment function",
         {.fragmentDeclarations = texture + "vec4 sampled() { return texture(baseColor, vec2(0.5)); }\n",
          .fragmentColour = "inColor * sampled()"}},
        {"texture declared in the vertex stage and not read",
         {.vertexDeclarations = texture,
          .fragmentDeclarations = texture,
          .fragmentColour = "inColor * texture(baseColor, vec2(0.5))"}},
        {"camera block and push constants in the fragment stage",
         {.fragmentDeclarations = "layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } "
                                  "camera;\nlayout(push_constant) uniform Push { mat4 model; vec4 baseColor; "
                                  "vec4 params; } push;\n",
          .fragmentColour = "inColor + (camera.view[0] + push.params) * 0.0"}},
        {"fragment input block matched by a vertex output block",
         {.vertexDeclarations = "layout(location = 3) out Extra { vec4 value; float weight; } extraOut;\n",
          .vertexPosition = "(extraOut.value = vec4(0.0)) + vec4(extraOut.weight = 0.0) + camera.projection * "
                            "camera.view * push.model * vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in Extra { vec4 value; float weight; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.value * extraIn.weight"}},
        {"fragment input block members at locations of their own",
         {.vertexDeclarations = "layout(location = 5) out vec4 outFar;\nlayout(location = 6, component = 2) out "
                                "vec2 outPair;\n",
          .vertexPosition = "(outFar = vec4(0.0)) + vec4(outPair = vec2(0.0), 0.0, 0.0) + camera.projection * "
                            "camera.view * push.model * vec4(inPosition, 1.0)",
          .fragmentDeclarations = "in Extra { layout(location = 5) vec4 far; layout(location = 6, component = 3) "
                                  "float last; } extraIn;\n",
          .fragmentColour = "inColor + extraIn.far * extraIn.last"}},
        {"components split across a location",
         {.vertexDeclarations = "layout(location = 3) out vec4 outWhole;\n",
          .vertexPosition = "(outWhole = vec4(0.0)) + camera.projection * camera.view * push.model * "
                            "vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3, component = 0) in vec2 inFirst;\nlayout(location = 3, "
                                  "component = 2) in vec2 inSecond;\n",
          .fragmentColour = "inColor + vec4(inFirst, inSecond)"}},
        {"matrix and array varyings",
         {.vertexDeclarations = "layout(location = 3) out mat2 outMatrix;\nlayout(location = 5) out float "
                                "outList[3];\n",
          .vertexPosition = "vec4((outMatrix = mat2(0.0))[1], outList[2] = 0.0, 0.0) + camera.projection * "
                            "camera.view * push.model * vec4(inPosition, 1.0)",
          .fragmentDeclarations = "layout(location = 3) in mat2 inMatrix;\nlayout(location = 7) in float inLast;\n",
          .fragmentColour = "inColor + vec4(inMatrix[1], inLast, 0.0)"}},
        {"row-major matrices within the blocks",
         {.pushBlock = "mat4 model; layout(row_major) mat2x4 tint;",
          .fragmentDeclarations = "layout(set = 0, binding = 0) uniform Tail { layout(offset = 64, row_major) "
                                  "mat2x4 tail; } tailBlock;\n",
          .fragmentColour = "inColor + tailBlock.tail[1] * 0.0"}},
        // Offsets at lavapipe's own limits (-32 to 31), past the least a device gives (-8 to 7).
        {"sample at a constant offset within the device's texel offsets",
         tinted("vec4 tint() { return textureOffset(baseColor, vec2(0.5), ivec2(6, 7)); }\n"), offsetTo(-32, 31)},
        {"gather at a constant offset within the device's gather offsets",
         tinted("vec4 tint() { return textureGatherOffset(baseColor, vec2(0.5), ivec2(6, 7)); }\n"), offsetTo(31, -32)},
        {"projective sample", tinted("vec4 tint() { return textureProj(baseColor, vec3(0.5, 0.5, 1.0)); }\n")},
        {"vertex output struct read as the same struct",
         {.vertexDeclarations = "struct Pair { vec4 first; vec4 second; };\nlayout(location = 3) out Pair outPair;\n",
          .vertexPosition = "(outPair.first = vec4(0.0)) + (outPair.second = vec4(0.0)) + camera.projection * "
                            "camera.view * push.model * vec4(inPosition, 1.0)",
          .fragmentDeclarations = "struct Pair { vec4 first; vec4 second; };\nlayout(location = 3) in Pair inPair;\n",
          .fragmentColour = "inColor + inPair.first * inPair.second"}},
    };
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "fits" + std::to_string(index++);
        const std::filesystem::path module = project / "shaders" / "bin" / (name + ".spv");
        ASSERT_TRUE(compileShader(c.pieces, module)) << shaderSource(c.pieces);
        if (c.edit)
        {
            std::vector<uint32_t> words = ReadWords(module);
            c.edit(words);
            WriteWords(module, words);
        }
        state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
        ++state.shaderGeneration;
        state.drawCommands.clear();
        Queue(state, quad, name);
        EXPECT_TRUE(applyAndDraw());
        EXPECT_TRUE(renderer.isShaderReady(name));
        EXPECT_PIXEL(capture(), 32, 32, (Rgb{255, 0, 0}));
    }
}

// The capabilities and group operations a module may use follow what the device reports and the renderer
// enabled: group operations pass only on a device that runs them in both stages the module is built for (the
// layer holds each stage to all of a module's group operations) and supports their kind, DrawParameters only
// where the renderer enabled shader draw parameters. Checked without a device: lavapipe runs group operations in
// no vertex stage, and the renderer enables draw parameters on it.
TEST(ShaderCheck, CapabilitiesAndGroupOperationsFollowWhatTheDeviceGives)
{
    constexpr uint32_t Vertex = 0x1;
    constexpr uint32_t Fragment = 0x10;
    std::vector<uint32_t> fragmentElect = ReadWords(ORVEL_TEST_SHADER);
    AddGroupOperation(fragmentElect, EntryFunction(fragmentElect, "fragment"));
    std::vector<uint32_t> drawParameters = ReadWords(ORVEL_TEST_SHADER); // DrawParameters is core in SPIR-V 1.3
    const std::array<uint32_t, 2> capability = {2u << 16 | 17u, 4427 /* DrawParameters */};
    drawParameters.insert(drawParameters.begin() + 5, capability.begin(), capability.end());
    drawParameters[1] = std::max(drawParameters[1], 0x00010300u);
    struct Case
    {
        const char* name;
        const std::vector<uint32_t>& module;
        uint32_t stages;
        uint32_t operations;
        bool hasDrawParameters;
        const char* refusal; // a part of the reason, naming the device's value; "" when the module passes
    };
    const Case cases[] = {
        {"group operation, vertex and fragment stages", fragmentElect, Vertex | Fragment, 0x1, false, ""},
        {"group operation, fragment stage only", fragmentElect, Fragment, 0x1, false, "the stages 0x10,"},
        {"group operation, vertex stage only", fragmentElect, Vertex, 0x1, false, "the stages 0x1,"},
        {"group operation without the basic operations", fragmentElect, Vertex | Fragment, 0x0, false,
         "subgroup operations are 0x0"},
        {"draw parameters enabled", drawParameters, 0x20, 0x1, true, ""},
        {"draw parameters not enabled", drawParameters, 0x20, 0x1, false, "the capability 4427"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShaderStageLimits limits;
        limits.subgroupStages = c.stages;
        limits.subgroupOperations = c.operations;
        limits.drawParameters = c.hasDrawParameters;
        const std::string refusal = ShaderModuleRefusal(c.module, true, limits);
        EXPECT_EQ(refusal.empty(), std::string(c.refusal).empty()) << refusal;
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
}

// Only code the vertex entry point runs counts as writing the point size: a store in a function nothing calls
// leaves the shader's point draws skipped with the warning (and no pipeline the layer could fault), while a store
// in a called function draws the point. The triangles of the shader draw either way.
TEST_F(Frame, PointsDrawWhenCodeTheVertexStageRunsWritesThePointSize)
{
    START_RENDERER(320, 240);
    const std::string functions = "void nothing() {}\nvoid setPointSize() { gl_PointSize = 1.0; }\n";
    const auto callsOnlyTheFirst = [](std::vector<uint32_t>& words) {
        const std::vector<size_t> calls = instructionsOf(words, 57); // OpFunctionCall type id function...
        ASSERT_EQ(calls.size(), 2u);
        words[calls[1] + 3] = words[calls[0] + 3];
    };
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint32_t>&)> edit;
        bool pointDrawn;
    };
    const std::vector<Case> cases = {
        {"point size stored in a called function", {}, true},
        {"point size stored only in a function nothing calls", callsOnlyTheFirst, false},
    };
    const ShaderPieces pieces{.vertexDeclarations = functions, .vertexPointSize = "nothing(); setPointSize();"};
    Mesh point({Vertex(0.5f, 0.5f, 0.5f, 0, 0, 1)});
    point.drawMode = 6;
    const Mesh quad = Quad(-1, -1, -0.5f, -0.5f, 0.5f, 1, 0, 0);
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "points" + std::to_string(index++);
        const std::filesystem::path module = project / "shaders" / "bin" / (name + ".spv");
        ASSERT_TRUE(compileShader(pieces, module)) << shaderSource(pieces);
        if (c.edit)
        {
            std::vector<uint32_t> words = ReadWords(module);
            c.edit(words);
            if (HasFatalFailure())
                return;
            WriteWords(module, words);
        }
        const uint64_t generation = state.shaderGeneration;
        state = GraphicsState{};
        state.shaderGeneration = generation + 1;
        state.shaders.push_back({name, "shaders/bin/" + name + ".spv"});
        Queue(state, point, name);
        Queue(state, quad, name);
        EXPECT_EQ(applyAndDraw(), c.pointDrawn);
        EXPECT_EQ(logged("Shader 'shaders/bin/" + name + ".spv' does not write the point size"), !c.pointDrawn);
        const Image image = capture();
        ASSERT_EQ(image.width, 320);
        bool pointSeen = false;
        for (int y = 179; y <= 181; ++y)
            for (int x = 239; x <= 241; ++x)
                pointSeen = pointSeen || near(image.at(x, y), Rgb{0, 0, 255});
        EXPECT_EQ(pointSeen, c.pointDrawn);
        EXPECT_PIXEL(image, 20, 20, (Rgb{255, 0, 0}));
    }
}

TEST_F(Resources, MeshBuffersFollowVersionsIndicesAndTheDrawList)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    Mesh indexed({Vertex(-1, -1, 0.5f, 0, 1, 0), Vertex(0, -1, 0.5f, 0, 1, 0), Vertex(0, 0, 0.5f, 0, 1, 0),
                  Vertex(-1, 0, 0.5f, 0, 1, 0)});
    std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    indexed.setVertexMap(std::move(indices));
    Mesh broken({Vertex(0, 0, 0.5f, 1, 0, 0), Vertex(1, 0, 0.5f, 1, 0, 0), Vertex(1, 1, 0.5f, 1, 0, 0)});
    std::vector<uint32_t> badIndices{0, 1, 7};
    broken.setVertexMap(std::move(badIndices));
    Queue(state, indexed);
    Queue(state, broken);
    Queue(state, indexed); // named twice, uploaded once
    applyAndDraw();
    EXPECT_TRUE(logged("Mesh index 7 is out of range for 3 vertices"));
    Image image = capture();
    EXPECT_PIXEL(image, 40, 30, (Rgb{0, 231, 0}));
    EXPECT_PIXEL(image, 240, 180, Clear); // the broken mesh is not drawn
    EXPECT_EQ(renderer.stats().residentMeshes, 2u);

    // A changed version uploads again; the data change shows.
    indexed.vertices[0].g = 0.0f;
    indexed.vertices[0].r = 1.0f;
    for (VertexPC& v : indexed.vertices)
        v = Vertex(v.x, v.y, v.z, 1, 0, 0);
    indexed.version++;
    applyAndDraw();
    image = capture();
    EXPECT_PIXEL(image, 40, 30, (Rgb{231, 0, 0}));

    // Meshes no longer drawn lose their buffers.
    state.drawCommands.resize(1);
    applyAndDraw();
    EXPECT_EQ(renderer.stats().residentMeshes, 1u);
    renderer.clearGraphicsState();
    EXPECT_EQ(renderer.stats().residentMeshes, 0u);
    EXPECT_FALSE(renderer.isShaderReady("basic"));
    renderer.draw();
    image = capture();
    EXPECT_PIXEL(image, 40, 30, Clear);

    // After clearing, the same registry loads again.
    applyAndDraw();
    EXPECT_TRUE(renderer.isShaderReady("basic"));
}

// A mesh that stopped being drawn loses its buffers, and another mesh may take their place. When the first comes
// back it gets buffers of its own, not the ones now kept where its were; a copy, same version and all, too.
TEST_F(Resources, AReturningMeshNeverDrawsTheBuffersOfTheMeshNowInItsPlace)
{
    START_RENDERER(320, 240);
    registerShader("basic");
    const Mesh green = Quad(-1, -1, 1, 1, 0.5f, 0, 1, 0);
    const Mesh red = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    const Mesh blue = Quad(-1, -1, 1, 1, 0.5f, 0, 0, 1);
    const auto drawOnly = [this](const Mesh& mesh) {
        state.drawCommands.clear();
        Queue(state, mesh);
        EXPECT_TRUE(applyAndDraw());
    };
    drawOnly(green);
    drawOnly(red);  // green's buffers go
    drawOnly(blue); // and blue's take their place
    drawOnly(green);
    EXPECT_PIXEL(capture(), 160, 120, (Rgb{0, 231, 0}));
    EXPECT_EQ(renderer.stats().residentMeshes, 1u);

    Mesh copy = green;
    for (VertexPC& v : copy.vertices)
        v = Vertex(v.x, v.y, v.z, 0, 0, 1);
    drawOnly(copy);
    EXPECT_PIXEL(capture(), 160, 120, (Rgb{0, 0, 231}));
    EXPECT_EQ(renderer.stats().residentMeshes, 1u);
}

TEST_F(Resources, TextureHandlesCountUpAndThe257thIsRefused)
{
    START_RENDERER(64, 64);
    const uint8_t grey[1] = {128};
    EXPECT_EQ(renderer.createTextureFromMemory(grey, 1, 1, 1), 2u); // white default is 1
    EXPECT_EQ(renderer.createTextureFromMemory(grey, 0, 1, 1), 0u);
    EXPECT_EQ(renderer.createTextureFromMemory(nullptr, 1, 1, 4), 0u);
    const uint8_t notAnImage[4] = {1, 2, 3, 4};
    EXPECT_EQ(renderer.loadTextureFromMemory(notAnImage, sizeof(notAnImage)), 0u);
    EXPECT_TRUE(logged("Failed to load texture from memory"));
    EXPECT_EQ(renderer.loadTextureFromFile("nothing.png"), 0u);
    EXPECT_TRUE(logged("Failed to read texture file: nothing.png"));
    const uint8_t pixel[4] = {10, 20, 30, 255};
    for (uint32_t expected = 3; expected <= 256; ++expected)
        ASSERT_EQ(renderer.createTextureFromMemory(pixel, 1, 1, 4), expected);
    EXPECT_FALSE(logged("Failed to allocate texture descriptor set"));
    EXPECT_EQ(renderer.createTextureFromMemory(pixel, 1, 1, 4), 0u);
    EXPECT_TRUE(logged("Failed to allocate texture descriptor set"));
}

// Vulkan guarantees 4096 pixels a side; 20000 is past what any device here offers. Refused images spend no
// handle, and the validation layer (which fails the test) never sees an invalid image.
TEST_F(Resources, TexturesPastTheDeviceLimitAreRefused)
{
    START_RENDERER(64, 64);
    const std::vector<uint8_t> row(20000 * 4, 200);
    EXPECT_EQ(renderer.createTextureFromMemory(row.data(), 20000, 1, 4), 0u);
    EXPECT_EQ(renderer.createTextureFromMemory(row.data(), 1, 20000, 4), 0u);
    EXPECT_TRUE(logged("Failed to create texture image: 20000x1"));
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, 20000, 1, 4, row.data(), 20000 * 4);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(renderer.loadTextureFromMemory(png.data(), png.size()), 0u);
    EXPECT_EQ(renderer.createTextureFromMemory(row.data(), 4096, 1, 4), 2u); // the white default is 1
}

// A texture's sides stay within 8192 pixels each, whatever its pixel count: an 8193 x 16 image, raw or encoded, is
// refused with the load's failure line before anything is made; 8192 x 16 loads.
TEST_F(Resources, TexturesWithASidePast8192AreRefused)
{
    START_RENDERER(64, 64);
    const std::vector<uint8_t> pixels(8193 * 16 * 4, 90);
    for (const auto& [width, height] : {std::pair{8193, 16}, std::pair{16, 8193}})
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(renderer.createTextureFromMemory(pixels.data(), width, height, 4), 0u);
        EXPECT_TRUE(logged("Failed to allocate texture memory: " + std::to_string(width) + "x" +
                           std::to_string(height) + " has a side past 8192 pixels"));
        std::vector<uint8_t> png;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                auto* out = static_cast<std::vector<uint8_t>*>(context);
                out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            },
            &png, width, height, 4, pixels.data(), width * 4);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(renderer.loadTextureFromMemory(png.data(), png.size()), 0u);
        EXPECT_TRUE(logged("Failed to load texture from memory (" + std::to_string(width) + "x" +
                           std::to_string(height) + " has a side past 8192 pixels)"));
    }
    EXPECT_EQ(renderer.stats().liveTextures, 1u) << "only the white default";
    EXPECT_EQ(renderer.createTextureFromMemory(pixels.data(), 8192, 16, 4), 2u);
}

// stb_image_write's deflate, exported by libstb but not declared in its header.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int dataLength, int* outLength, int quality);

uint32_t crc32Of(const uint8_t* bytes, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    auto be32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<uint8_t>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(crc32Of(png.data() + typeAt, png.size() - typeAt));
}

// A 1-bit greyscale PNG of `side` x `side` black pixels: a few hundred kilobytes that decode to side^2 x 4
// bytes of RGBA.
std::vector<uint8_t> blackOneBitPng(uint32_t side)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header = {static_cast<uint8_t>(side >> 24), static_cast<uint8_t>(side >> 16),
                                   static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side)};
    header.insert(header.end(), header.begin(), header.end()); // height = width
    header.insert(header.end(), {1, 0, 0, 0, 0});              // bit depth 1, greyscale, no interlace
    appendChunk(png, "IHDR", header);
    std::vector<uint8_t> raw(static_cast<size_t>(side) * (side / 8 + 1), 0); // filter byte 0 and bits per row
    int length = 0;
    unsigned char* packed = stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &length, 8);
    appendChunk(png, "IDAT", std::vector<uint8_t>(packed, packed + length));
    std::free(packed);
    appendChunk(png, "IEND", {});
    return png;
}

// An image bomb (a small file claiming 16384 x 16384 pixels, 1 GiB as RGBA) is refused from its header with
// the load's failure line, before anything is decoded; a small image in the same format still loads.
TEST_F(Resources, ImagesPastThePixelBudgetAreRefusedFromTheirHeader)
{
    START_RENDERER(64, 64);
    const std::vector<uint8_t> bomb = blackOneBitPng(16384);
    ASSERT_LT(bomb.size(), 1024u * 1024);
    EXPECT_EQ(renderer.loadTextureFromMemory(bomb.data(), bomb.size()), 0u);
    EXPECT_TRUE(logged("Failed to load texture from memory (16384x16384 is past the budget of 67108864 pixels)"));
    std::ofstream(project / "bomb.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bomb.data()), static_cast<std::streamsize>(bomb.size()));
    EXPECT_EQ(renderer.loadTextureFromFile("bomb.png"), 0u);
    EXPECT_TRUE(logged("Failed to decode texture from file: bomb.png (16384x16384 is past the budget"));
    EXPECT_EQ(renderer.stats().liveTextures, 0u) << "nothing was made, not even the white default";

    const std::vector<uint8_t> small = blackOneBitPng(64);
    EXPECT_EQ(renderer.loadTextureFromMemory(small.data(), small.size()), 2u);
}

// Textures live until the renderer goes away, so together they stay within a memory budget: an image that does
// not fit in what is left is refused, before it is decoded, and smaller ones still fit.
TEST_F(Resources, TexturesTogetherStayWithinTheMemoryBudget)
{
    START_RENDERER(64, 64);
    renderer.setTextureBudgets(MaxTexturePixels, 4 + 3 * 64 * 64 * 4); // the white texture and three of 64 x 64
    const std::vector<uint8_t> image = blackOneBitPng(64);
    for (uint32_t expected = 2; expected <= 4; ++expected)
        ASSERT_EQ(renderer.loadTextureFromMemory(image.data(), image.size()), expected);
    EXPECT_EQ(renderer.loadTextureFromMemory(image.data(), image.size()), 0u);
    EXPECT_TRUE(logged("Failed to load texture from memory (64x64 does not fit in the texture memory left"));
    const std::vector<uint8_t> pixels(64 * 64 * 4, 7);
    EXPECT_EQ(renderer.createTextureFromMemory(pixels.data(), 64, 64, 4), 0u);
    EXPECT_TRUE(logged("Failed to allocate texture memory: 64x64 does not fit"));
    EXPECT_EQ(renderer.createTextureFromMemory(pixels.data(), 1, 1, 4), 0u) << "not even one pixel is left";
    renderer.setTextureBudgets(MaxTexturePixels, MaxTextureBytesTotal);
    EXPECT_EQ(renderer.createTextureFromMemory(pixels.data(), 1, 1, 4), 5u);
}

// A surface whose images cannot be copied still gives screenshots of what the frame showed, scene and GUI
// alike, and the presented images are never touched again after presenting.
TEST_F(Resources, ScreenshotsNeedNoCopyableSwapchainImages)
{
    g_hideTransferSourceUsage = true;
    startRenderer(64, 48);
    g_hideTransferSourceUsage = false;
    if (IsSkipped() || HasFatalFailure())
        return;
    registerShader("basic");
    Mesh quad = Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0);
    Queue(state, quad);
    EXPECT_TRUE(applyAndDraw());
    const Image image = capture();
    ASSERT_EQ(image.width, 64);
    EXPECT_PIXEL(image, 10, 24, (Rgb{231, 0, 0}));
    EXPECT_PIXEL(image, 54, 24, Clear);
    // A second screenshot of the same frame shows the same.
    const Image again = capture();
    ASSERT_EQ(again.width, 64);
    EXPECT_EQ(again.rgba, image.rgba);
}

TEST_F(Resources, ScreenshotsAreTimeStampedAndGamePathsStayInTheProject)
{
    START_RENDERER(64, 48);
    EXPECT_FALSE(renderer.saveScreenshot((project / "early.png").string()));
    renderer.draw();
    std::filesystem::create_directories(project / "shots");
    ASSERT_TRUE(renderer.saveScreenshot((project / "shots" / "title.png").string()));
    ASSERT_TRUE(renderer.saveGameScreenshot(project.string(), "shots/game.png"));
    const std::regex titleName(R"(title_\d{8}_\d{6}\.png)");
    const std::regex gameName(R"(game_\d{8}_\d{6}\.png)");
    int titles = 0;
    int games = 0;
    for (const auto& entry : std::filesystem::directory_iterator(project / "shots"))
    {
        const std::string name = entry.path().filename().string();
        titles += std::regex_match(name, titleName) ? 1 : 0;
        games += std::regex_match(name, gameName) ? 1 : 0;
    }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(games, 1);

    const std::filesystem::path outside = project.parent_path();
    EXPECT_FALSE(renderer.saveGameScreenshot(project.string(), (outside / "escape.png").string()));
    EXPECT_FALSE(renderer.saveGameScreenshot(project.string(), "../escape.png"));
    EXPECT_FALSE(renderer.saveGameScreenshot(project.string(), "shots/../../escape.png"));
    EXPECT_TRUE(logged("refused"));
    for (const auto& entry : std::filesystem::directory_iterator(outside))
        EXPECT_EQ(entry.path().filename().string().rfind("escape_", 0), std::string::npos) << entry.path();
}

Orvel::Logger::Clock::time_point s_frozenNow{};

Orvel::Logger::Clock::time_point frozenNow()
{
    return s_frozenNow;
}

// Lines the renderer writes about the game's data, outside any call into the game, are the game's lines: each is
// written once for its cause while the game's log budget lasts, and dropped once the second's budget is spent,
// while a line of the renderer about itself still comes.
TEST_F(Resources, LinesAboutTheGamesDataCountTowardItsLogBudget)
{
    START_RENDERER(64, 48);
    registerShader("basic");
    renderer.draw();
    Mesh broken({Vertex(0, 0, 0.5f, 1, 1, 1), Vertex(1, 0, 0.5f, 1, 1, 1), Vertex(0, 1, 0.5f, 1, 1, 1)});
    Mesh point({Vertex(0.5f, 0.5f, 0.5f, 0, 0, 1)});
    point.drawMode = 6;
    std::ofstream(project / "undecodable.png", std::ios::binary) << "not an image at all";
    struct Case
    {
        const char* name;
        std::function<void(int round)> cause; // a cause of its own for each round
        const char* text;
    };
    const Case cases[] = {
        {"a mesh index out of range",
         [&](int round) {
             broken.setVertexMap({0, 1, static_cast<uint32_t>(10 + round)});
             state.drawCommands.clear();
             Queue(state, broken);
             applyAndDraw();
             applyAndDraw(); // the same version again: no second line
         },
         "is out of range for 3 vertices"},
        {"a shader module the check refuses",
         [&](int round) {
             registerShader("vertex_only" + std::to_string(round), ORVEL_TEST_VERTEX_ONLY_SHADER);
             state.drawCommands.clear();
             applyAndDraw();
             registerShader("other" + std::to_string(round)); // a new registry: the refused one is not tried again
             applyAndDraw();
         },
         "Shader 'vertex_only"},
        {"a shader without the point size drawn as points",
         [&](int round) {
             const std::string name = "flat" + std::to_string(round);
             registerShader(name, ORVEL_TEST_NO_POINT_SIZE_SHADER);
             state.drawCommands.clear();
             Queue(state, point, name);
             applyAndDraw();
             applyAndDraw();
         },
         "does not write the point size"},
        {"a texture file that cannot be read",
         [&](int round) { renderer.loadTextureFromFile("missing" + std::to_string(round) + ".png"); },
         "Failed to read texture file: missing"},
        {"a texture file that does not decode",
         [&](int round) {
             const std::string name = "undecodable" + std::to_string(round) + ".png";
             std::filesystem::copy_file(project / "undecodable.png", project / name);
             renderer.loadTextureFromFile(name);
         },
         "Failed to decode texture from file: undecodable"},
        {"a screenshot path the game may not use",
         [&](int round) { renderer.saveGameScreenshot(project.string(), "../out" + std::to_string(round) + ".png"); },
         "Screenshot path '../out"},
        {"a screenshot the game asked for",
         [&](int round) { renderer.saveGameScreenshot(project.string(), "shot" + std::to_string(round) + ".png"); },
         "Screenshot saved to: "},
    };
    const auto linesWith = [this](const std::string& text, size_t from) {
        size_t count = 0;
        for (size_t i = from; i < logLines.size(); ++i)
            count += logLines[i].find(text) != std::string::npos ? 1 : 0;
        return count;
    };
    // Every line that a spent budget drops is one of the game's: a second of its own, frozen.
    Orvel::Logger::Flush();
    s_frozenNow = Orvel::Logger::Clock::now();
    Orvel::Logger::SetClock(&frozenNow);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Orvel::Logger::Flush();
        size_t from = logLines.size();
        c.cause(1);
        EXPECT_EQ(linesWith(c.text, from), 1u) << "written once while the budget lasts";
        for (int i = 0; i < Orvel::Logger::MaxScriptLinesPerSecond; ++i)
            Orvel::Logger::Log(Orvel::Logger::Info, "game line " + std::to_string(i), "main.wren", 1,
                               Orvel::Logger::Origin::Script);
        from = logLines.size();
        c.cause(2);
        EXPECT_EQ(linesWith(c.text, from), 0u) << "dropped with the game's lines past its budget";
    }
    // The budget is spent; the renderer's line about its own swapchain is still written.
    const size_t from = logLines.size();
    g_failingSwapchainCreations = 1;
    resizeAndDraw(80, 60, [] { return g_failingSwapchainCreations == 0; });
    g_failingSwapchainCreations = 0;
    Orvel::Logger::SetClock(nullptr);
    Orvel::Logger::Flush();
    EXPECT_EQ(linesWith("Failed to recreate swapchain!", from), 1u);
    EXPECT_GT(linesWith("script log lines (", from), 0u) << "what was dropped is counted";
}

TEST_F(Resources, CleanupReleasesEverythingInOrderAndOnlyOnce)
{
    START_RENDERER(64, 64);
    registerShader("basic");
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1);
    Queue(state, quad);
    const uint8_t pixel[4] = {1, 2, 3, 255};
    EXPECT_NE(renderer.createTextureFromMemory(pixel, 1, 1, 4), 0u);
    applyAndDraw();
    applyAndDraw();
    renderer.cleanup(); // the validation layer reports any object left alive or destroyed out of order
    EXPECT_FALSE(renderer.isInitialized());
    renderer.cleanup();
    renderer.draw();
    EXPECT_TRUE(renderer.applyGraphicsState(state));
    EXPECT_EQ(renderer.createTextureFromMemory(pixel, 1, 1, 4), 0u);
}

} // namespace
} // namespace Orvel3D::RenderTest
