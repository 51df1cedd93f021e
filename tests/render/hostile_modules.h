// Shader modules shaped to make the SPIR-V validator work hard: a real module (the test shader) with one shape
// added `count` times over, still a module the validator accepts and the renderer's interface check passes. Shared
// by the render tests and the shader check's benchmark. This builds words; it checks nothing itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Orvel3D::RenderTest
{

enum class ModuleShape
{
    BlockChain,           // one function of `count` blocks, each branching to the next
    NestedSelections,     // `count` if-constructs, each inside the one before (twice as many blocks)
    NestedLoops,          // `count` loops, each inside the one before (three times as many blocks)
    SequentialSelections, // `count` if-constructs one after another (twice as many blocks)
    ManyFunctions,        // `count` functions of one block
    CallChain,            // `count` functions, each calling the next
    CallFan,              // `count` functions, each calling the next four
    ManyCalls,            // one function calling another `count` times
    ManyEntryPoints,      // `count` more vertex entry points, all at one empty function
    LongBlock,            // one block of `count` additions, each using the one before
    ManyNoLines,          // one block of `count` OpNoLine, the smallest instruction (one word)
    ManyConstants,        // `count` integer constants
    NestedStructs,        // `count` struct types, each holding the one before
    StructTree,           // `count` struct types, each holding the one before twice, and a variable of the last
    BlockTree,            // the same as a push constant block, laid out member by member
    TreeLoads,            // `count` loads of a struct tree of 2^6 leaves
    ManyDecorations,      // `count` private variables, each with a decoration
    BigSwitch,            // one switch of `count` cases, each its own block
    WidePhi,              // one switch of `count` cases whose merge block has one phi over all of them
    ManyPhis,             // one if-construct whose merge block has `count` phis
    FarUses,              // `count` blocks in a chain, then 4 x `count` x 64 uses of a value the first block made
    NestedChain,          // `count` / 4 if-constructs, each inside the one before, around a chain of `count` blocks
    DeepChain,            // 16 if-constructs, each inside the one before, around a chain of `count` blocks
    MergesFirst,          // `count` if-constructs, each inside the one before and laid out after the one before's
                          // merge block, around a chain of `count` blocks
    InlinedShader,        // a big shader inlined into one function: `count` pieces of ifs, some nested, and loops,
                          // of about 5 blocks and 1 KB each, using values made in the block or the one before and
                          // variables of the function's first block
    // Shapes the fragment stage runs (called before it returns), so that the driver builds them: each reads the
    // colour the stage wrote and writes its red component back unchanged where the red and blue are 0, as on the
    // render tests' green quad.
    FunctionArray, // a function-local float[`count`] initialised with OpConstantNull, written and read at indices
                   // the colour gives
    PrivateArray,  // the same as a private float[`count`]
    CallTree,      // `count` levels of functions, each calling the next twice, the last one working on the red
    LongFragment,  // `count` dependent floating-point operations on the red
    NullConstant,  // an unused float[`count`] OpConstantNull (the driver makes every constant it reads)
    CountedLoops,  // `count` loops one after another, each of 32 iterations of 4 x red = red * blue + red
    // Decoration groups (no function): the validator applies each of a group's decorations to each target.
    GroupDecorations,       // a group of `count` / 8 (at least 1) Location decorations, named `count` times by one
                            // OpGroupDecorate
    GroupMemberDecorations, // a group of `count` / 10 Location decorations, named on `count` struct members
};

// clang-format off
inline constexpr ModuleShape AllModuleShapes[] = {
    ModuleShape::BlockChain,
    ModuleShape::NestedSelections,
    ModuleShape::NestedLoops,
    ModuleShape::SequentialSelections,
    ModuleShape::ManyFunctions,
    ModuleShape::CallChain,
    ModuleShape::CallFan,
    ModuleShape::ManyCalls,
    ModuleShape::ManyEntryPoints,
    ModuleShape::LongBlock,
    ModuleShape::ManyNoLines,
    ModuleShape::ManyConstants,
    ModuleShape::NestedStructs,
    ModuleShape::StructTree,
    ModuleShape::BlockTree,
    ModuleShape::TreeLoads,
    ModuleShape::ManyDecorations,
    ModuleShape::BigSwitch,
    ModuleShape::WidePhi,
    ModuleShape::ManyPhis,
    ModuleShape::FarUses,
    ModuleShape::NestedChain,
    ModuleShape::DeepChain,
    ModuleShape::MergesFirst,
    ModuleShape::InlinedShader,
    ModuleShape::FunctionArray,
    ModuleShape::PrivateArray,
    ModuleShape::CallTree,
    ModuleShape::LongFragment,
    ModuleShape::NullConstant,
    ModuleShape::CountedLoops,
    ModuleShape::GroupDecorations,
    ModuleShape::GroupMemberDecorations,
};
// clang-format on

// The shape's name, for benchmark labels and test traces.
[[nodiscard]] const char* ModuleShapeName(ModuleShape shape);

// `base` (a module with the entry points "vertex" and "fragment", such as the render tests' shader) with `shape`
// of size `count` added `copies` times (a shape that makes a function makes `copies` functions): new types and
// constants before its first function, new decorations after its last annotation, new functions at its end, the
// id bound raised to cover them. An empty result when `base` is not such a module.
[[nodiscard]] std::vector<uint32_t> HostileModule(const std::vector<uint32_t>& base, ModuleShape shape, uint32_t count,
                                                  uint32_t copies = 1);

// One shape of a mixed module: `copies` times `shape` of size `count`.
struct ModulePart
{
    ModuleShape shape;
    uint32_t count;
    uint32_t copies = 1;
};

// `base` with every part of `parts` added, in order; empty as above.
[[nodiscard]] std::vector<uint32_t> HostileModule(const std::vector<uint32_t>& base,
                                                  const std::vector<ModulePart>& parts);

// `base` with an OpSourceExtension instruction holding `text` before its first name or decoration: a module that
// draws the same, with `text` in its code (a module new to a process that keeps results by the module's words).
[[nodiscard]] std::vector<uint32_t> WithSourceExtension(const std::vector<uint32_t>& base, const std::string& text);

// The words of the compiled module in the file at `path` (host byte order); empty when it cannot be read.
[[nodiscard]] std::vector<uint32_t> ReadModuleFile(const std::string& path);

// The largest n below `limit` for which `passes(n)` holds, found by doubling and then halving; `passes` holds for 0
// and, once false, stays false for larger n.
[[nodiscard]] uint32_t LargestPassing(const std::function<bool(uint32_t)>& passes, uint32_t limit = 1u << 28);

// The parts of a module that holds each of `shapes`, in order, each first as large as `passes` still lets through,
// then copied as often as it still lets through, each taking what the ones before it left (a shape none of whose
// sizes passes is left out).
[[nodiscard]] std::vector<ModulePart> LargestMix(const std::vector<uint32_t>& base,
                                                 const std::vector<ModuleShape>& shapes,
                                                 const std::function<bool(const std::vector<uint32_t>&)>& passes);

} // namespace Orvel3D::RenderTest
