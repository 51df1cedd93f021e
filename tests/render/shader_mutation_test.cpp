// The project's own shader modules and a probe of the interface's corners (blocks, structs and loose varyings,
// constant texel and gather offsets, called functions, a group operation), mutated at random from a fixed seed
// (flipped words, ids near the bound, duplicated or dropped instructions, odd decorations, storage classes, image
// and type operands, retargeted calls, image operands, interface locations): every mutant the
// module check lets through is built into a pipeline and drawn under the validation layer, which must stay silent,
// with the runtime alive. ORVEL_SHADER_MUTANTS sets how many mutants are made and ORVEL_SHADER_MUTANTS_SEED
// their seed (for a longer hunt than CI's), and ORVEL_SHADER_MUTANTS_KEEP names a folder that receives each mutant
// that raised a validation message or was not built.
#include "render_fixture.h"

#include "vulkan/vk_shader_check.h"
#include "vulkan/vk_spirv.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <unordered_set>

namespace Orvel3D::RenderTest
{
namespace
{

using namespace Orvel3D::Spirv; // the SPIR-V numbers the mutations need are the renderer's

// The instructions of `words` that fit in it, by their first word and word count.
std::vector<std::pair<size_t, uint32_t>> instructionsIn(const std::vector<uint32_t>& words)
{
    std::vector<std::pair<size_t, uint32_t>> found;
    for (size_t at = 5; at < words.size();)
    {
        const uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size())
            break;
        found.emplace_back(at, count);
        at += count;
    }
    return found;
}

// Mutations of a module; the same seed makes the same mutants on every machine (mt19937's output is fixed by the
// standard, and no distribution is used).
class Mutator
{
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    // Applies one to three mutations to `words`; returns their names.
    std::string mutate(std::vector<uint32_t>& words)
    {
        std::string names;
        const uint32_t rounds = 1 + below(3);
        for (uint32_t round = 0; round < rounds && words.size() > 5; ++round)
            names += std::string(names.empty() ? "" : ", ") + mutateOnce(words);
        return names;
    }

private:
    uint32_t below(uint64_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(random() % bound); }

    // A value that sits on or next to a limit of some kind.
    uint32_t odd(uint32_t old)
    {
        static constexpr uint32_t values[] = {0,   1,   2,    3,    4,    5,    7,     8,          15,         16,
                                              17,  31,  32,   33,   63,   64,   80,    95,         96,         112,
                                              127, 128, 1023, 4095, 4096, 4097, 65535, 0x7FFFFFFF, 0xFFFFFFFFu};
        switch (below(4))
        {
        case 0:
            return old + 1;
        case 1:
            return old - 1;
        case 2:
            return old * 2;
        default:
            return values[below(std::size(values))];
        }
    }

    // The instructions with `opcode`, or all of them for 0.
    std::vector<std::pair<size_t, uint32_t>> pick(const std::vector<uint32_t>& words, uint32_t opcode)
    {
        std::vector<std::pair<size_t, uint32_t>> all = instructionsIn(words);
        if (opcode == 0)
            return all;
        std::erase_if(all, [&](const auto& instruction) { return (words[instruction.first] & 0xFFFFu) != opcode; });
        return all;
    }

    bool any(const std::vector<uint32_t>& words, uint32_t opcode, std::pair<size_t, uint32_t>& chosen)
    {
        const auto found = pick(words, opcode);
        if (found.empty())
            return false;
        chosen = found[below(found.size())];
        return true;
    }

    const char* mutateOnce(std::vector<uint32_t>& words)
    {
        std::pair<size_t, uint32_t> in;
        const uint32_t bound = words[3];
        switch (below(15))
        {
        case 0:
            words[5 + below(words.size() - 5)] ^= 1u << below(32);
            return "word flip";
        case 1:
            words[5 + below(words.size() - 5)] = bound - 1 - below(3) + (below(2) == 0 ? 0 : 3);
            return "id near the bound";
        case 2:
            if (!any(words, 0, in))
                return "nothing";
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(in.first + in.second),
                         words.begin() + static_cast<std::ptrdiff_t>(in.first),
                         words.begin() + static_cast<std::ptrdiff_t>(in.first + in.second));
            return "duplicated instruction";
        case 3:
            if (!any(words, 0, in))
                return "nothing";
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(in.first),
                        words.begin() + static_cast<std::ptrdiff_t>(in.first + in.second));
            return "dropped instruction";
        case 4:
        case 5: { // a decoration's value: Location, Component, Offset, Binding, strides, Index, BuiltIn...
            const bool member = below(2) == 0;
            if (!any(words, member ? OpMemberDecorate : OpDecorate, in) || in.second < (member ? 5u : 4u))
                return "nothing";
            const size_t value = in.first + (member ? 4 : 3);
            words[value] = odd(words[value]);
            return "decoration value";
        }
        case 6: { // another decoration on a decorated id or member
            static constexpr uint32_t withValue[] = {30 /* Location */,   31 /* Component */,     32 /* Index */,
                                                     33 /* Binding */,    34 /* DescriptorSet */, 35 /* Offset */,
                                                     6 /* ArrayStride */, 7 /* MatrixStride */,   11 /* BuiltIn */};
            static constexpr uint32_t bare[] = {2 /* Block */,          4 /* RowMajor */,   5 /* ColMajor */,
                                                13 /* NoPerspective */, 14 /* Flat */,      16 /* Centroid */,
                                                17 /* Sample */,        18 /* Invariant */, 24 /* NonWritable */};
            const bool member = below(2) == 0;
            if (!any(words, member ? OpMemberDecorate : OpDecorate, in))
                return "nothing";
            std::vector<uint32_t> added(words.begin() + static_cast<std::ptrdiff_t>(in.first),
                                        words.begin() + static_cast<std::ptrdiff_t>(in.first + (member ? 3 : 2)));
            if (below(2) == 0)
            {
                added.push_back(withValue[below(std::size(withValue))]);
                added.push_back(added.back() == 11 ? below(45) : odd(below(8)));
            }
            else
                added.push_back(bare[below(std::size(bare))]);
            added[0] = (static_cast<uint32_t>(added.size()) << 16) | (member ? OpMemberDecorate : OpDecorate);
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(in.first + in.second), added.begin(), added.end());
            return "added decoration";
        }
        case 7: { // a variable's or a pointer type's storage class
            static constexpr uint32_t classes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 12};
            const bool variable = below(2) == 0;
            if (!any(words, variable ? OpVariable : OpTypePointer, in) || in.second < 4)
                return "nothing";
            words[in.first + (variable ? 3 : 2)] = classes[below(std::size(classes))];
            return "storage class";
        }
        case 8: { // Dim, Depth, Arrayed, MS, Sampled or the image format
            if (!any(words, OpTypeImage, in) || in.second < 9)
                return "nothing";
            const uint32_t operand = below(6);
            words[in.first + 3 + operand] = below(operand == 0 ? 7 : operand == 5 ? 41 : 3);
            return "image type operand";
        }
        case 9: { // a type's width, signedness, component or column count
            static constexpr uint32_t typeOpcodes[] = {OpTypeInt, OpTypeFloat, OpTypeVector, OpTypeMatrix};
            const uint32_t opcode = typeOpcodes[below(std::size(typeOpcodes))];
            if (!any(words, opcode, in) || in.second < 3)
                return "nothing";
            if (opcode == OpTypeInt && below(2) == 0 && in.second >= 4)
                words[in.first + 3] ^= 1u;
            else if (opcode == OpTypeInt || opcode == OpTypeFloat)
                words[in.first + 2] = 8u << below(4);
            else if (in.second >= 4)
                words[in.first + 3] = below(6);
            return "type operand";
        }
        case 10: // a constant's value, array lengths among them
            if (!any(words, OpConstant, in) || in.second < 4)
                return "nothing";
            words[in.first + 3] = odd(words[in.first + 3]);
            return "constant value";
        case 11: { // a call to another function: a function left uncalled, or run by the other stage
            std::pair<size_t, uint32_t> function;
            if (!any(words, OpFunctionCall, in) || in.second < 4 || !any(words, OpFunction, function))
                return "nothing";
            words[in.first + 3] = words[function.first + 2];
            return "retargeted call";
        }
        case 12: { // an image instruction's operand made a constant, or its image operands mask changed
            std::vector<std::pair<size_t, uint32_t>> images = pick(words, 0);
            std::erase_if(images, [&](const auto& instruction) {
                const uint32_t opcode = words[instruction.first] & 0xFFFFu;
                return opcode < OpImageSampleImplicitLod || opcode > OpImageWrite || instruction.second < 5;
            });
            if (images.empty())
                return "nothing";
            in = images[below(images.size())];
            const size_t operand = in.first + 3 + below(in.second - 3);
            std::pair<size_t, uint32_t> constant;
            static constexpr uint32_t maskBits[] = {0x1 /* Bias */, 0x2 /* Lod */, 0x8 /* ConstOffset */,
                                                    0x10 /* Offset */, 0x20 /* ConstOffsets */};
            if (below(2) == 0)
                words[operand] ^= maskBits[below(std::size(maskBits))];
            else if (any(words, below(2) == 0 ? OpConstant : OpConstantComposite, constant) && constant.second >= 3)
                words[operand] = words[constant.first + 2];
            return "image operand";
        }
        case 13: { // an input's or output's location made another's or the one after: blocks, structs and loose
                   // variables meet
            // Half the time the moved variable is one that holds a struct.
            std::unordered_set<uint32_t> structs;
            for (const auto& [at, count] : pick(words, OpTypeStruct))
                structs.insert(words[at + 1]);
            std::unordered_set<uint32_t> structPointers;
            for (const auto& [at, count] : pick(words, OpTypePointer))
                if (count >= 4 && structs.contains(words[at + 3]))
                    structPointers.insert(words[at + 1]);
            std::unordered_set<uint32_t> interface;
            std::unordered_set<uint32_t> interfaceStructs;
            for (const auto& [at, count] : pick(words, OpVariable))
                if (count >= 4 && (words[at + 3] == 1 /* Input */ || words[at + 3] == 3 /* Output */))
                {
                    interface.insert(words[at + 2]);
                    if (structPointers.contains(words[at + 1]))
                        interfaceStructs.insert(words[at + 2]);
                }
            std::vector<std::pair<size_t, uint32_t>> locations = pick(words, OpDecorate);
            std::erase_if(locations, [&](const auto& instruction) {
                return instruction.second < 4 || words[instruction.first + 2] != 30 /* Location */ ||
                       !interface.contains(words[instruction.first + 1]);
            });
            std::vector<std::pair<size_t, uint32_t>> moved = locations;
            if (below(2) == 0)
                std::erase_if(moved, [&](const auto& instruction) {
                    return !interfaceStructs.contains(words[instruction.first + 1]);
                });
            if (locations.size() < 2 || moved.empty())
                return "nothing";
            const uint32_t other = words[locations[below(locations.size())].first + 3];
            words[moved[below(moved.size())].first + 3] = other + below(2);
            return "interface location";
        }
        default: { // a variable named in an entry point's interface, or one taken out
            std::pair<size_t, uint32_t> variable;
            if (!any(words, OpEntryPoint, in) || !any(words, OpVariable, variable) || variable.second < 4)
                return "nothing";
            uint32_t count = in.second;
            if (below(2) == 0)
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(in.first + count++),
                             words[variable.first + 2]);
            else if (count > 4)
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(in.first + --count));
            else
                return "nothing";
            words[in.first] = (count << 16) | OpEntryPoint;
            return "entry point interface";
        }
        }
    }

    std::mt19937 random;
};

using ShaderMutants = RendererTest;

TEST_F(ShaderMutants, EveryMutantTheCheckPassesIsBuiltAndDrawnWithoutAValidationMessage)
{
    startRenderer(64, 64);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::filesystem::path source = ORVEL_SOURCE_DIR;
    const std::vector<std::filesystem::path> originals = {ORVEL_TEST_SHADER,
                                                          ORVEL_TEST_NO_POINT_SIZE_SHADER,
                                                          source / "examples/hello/shaders/bin/hello.spv",
                                                          source / "examples/lantern/shaders/bin/lantern.spv",
                                                          ORVEL_TEST_PROBE_SHADER,
                                                          ORVEL_TEST_PROBE_SHADER};
    // The check runs here first with limits past any device's, so that only what may pass reaches the renderer;
    // the renderer checks again with its device's limits.
    const ShaderStageLimits generous{.vertexOutputComponents = 4096,
                                     .fragmentInputComponents = 4096,
                                     .minTexelOffset = -4096,
                                     .maxTexelOffset = 4096,
                                     .minTexelGatherOffset = -4096,
                                     .maxTexelGatherOffset = 4096,
                                     .subgroupStages = ~0u,
                                     .subgroupOperations = ~0u,
                                     .subgroupQuadOperationsInAllStages = true,
                                     .drawParameters = true};
    std::vector<std::vector<uint32_t>> modules;
    for (const std::filesystem::path& path : originals)
    {
        modules.push_back(ReadWords(path));
        ASSERT_EQ(ShaderModuleRefusal(modules.back(), true), "") << path;
    }
    // The second probe runs a group operation in the function its fragment stage calls: a device that runs them in
    // no vertex stage refuses it and most of its mutants.
    std::vector<uint32_t>& grouped = modules.back();
    const uint32_t fragment = EntryFunction(grouped, "fragment");
    uint32_t function = 0;
    uint32_t firstCallee = 0; // grouped(), the first function the fragment stage calls
    for (const auto& [at, count] : instructionsIn(grouped))
        if ((grouped[at] & 0xFFFFu) == OpFunction)
            function = grouped[at + 2];
        else if ((grouped[at] & 0xFFFFu) == OpFunctionCall && function == fragment && firstCallee == 0)
            firstCallee = grouped[at + 3];
    AddGroupOperation(grouped, firstCallee);
    ASSERT_EQ(ShaderModuleRefusal(grouped, true, generous), "");
    const char* wanted = std::getenv("ORVEL_SHADER_MUTANTS");
    const size_t mutants = wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : 10000;
    const char* keep = std::getenv("ORVEL_SHADER_MUTANTS_KEEP");
    const Mesh quad = Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0);
    Mesh point({Vertex(0.5f, 0.5f, 0.5f, 0, 0, 1)});
    point.drawMode = 6; // the probes' mutants draw a point too, which needs the point size written
    const char* seed = std::getenv("ORVEL_SHADER_MUTANTS_SEED");
    Mutator mutator(seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 0x0E1C3D40u);
    std::unordered_set<std::string> seen;
    size_t passed = 0;
    size_t drawn = 0;
    size_t faulty = 0;
    for (size_t index = 0; index < mutants; ++index)
    {
        std::vector<uint32_t> words = modules[index % modules.size()];
        const std::string mutations = mutator.mutate(words);
        if (!ShaderModuleRefusal(words, true, generous).empty())
            continue;
        const std::string key(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        if (!seen.insert(key).second)
            continue;
        ++passed;
        std::ofstream(project / "shaders/bin/mutant.spv", std::ios::binary | std::ios::trunc)
            .write(key.data(), static_cast<std::streamsize>(key.size()));
        const size_t logged = logLines.size();
        state.shaders.assign(1, ShaderSpec{.name = "mutant", .path = "shaders/bin/mutant.spv"});
        state.shaders[0].revision = passed; // read again each time, as after a hot reload
        ++state.shaderGeneration;
        state.drawCommands.clear();
        DrawMeshCmd command;
        command.mesh = &quad;
        command.shader = FindShaderByName(state, "mutant");
        state.drawCommands.push_back(command);
        if (originals[index % modules.size()] == ORVEL_TEST_PROBE_SHADER)
        {
            command.mesh = &point;
            state.drawCommands.push_back(command);
        }
        state.hasDrawCommands = true;
        applyAndDraw();
        const auto save = [&](const char* what) {
            if (keep != nullptr)
                std::ofstream(std::filesystem::path(keep) / (what + std::to_string(index) + ".spv"), std::ios::binary)
                    .write(key.data(), static_cast<std::streamsize>(key.size()));
        };
        if (renderer.isShaderReady("mutant"))
            ++drawn;
        else
            save("unbuilt"); // refused by the device's limits, or the driver could not build it
        for (size_t line = logged; line < logLines.size(); ++line)
            if (logLines[line].find("Validation Error") != std::string::npos ||
                logLines[line].find("Validation Warning") != std::string::npos)
            {
                ++faulty;
                ADD_FAILURE() << "mutant " << index << " of " << originals[index % modules.size()].filename() << " ("
                              << mutations << ") raised: " << logLines[line];
                save("faulty");
                break;
            }
    }
    std::printf("%zu mutants: %zu distinct ones passed the check, %zu of them were built and drawn, %zu raised a "
                "validation message\n",
                mutants, passed, drawn, faulty);
    EXPECT_GT(drawn, 0u) << "no mutant reached the driver: the test proves nothing";
}

} // namespace
} // namespace Orvel3D::RenderTest
