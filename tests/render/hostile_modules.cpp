/*
 * Builds oversized but well-formed SPIR-V modules by splicing generated code into a working base
 * module, to find how large a shape the renderer still accepts. Builder scans the base once for
 * the ends of its entry points, its annotations and its global declarations, and for the fragment
 * entry's function and final OpReturn. Each shape function then appends words to Builder's
 * separate section buffers, taking new ids from fresh(). finish() interleaves those buffers with
 * the base in SPIR-V's section order and rewrites the id bound. HostileModule drives this for a
 * list of parts, while LargestPassing and LargestMix search for the largest counts that a caller's
 * check still passes.
 */
#include "hostile_modules.h"

#include "vulkan/vk_spirv.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace Orvel3D::RenderTest
{
namespace
{

using namespace Orvel3D::Spirv;

// SPIR-V numbers the renderer does not read modules by, as far as the shapes need them.
constexpr uint32_t OpSourceExtension = 4;
constexpr uint32_t OpName = 5;
constexpr uint32_t OpMemberName = 6;
constexpr uint32_t OpTypeFunction = 33;
constexpr uint32_t OpDecorationGroup = 73;
constexpr uint32_t OpConvertFToS = 110;
constexpr uint32_t OpFAdd = 129;
constexpr uint32_t OpFMul = 133;
constexpr uint32_t OpSLessThan = 177;
constexpr uint32_t OpCompositeConstruct = 80;
constexpr uint32_t OpIAdd = 128;
constexpr uint32_t OpNoLine = 317;
constexpr uint32_t OpReturn = 253;
constexpr uint32_t StoragePrivate = 6;
constexpr uint32_t StorageFunction = 7;
constexpr uint32_t DecorationRelaxedPrecision = 0;

// Packs one SPIR-V instruction. The word count, including this first word, goes in the high 16
// bits and the opcode in the low 16, so OpReturn with no operands is the single word 1 << 16 |
// 253.
void emit(std::vector<uint32_t>& out, uint32_t opcode, const std::vector<uint32_t>& operands)
{
    out.push_back(static_cast<uint32_t>(operands.size() + 1) << 16 | opcode);
    out.insert(out.end(), operands.begin(), operands.end());
}

// The base module cut where new pieces go, and the pieces added so far.
class Builder
{
public:
    // The 5 header words come first, word 3 being the id bound, so instructions start at index 5.
    // The walk stops early and leaves the builder unusable on a zero word count, which would never
    // advance, or on a count that runs past the end.
    explicit Builder(const std::vector<uint32_t>& base) : words(base)
    {
        if (words.size() < 5)
            return;
        bound = words[3];
        for (size_t at = 5; at < words.size();)
        {
            const uint32_t count = words[at] >> 16;
            const uint32_t opcode = words[at] & 0xFFFFu;
            if (count == 0 || count > words.size() - at)
                return;
            // firstFunction marks the end of the global declarations; new types and constants must
            // go before it.
            if (opcode == OpFunction && firstFunction == 0)
                firstFunction = at;
            // annotationsEnd ends up after the last decoration; when the base has no decoration,
            // the end of the first OpName is used instead.
            if (opcode >= OpDecorate && opcode <= OpMemberDecorate)
                annotationsEnd = at + count;
            if (opcode == OpName && annotationsEnd == 0)
                annotationsEnd = at + count;
            if (opcode == OpEntryPoint)
                entryPointsEnd = at + count;
            // The last fragment entry point found wins. Its word 2 is the id of the function it
            // runs.
            if (opcode == OpEntryPoint && count >= 3 && words[at + 1] == ExecutionModelFragment)
                fragmentEntry = at;
            // Each OpFunction updates inFragment by comparing its result id with that function id,
            // so the OpReturn noted below is the last one inside the fragment's own function.
            if (opcode == OpFunction && count >= 3)
                inFragment = fragmentEntry != 0 && words[at + 2] == words[fragmentEntry + 2];
            if (opcode == 253 /* OpReturn */ && inFragment)
                fragmentReturn = at;
            at += count;
        }
        // finish copies the base in slices cut at these three offsets, which only works when they
        // exist and come in this order.
        ok = firstFunction != 0 && annotationsEnd != 0 && entryPointsEnd != 0 && entryPointsEnd <= annotationsEnd &&
             annotationsEnd <= firstFunction;
    }

    bool usable() const { return ok; }

    // The fragment stage's colour output (a vec4 Output variable it names) and a pointer to one of its components;
    // 0s when the base has none.
    std::pair<uint32_t, uint32_t> colourOutput()
    {
        // After the execution model, the function id and the packed name come the interface ids.
        // Each one is matched against the global OpVariables for a variable whose pointer type is
        // Output vec4. The result pairs that variable with the Output float pointer type, which
        // access chains to its components need.
        if (fragmentEntry == 0)
            return {0, 0};
        // The vec4 type and its Output pointer reuse the base's declarations when they exist. A
        // freshly made id would match no base variable, so in that case the search returns {0, 0},
        // though the new types stay declared.
        const uint32_t vec4 = type(23 /* OpTypeVector */, {floatType(), 4});
        const uint32_t outputVec4 = type(OpTypePointer, {StorageOutput, vec4});
        // For example, the name "main" fills one word and its terminator a second, all-zero word.
        // The loop stops on that zero word, and the increment below steps past it to the first
        // interface id.
        size_t operand = fragmentEntry + 3;
        while (operand < fragmentEntry + (words[fragmentEntry] >> 16) && (words[operand] >> 24) != 0)
            ++operand; // the name's last word ends in a zero byte
        // Each interface id is looked for only among the base's global instructions, from index 5
        // up to firstFunction.
        for (++operand; operand < fragmentEntry + (words[fragmentEntry] >> 16); ++operand)
            for (size_t at = 5; at < firstFunction; at += words[at] >> 16)
                if ((words[at] & 0xFFFFu) == OpVariable && words[at + 2] == words[operand] &&
                    words[at + 1] == outputVec4)
                    return {words[operand], type(OpTypePointer, {StorageOutput, floatType()})};
        return {0, 0};
    }

    // Makes the fragment stage call `function` (of no parameters, returning nothing) before it returns.
    void callFromFragment(uint32_t function)
    {
        // With no OpReturn in the fragment function there is nowhere to put the call, so the call
        // is dropped. finish places the collected calls just before that OpReturn.
        if (fragmentReturn == 0)
            return;
        emit(fragmentCalls, OpFunctionCall, {voidType(), fresh(), function});
    }

    // The bound exceeds every id in the base, so taking ids from it and raising it keeps each new
    // id unique. finish writes the final value back into the header.
    uint32_t fresh() { return bound++; }

    // The id of the type `opcode` with `operands` (less its result id): the base's own when it declares one, as
    // SPIR-V allows one declaration of each non-aggregate type.
    uint32_t type(uint32_t opcode, const std::vector<uint32_t>& operands)
    {
        // An instruction matches when it has the same opcode, a word count of the operands plus
        // two (the first word and the result id), and the same operands after its result id. Both
        // the base's globals and the declarations added so far are searched, so repeated requests
        // share one id. For example, floatType() asks for OpTypeFloat {32} and gets the base's
        // float when the base has one.
        const std::vector<uint32_t>* sections[] = {&words, &declarations};
        for (const std::vector<uint32_t>* section : sections)
        {
            const size_t first = section == &words ? 5 : 0;
            const size_t last = section == &words ? firstFunction : section->size();
            for (size_t at = first; at < last; at += (*section)[at] >> 16)
            {
                const uint32_t count = (*section)[at] >> 16;
                if (((*section)[at] & 0xFFFFu) == opcode && count == operands.size() + 2 &&
                    std::equal(operands.begin(), operands.end(), section->begin() + static_cast<long>(at + 2)))
                    return (*section)[at + 1];
            }
        }
        const uint32_t id = fresh();
        std::vector<uint32_t> all{id};
        all.insert(all.end(), operands.begin(), operands.end());
        emit(declarations, opcode, all);
        return id;
    }

    uint32_t voidType() { return type(OpTypeVoid, {}); }
    uint32_t boolType() { return type(OpTypeBool, {}); }
    uint32_t intType() { return type(OpTypeInt, {32, 1}); }
    uint32_t floatType() { return type(OpTypeFloat, {32}); }
    // OpTypeFunction here lists only the return type, so this is the type of a function that takes
    // no parameters and returns void.
    uint32_t functionType() { return type(OpTypeFunction, {voidType()}); }

    // Each call declares a new signed 32-bit OpConstant, even for a value already declared;
    // ManyConstants relies on this to make `count` of them.
    uint32_t constant(uint32_t value)
    {
        const uint32_t id = fresh();
        emit(declarations, OpConstant, {intType(), id, value});
        return id;
    }

    // The true constant is made once per builder and shared by every shape, however many copies
    // are added.
    uint32_t trueConstant()
    {
        if (truth == 0)
        {
            truth = fresh();
            emit(declarations, OpConstantTrue, {boolType(), truth});
        }
        return truth;
    }

    // A vertex entry point named "v<number>" at `function`, with no interface.
    void addVertexEntryPoint(uint32_t function, uint32_t number)
    {
        // Entry point names are null-terminated strings packed four bytes to a word, low byte
        // first. The loop covers the name plus its terminator, so "v12" fits in one word, while
        // "v123" takes two, the second all zero.
        const std::string name = "v" + std::to_string(number);
        std::vector<uint32_t> operands{0 /* Vertex */, function};
        for (size_t i = 0; i < name.size() + 1; i += 4)
        {
            uint32_t word = 0;
            for (size_t byte = 0; byte < 4 && i + byte < name.size(); ++byte)
                word |= uint32_t{static_cast<uint8_t>(name[i + byte])} << (8 * byte);
            operands.push_back(word);
        }
        emit(entries, OpEntryPoint, operands);
    }

    // The three helpers send their words to different buffers: declare to the global declarations,
    // annotate to the decorations, and code to the new functions that go after the base's.
    void declare(uint32_t opcode, const std::vector<uint32_t>& operands) { emit(declarations, opcode, operands); }
    void annotate(uint32_t opcode, const std::vector<uint32_t>& operands) { emit(annotations, opcode, operands); }
    void code(uint32_t opcode, const std::vector<uint32_t>& operands) { emit(functions, opcode, operands); }

    // A function control of 0 sets no control bits, and every generated function has this void()
    // type.
    void beginFunction(uint32_t id) { code(OpFunction, {voidType(), id, 0, functionType()}); }
    void endFunction() { code(OpFunctionEnd, {}); }
    void label(uint32_t id) { code(OpLabel, {id}); }

    // The output order is: the base up to its last entry point, the new entry points, the base's
    // debug and decoration words, the new annotations, the base's remaining globals, the new
    // declarations, the base's functions with the fragment calls spliced in before the fragment's
    // OpReturn, and last the new functions. New declarations follow all of the base's globals, so
    // they may refer to base ids.
    std::vector<uint32_t> finish() const
    {
        std::vector<uint32_t> out(words.begin(), words.begin() + static_cast<long>(entryPointsEnd));
        out.insert(out.end(), entries.begin(), entries.end());
        out.insert(out.end(), words.begin() + static_cast<long>(entryPointsEnd),
                   words.begin() + static_cast<long>(annotationsEnd));
        out.insert(out.end(), annotations.begin(), annotations.end());
        out.insert(out.end(), words.begin() + static_cast<long>(annotationsEnd),
                   words.begin() + static_cast<long>(firstFunction));
        out.insert(out.end(), declarations.begin(), declarations.end());
        // With no calls, the whole base function section is copied in one piece, and
        // fragmentReturn, which may be 0, goes unused.
        const size_t callsAt = fragmentCalls.empty() ? words.size() : fragmentReturn;
        out.insert(out.end(), words.begin() + static_cast<long>(firstFunction),
                   words.begin() + static_cast<long>(callsAt));
        out.insert(out.end(), fragmentCalls.begin(), fragmentCalls.end());
        out.insert(out.end(), words.begin() + static_cast<long>(callsAt), words.end());
        out.insert(out.end(), functions.begin(), functions.end());
        // Word 3 of the header is the id bound, now one above the last id handed out.
        out[3] = bound;
        return out;
    }

private:
    // A reference to the caller's base, which must outlive the Builder; HostileModule keeps the
    // base alive for the whole build.
    const std::vector<uint32_t>& words;
    size_t firstFunction = 0;
    size_t annotationsEnd = 0;
    size_t entryPointsEnd = 0;
    size_t fragmentEntry = 0;  // its OpEntryPoint
    size_t fragmentReturn = 0; // the OpReturn of its function
    // True while the constructor's walk is inside the fragment entry's function.
    bool inFragment = false;
    bool ok = false;
    // The next free id, starting at the base's bound.
    uint32_t bound = 0;
    // Zero until trueConstant first runs.
    uint32_t truth = 0;
    // Instruction words waiting for finish, one buffer for each module section they belong in.
    std::vector<uint32_t> entries;
    std::vector<uint32_t> annotations;
    std::vector<uint32_t> declarations;
    std::vector<uint32_t> functions;
    std::vector<uint32_t> fragmentCalls;
};

// Reserves ids in a batch, so branches can name blocks whose labels are emitted later.
std::vector<uint32_t> freshIds(Builder& module, uint32_t count)
{
    std::vector<uint32_t> ids(count);
    for (uint32_t& id : ids)
        id = module.fresh();
    return ids;
}

// Makes `count` blocks in a straight line, each branching to the next and the last one returning.
// A count of 0 still makes one block, since a function needs at least one.
void blockChain(Builder& module, uint32_t count)
{
    const std::vector<uint32_t> blocks = freshIds(module, std::max(count, 1u));
    module.beginFunction(module.fresh());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        module.label(blocks[i]);
        if (i + 1 < blocks.size())
            module.code(OpBranch, {blocks[i + 1]});
        else
            module.code(OpReturn, {});
    }
    module.endFunction();
}

// if (true) { if (true) { ... } }: each header's merge block follows its inner construct's merge block; the
// innermost construct holds a chain of `chain` blocks.
void nestedSelections(Builder& module, uint32_t count, uint32_t chain)
{
    // Example for count 2: h0 branches to h1 or m0, h1 to h2 or m1, h2 to m1, m1 to m0, and m0
    // returns, so the merge blocks are laid out innermost first. With count 0 there are no merges
    // and the single header block returns.
    const uint32_t truth = module.trueConstant();
    const std::vector<uint32_t> headers = freshIds(module, count + 1);
    const std::vector<uint32_t> merges = freshIds(module, count);
    module.beginFunction(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
    {
        module.label(headers[i]);
        module.code(OpSelectionMerge, {merges[i], 0});
        module.code(OpBranchConditional, {truth, headers[i + 1], merges[i]});
    }
    module.label(headers[count]);
    for (uint32_t i = 0; i < chain; ++i)
    {
        const uint32_t next = module.fresh();
        module.code(OpBranch, {next});
        module.label(next);
    }
    // For count 0 no merge block exists, so the innermost block returns instead of branching.
    module.code(count == 0 ? OpReturn : OpBranch, count == 0 ? std::vector<uint32_t>{} : std::vector{merges.back()});
    for (uint32_t i = count; i-- > 0;)
    {
        module.label(merges[i]);
        module.code(i == 0 ? OpReturn : OpBranch, i == 0 ? std::vector<uint32_t>{} : std::vector{merges[i - 1]});
    }
    module.endFunction();
}

// The same nesting with each merge block laid out right after its header, before the blocks of its construct
// (blocks need only come after the blocks that dominate them): if (true) { if (true) { ... } } with the merge
// blocks first, the innermost construct holding a chain of `count` blocks.
void mergesFirst(Builder& module, uint32_t count)
{
    // Example for count 2: the layout is h0, m0, h1, m1, h2 and then the chain, with m1 branching
    // back up to m0, which returns. Every merge block therefore comes before the blocks of the
    // construct it closes.
    const uint32_t truth = module.trueConstant();
    const std::vector<uint32_t> headers = freshIds(module, count + 1);
    const std::vector<uint32_t> merges = freshIds(module, count);
    module.beginFunction(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
    {
        module.label(headers[i]);
        module.code(OpSelectionMerge, {merges[i], 0});
        module.code(OpBranchConditional, {truth, headers[i + 1], merges[i]});
        module.label(merges[i]);
        module.code(i == 0 ? OpReturn : OpBranch, i == 0 ? std::vector<uint32_t>{} : std::vector{merges[i - 1]});
    }
    module.label(headers[count]);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t next = module.fresh();
        module.code(OpBranch, {next});
        module.label(next);
    }
    module.code(count == 0 ? OpReturn : OpBranch, count == 0 ? std::vector<uint32_t>{} : std::vector{merges.back()});
    module.endFunction();
}

// while (true) { while (true) { ... } }: an inner loop's merge block goes on to its outer loop's continue block.
void nestedLoops(Builder& module, uint32_t count)
{
    // count is raised to at least 1. The function's first block only branches into the outer loop,
    // because a function's entry block may not be a branch target, and a loop header is one
    // through its back edge.
    const uint32_t truth = module.trueConstant();
    count = std::max(count, 1u);
    const std::vector<uint32_t> headers = freshIds(module, count);
    const std::vector<uint32_t> continues = freshIds(module, count);
    const std::vector<uint32_t> merges = freshIds(module, count);
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    module.code(OpBranch, {headers[0]});
    for (uint32_t i = 0; i < count; ++i)
    {
        module.label(headers[i]);
        module.code(OpLoopMerge, {merges[i], continues[i], 0});
        // The innermost header has no inner loop to enter, so it goes to its own continue block.
        module.code(OpBranchConditional, {truth, i + 1 < count ? headers[i + 1] : continues[i], merges[i]});
    }
    // Laid out innermost first: each continue block branches back to its header, and each merge
    // block continues to the enclosing loop's continue block, the outermost merge returning. For
    // count 2 the layout is h0, h1, c1, m1, c0, m0.
    for (uint32_t i = count; i-- > 0;)
    {
        module.label(continues[i]);
        module.code(OpBranch, {headers[i]});
        module.label(merges[i]);
        if (i == 0)
            module.code(OpReturn, {});
        else
            module.code(OpBranch, {continues[i - 1]});
    }
    module.endFunction();
}

// Makes `count` if-constructs one after another. Each header's merge block is the next header,
// reached either directly or through its then block. The final header returns, and count 0 gives a
// single returning block.
void sequentialSelections(Builder& module, uint32_t count)
{
    const uint32_t truth = module.trueConstant();
    const std::vector<uint32_t> headers = freshIds(module, count + 1);
    module.beginFunction(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t then = module.fresh();
        module.label(headers[i]);
        module.code(OpSelectionMerge, {headers[i + 1], 0});
        module.code(OpBranchConditional, {truth, then, headers[i + 1]});
        module.label(then);
        module.code(OpBranch, {headers[i + 1]});
    }
    module.label(headers[count]);
    module.code(OpReturn, {});
    module.endFunction();
}

// Makes `count` empty void functions. With `calling`, function i calls function i + 1, a call
// chain `count` deep whose calls go forward to functions defined later.
void functions(Builder& module, uint32_t count, bool calling)
{
    const std::vector<uint32_t> ids = freshIds(module, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        module.beginFunction(ids[i]);
        module.label(module.fresh());
        if (calling && i + 1 < count)
            module.code(OpFunctionCall, {module.voidType(), module.fresh(), ids[i + 1]});
        module.code(OpReturn, {});
        module.endFunction();
    }
}

// Each function calls up to the next four. The calls stay under 4 x `count`, while the number of
// distinct call paths from the first function grows exponentially with `count`.
void callFan(Builder& module, uint32_t count)
{
    const std::vector<uint32_t> ids = freshIds(module, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        module.beginFunction(ids[i]);
        module.label(module.fresh());
        for (uint32_t callee = i + 1; callee < count && callee <= i + 4; ++callee)
            module.code(OpFunctionCall, {module.voidType(), module.fresh(), ids[callee]});
        module.code(OpReturn, {});
        module.endFunction();
    }
}

// Structs each holding the one before twice: a tree of 2^`count` leaves in `count` declarations. As a block, each
// member is laid out at its offset and the last struct is a push constant block.
// The last struct and the variable, by their ids.
std::pair<uint32_t, uint32_t> structTree(Builder& module, uint32_t count, bool block)
{
    // The leaf is struct { float }, 4 bytes. Each level doubles the size and puts member 1 at the
    // inner struct's size, giving offsets 4, 8, 16 and so on. Without `block`, the tree is only a
    // Private variable with no decorations.
    uint32_t inner = module.fresh();
    module.declare(OpTypeStruct, {inner, module.floatType()});
    if (block)
        module.annotate(OpMemberDecorate, {inner, 0, DecorationOffset, 0});
    uint64_t size = 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t outer = module.fresh();
        module.declare(OpTypeStruct, {outer, inner, inner});
        if (block)
        {
            module.annotate(OpMemberDecorate, {outer, 0, DecorationOffset, 0});
            module.annotate(OpMemberDecorate, {outer, 1, DecorationOffset, static_cast<uint32_t>(size)});
        }
        size *= 2;
        inner = outer;
    }
    // A push constant block needs the Block decoration on its struct type; the private form needs
    // none.
    const uint32_t storage = block ? StoragePushConstant : StoragePrivate;
    if (block)
        module.annotate(OpDecorate, {inner, DecorationBlock});
    const uint32_t pointer = module.type(OpTypePointer, {storage, inner});
    const uint32_t variable = module.fresh();
    module.declare(OpVariable, {pointer, variable, storage});
    return {inner, variable};
}

// `count` loads of a struct tree of 2^6 leaves: the validator walks the loaded type's members at each.
void treeLoads(Builder& module, uint32_t count)
{
    // The tree is fixed at 6 levels, so only the number of loads grows with `count`.
    const auto [tree, variable] = structTree(module, 6, false);
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
        module.code(OpLoad, {tree, module.fresh(), variable});
    module.code(OpReturn, {});
    module.endFunction();
}

// One function calling another, empty one `count` times.
void manyCalls(Builder& module, uint32_t count)
{
    // All `count` calls share one callee, so the call count grows without the number of functions
    // growing.
    const uint32_t callee = module.fresh();
    module.beginFunction(callee);
    module.label(module.fresh());
    module.code(OpReturn, {});
    module.endFunction();
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
        module.code(OpFunctionCall, {module.voidType(), module.fresh(), callee});
    module.code(OpReturn, {});
    module.endFunction();
}

// Every entry point runs the same empty function but gets its own name, v0 to v(count - 1), so no
// name repeats.
void manyEntryPoints(Builder& module, uint32_t count)
{
    const uint32_t function = module.fresh();
    module.beginFunction(function);
    module.label(module.fresh());
    module.code(OpReturn, {});
    module.endFunction();
    for (uint32_t i = 0; i < count; ++i)
        module.addVertexEntryPoint(function, i);
}

// Each OpIAdd uses the previous sum, starting from the constant 1, so the `count` additions form
// one dependent chain in a single block.
void longBlock(Builder& module, uint32_t count)
{
    const uint32_t type = module.intType();
    const uint32_t one = module.constant(1);
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    uint32_t last = one;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t sum = module.fresh();
        module.code(OpIAdd, {type, sum, last, one});
        last = sum;
    }
    module.code(OpReturn, {});
    module.endFunction();
}

// A value made in the first block and used at the end of a chain of `count` blocks, 64 times in each of 4 x `count`
// instructions: the validator checks that every use is dominated by its definition, walking up the dominator tree from
// the use.
void farUses(Builder& module, uint32_t count)
{
    // Example for count 10: ten more blocks follow the first, then 40 constructs in the last block
    // each name `value` 64 times. That is 2560 uses in all, each defined ten blocks up the
    // dominator tree.
    const uint32_t type = module.intType();
    const uint32_t one = module.constant(1);
    const uint32_t wide = module.fresh();
    std::vector<uint32_t> members{wide};
    members.insert(members.end(), 64, type);
    // The struct of 64 ints gives OpCompositeConstruct a result type that takes 64 operands.
    module.declare(OpTypeStruct, members);
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    const uint32_t value = module.fresh();
    module.code(OpIAdd, {type, value, one, one});
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t next = module.fresh();
        module.code(OpBranch, {next});
        module.label(next);
    }
    for (uint32_t i = 0; i < 4 * count; ++i)
    {
        std::vector<uint32_t> operands{wide, module.fresh()};
        operands.insert(operands.end(), 64, value);
        module.code(OpCompositeConstruct, operands);
    }
    module.code(OpReturn, {});
    module.endFunction();
}

// What a compiler makes of a big shader with every call inlined: one function of `count` pieces, each an
// if-construct (every other one holding another) and every fourth followed by a loop, their blocks doing integer
// arithmetic on values made in the same block or the one before and on 8 variables of the first block.
void inlinedShader(Builder& module, uint32_t count)
{
    // Function-storage variables must open the function's first block. They are therefore declared
    // before anything else, and that block then branches to the first piece.
    constexpr uint32_t Variables = 8;
    constexpr uint32_t Work = 10; // additions in each block that works
    const uint32_t truth = module.trueConstant();
    const uint32_t type = module.intType();
    const uint32_t one = module.constant(1);
    const uint32_t pointer = module.type(OpTypePointer, {7 /* Function */, type});
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    std::vector<uint32_t> variables(Variables);
    for (uint32_t& variable : variables)
    {
        variable = module.fresh();
        module.code(OpVariable, {pointer, variable, 7});
    }
    // Adds 10 times onto `from`. Each addition uses the previous sum and, when i % 3 is 0 (i = 0,
    // 3, 6, 9), `from` again, otherwise the constant 1. The lambda returns the last sum.
    const auto work = [&](uint32_t from) {
        uint32_t last = from;
        for (uint32_t i = 0; i < Work; ++i)
        {
            const uint32_t sum = module.fresh();
            module.code(OpIAdd, {type, sum, last, i % 3 == 0 ? from : one});
            last = sum;
        }
        return last;
    };
    uint32_t next = module.fresh();
    module.code(OpBranch, {next});
    for (uint32_t piece = 0; piece < count; ++piece)
    {
        // Pieces cycle through the 8 variables, so piece 9 loads the same variable as piece 1.
        const uint32_t variable = variables[piece % Variables];
        const uint32_t then = module.fresh();
        const uint32_t merge = module.fresh();
        module.label(next);
        const uint32_t loaded = module.fresh();
        module.code(OpLoad, {type, loaded, variable});
        const uint32_t made = work(loaded);
        module.code(OpSelectionMerge, {merge, 0});
        module.code(OpBranchConditional, {truth, then, merge});
        module.label(then);
        uint32_t result = work(made);
        uint32_t from = then;
        // Odd pieces nest a second if-construct in the then side, storing into the next variable.
        // The then side's last block becomes innerMerge.
        if (piece % 2 == 1)
        {
            const uint32_t inner = module.fresh();
            const uint32_t innerMerge = module.fresh();
            module.code(OpSelectionMerge, {innerMerge, 0});
            module.code(OpBranchConditional, {truth, inner, innerMerge});
            module.label(inner);
            const uint32_t deeper = work(result);
            module.code(OpStore, {variables[(piece + 1) % Variables], deeper});
            module.code(OpBranch, {innerMerge});
            module.label(innerMerge);
            from = innerMerge;
        }
        module.code(OpStore, {variable, result});
        module.code(OpBranch, {merge});
        module.label(merge);
        const uint32_t joined = module.fresh();
        // The phi names the header block for the false edge and `from`, the block that actually
        // branches to the merge, for the true edge. On odd pieces `then` is not a predecessor of
        // the merge, which is why `from` is tracked.
        module.code(OpPhi, {type, joined, made, next, result, from});
        next = module.fresh();
        // Pieces 3, 7, 11 and so on also run a loop whose merge block is the next piece's first
        // block, so the label emitted for `next` serves both paths.
        if (piece % 4 == 3)
        {
            const uint32_t header = module.fresh();
            const uint32_t body = module.fresh();
            const uint32_t latch = module.fresh();
            module.code(OpBranch, {header});
            module.label(header);
            module.code(OpLoopMerge, {next, latch, 0});
            module.code(OpBranchConditional, {truth, body, next});
            module.label(body);
            module.code(OpStore, {variable, work(joined)});
            module.code(OpBranch, {latch});
            module.label(latch);
            module.code(OpBranch, {header});
        }
        else
        {
            module.code(OpStore, {variable, work(joined)});
            module.code(OpBranch, {next});
        }
    }
    // `next` was reserved by the last piece and still needs its block, which returns.
    module.label(next);
    module.code(OpReturn, {});
    module.endFunction();
}

// The red and blue components of the fragment stage's colour, loaded in the current block, and the pointer to its
// red component.
struct Colour
{
    // red and blue are the results of loads; redPointer is where the new red value is stored.
    uint32_t red = 0;
    uint32_t blue = 0;
    uint32_t redPointer = 0;
};

Colour loadColour(Builder& module)
{
    // Must be called with a block open, since it emits access chains and loads. Indices 0 and 2
    // pick the vec4's first and third components, red and blue.
    const auto [output, component] = module.colourOutput();
    Colour colour;
    colour.redPointer = module.fresh();
    module.code(OpAccessChain, {component, colour.redPointer, output, module.constant(0)});
    colour.red = module.fresh();
    module.code(OpLoad, {module.floatType(), colour.red, colour.redPointer});
    const uint32_t bluePointer = module.fresh();
    module.code(OpAccessChain, {component, bluePointer, output, module.constant(2)});
    colour.blue = module.fresh();
    module.code(OpLoad, {module.floatType(), colour.blue, bluePointer});
    return colour;
}

// a[int(blue)] = blue; a[int(red)] = red; red = a[int(blue)], on a float[`count`] of the function or, with
// `isPrivate`, a private one, initialised with OpConstantNull: the value read is either one written, as the driver
// cannot tell which. Called from the fragment stage.
void colourArray(Builder& module, uint32_t count, bool isPrivate)
{
    // The array length is at least 1. Blue is converted into `from` and red into `to`; the first
    // and last access chains both index by `from`, the middle one by `to`.
    const uint32_t floatType = module.floatType();
    const uint32_t array = module.fresh();
    module.declare(OpTypeArray, {array, floatType, module.constant(std::max(count, 1u))});
    const uint32_t storage = isPrivate ? StoragePrivate : StorageFunction;
    const uint32_t arrayPointer = module.type(OpTypePointer, {storage, array});
    const uint32_t elementPointer = module.type(OpTypePointer, {storage, floatType});
    const uint32_t variable = module.fresh();
    const uint32_t null = module.fresh();
    module.declare(OpConstantNull, {array, null});
    // A private array is a global that carries its null initializer. The function-storage array is
    // declared below as the first instruction of the function's first block, where such variables
    // must go.
    if (isPrivate)
        module.declare(OpVariable, {arrayPointer, variable, StoragePrivate, null});
    const uint32_t function = module.fresh();
    module.beginFunction(function);
    module.label(module.fresh());
    if (!isPrivate)
        module.code(OpVariable, {arrayPointer, variable, StorageFunction, null});
    const Colour colour = loadColour(module);
    const uint32_t to = module.fresh();
    module.code(OpConvertFToS, {module.intType(), to, colour.red});
    const uint32_t from = module.fresh();
    module.code(OpConvertFToS, {module.intType(), from, colour.blue});
    const uint32_t first = module.fresh();
    module.code(OpAccessChain, {elementPointer, first, variable, from});
    module.code(OpStore, {first, colour.blue});
    const uint32_t written = module.fresh();
    module.code(OpAccessChain, {elementPointer, written, variable, to});
    module.code(OpStore, {written, colour.red});
    const uint32_t read = module.fresh();
    module.code(OpAccessChain, {elementPointer, read, variable, from});
    const uint32_t value = module.fresh();
    module.code(OpLoad, {floatType, value, read});
    module.code(OpStore, {colour.redPointer, value});
    module.code(OpReturn, {});
    module.endFunction();
    module.callFromFragment(function);
}

// `count` times red = red * blue + red, in one block of the fragment stage, or, with `levels`, in each of the
// 2^`levels` calls of a call tree.
void colourWork(Builder& module, uint32_t count, uint32_t levels)
{
    // Example with levels 2: ids[0] calls ids[1] twice, and each of those calls ids[2] twice, so
    // the leaf runs 4 times. With levels 0, ids[0] is the leaf itself. CallTree passes a count of
    // 1 with the depth as levels, and LongFragment does the reverse.
    const std::vector<uint32_t> ids = freshIds(module, levels + 1);
    for (uint32_t level = 0; level < levels; ++level)
    {
        module.beginFunction(ids[level]);
        module.label(module.fresh());
        for (int call = 0; call < 2; ++call)
            module.code(OpFunctionCall, {module.voidType(), module.fresh(), ids[level + 1]});
        module.code(OpReturn, {});
        module.endFunction();
    }
    module.beginFunction(ids[levels]);
    module.label(module.fresh());
    const Colour colour = loadColour(module);
    uint32_t red = colour.red;
    // Each step feeds the previous sum forward, so the `count` multiply-adds form one dependent
    // chain whose result is stored into red.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t product = module.fresh();
        module.code(OpFMul, {module.floatType(), product, red, colour.blue});
        const uint32_t sum = module.fresh();
        module.code(OpFAdd, {module.floatType(), sum, product, red});
        red = sum;
    }
    module.code(OpStore, {colour.redPointer, red});
    module.code(OpReturn, {});
    module.endFunction();
    module.callFromFragment(ids[0]);
}

// `count` loops one after another in a function the fragment stage calls, each counting 0 to 32 (a trip count the
// driver can tell, so it may unroll them), doing 4 x red = red * blue + red in each iteration.
void countedLoops(Builder& module, uint32_t count)
{
    // Each loop is a header, body, latch and merge. The header's phis take their first value from
    // `before`, the block the loop is entered from, and their second from the latch.
    const uint32_t intType = module.intType();
    const uint32_t floatType = module.floatType();
    const uint32_t zero = module.constant(0);
    const uint32_t one = module.constant(1);
    const uint32_t trips = module.constant(32);
    const uint32_t function = module.fresh();
    module.beginFunction(function);
    uint32_t before = module.fresh();
    module.label(before);
    const Colour colour = loadColour(module);
    uint32_t red = colour.red;
    for (uint32_t loop = 0; loop < count; ++loop)
    {
        const std::vector<uint32_t> blocks = freshIds(module, 4); // header, body, latch, merge
        const uint32_t counter = module.fresh();
        const uint32_t next = module.fresh();
        const uint32_t value = module.fresh();
        module.code(OpBranch, {blocks[0]});
        module.label(blocks[0]);
        const uint32_t worked = module.fresh();
        // The counter runs from 0 to 31 in the body, and the latch adds 1. With the bound of 32
        // the body runs 32 times, 128 multiply-adds per loop.
        module.code(OpPhi, {intType, counter, zero, before, next, blocks[2]});
        module.code(OpPhi, {floatType, value, red, before, worked, blocks[2]});
        const uint32_t going = module.fresh();
        module.code(OpSLessThan, {module.boolType(), going, counter, trips});
        module.code(OpLoopMerge, {blocks[3], blocks[2], 0});
        module.code(OpBranchConditional, {going, blocks[1], blocks[3]});
        module.label(blocks[1]);
        uint32_t last = value;
        for (int i = 0; i < 4; ++i)
        {
            const uint32_t product = module.fresh();
            module.code(OpFMul, {floatType, product, last, colour.blue});
            // `worked` was reserved before the body so the header's phi could name it; the fourth
            // sum takes that id.
            const uint32_t sum = i == 3 ? worked : module.fresh();
            module.code(OpFAdd, {floatType, sum, product, last});
            last = sum;
        }
        module.code(OpBranch, {blocks[2]});
        module.label(blocks[2]);
        module.code(OpIAdd, {intType, next, counter, one});
        module.code(OpBranch, {blocks[0]});
        module.label(blocks[3]);
        // After a loop, its merge block carries on the work. Red becomes the header's phi, the
        // value on exit, and the merge block becomes the block the next loop is entered from.
        red = value;
        before = blocks[3];
    }
    module.code(OpStore, {colour.redPointer, red});
    module.code(OpReturn, {});
    module.endFunction();
    module.callFromFragment(function);
}

// A decoration group of `decorations` Location decorations (locations 0, 1, ...) applied by one OpGroupDecorate
// naming one private variable `targets` times, or by one OpGroupMemberDecorate naming member 0 of a struct
// `targets` times.
void decorationGroup(Builder& module, uint32_t decorations, uint32_t targets, bool members)
{
    // The group's own Location decorations are emitted before OpDecorationGroup, as a decoration
    // group requires, and the group is applied by a single instruction. Example: GroupDecorations
    // with count 80 gives 10 locations applied to 80 targets, all of them the same variable.
    const uint32_t group = module.fresh();
    for (uint32_t i = 0; i < decorations; ++i)
        module.annotate(OpDecorate, {group, DecorationLocation, i});
    module.annotate(OpDecorationGroup, {group});
    std::vector<uint32_t> operands{group};
    if (members)
    {
        const uint32_t structType = module.fresh();
        module.declare(OpTypeStruct, {structType, module.floatType()});
        for (uint32_t i = 0; i < targets; ++i)
            operands.insert(operands.end(), {structType, 0});
        module.annotate(OpGroupMemberDecorate, operands);
        return;
    }
    const uint32_t pointer = module.type(OpTypePointer, {StoragePrivate, module.floatType()});
    const uint32_t variable = module.fresh();
    module.declare(OpVariable, {pointer, variable, StoragePrivate});
    operands.insert(operands.end(), targets, variable);
    module.annotate(OpGroupDecorate, operands);
}

// Emits `count` OpNoLine instructions in one block, debug instructions that do no work.
void manyNoLines(Builder& module, uint32_t count)
{
    module.beginFunction(module.fresh());
    module.label(module.fresh());
    for (uint32_t i = 0; i < count; ++i)
        module.code(OpNoLine, {});
    module.code(OpReturn, {});
    module.endFunction();
}

// Builds a chain of `count` structs, each holding the previous one as its only member and starting
// from float, so depth grows without width.
void nestedStructs(Builder& module, uint32_t count)
{
    uint32_t inner = module.floatType();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t outer = module.fresh();
        module.declare(OpTypeStruct, {outer, inner});
        inner = outer;
    }
}

// All the variables share one pointer type, found or declared once. Each variable gets its own
// RelaxedPrecision decoration, `count` annotations in all.
void manyDecorations(Builder& module, uint32_t count)
{
    const uint32_t pointer = module.type(OpTypePointer, {StoragePrivate, module.floatType()});
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t variable = module.fresh();
        module.declare(OpVariable, {pointer, variable, StoragePrivate});
        module.annotate(OpDecorate, {variable, DecorationRelaxedPrecision});
    }
}

// switch (0) { case 0: ... case count-1: }, each case branching to the merge block; with `phi`, the merge block
// takes one value from every case.
void bigSwitch(Builder& module, uint32_t count, bool phi)
{
    // OpSwitch takes the selector, the default label (here the merge block), and then one literal
    // and label per case. With count 0 only the default remains.
    const uint32_t type = module.intType();
    const uint32_t selector = module.constant(0);
    const std::vector<uint32_t> cases = freshIds(module, count);
    const uint32_t merge = module.fresh();
    module.beginFunction(module.fresh());
    const uint32_t header = module.fresh();
    module.label(header);
    module.code(OpSelectionMerge, {merge, 0});
    std::vector<uint32_t> operands{selector, merge};
    for (uint32_t i = 0; i < count; ++i)
        operands.insert(operands.end(), {i, cases[i]});
    module.code(OpSwitch, operands);
    for (uint32_t id : cases)
    {
        module.label(id);
        module.code(OpBranch, {merge});
    }
    module.label(merge);
    if (phi)
    {
        // The header also reaches the merge through the default edge, so the phi lists the header
        // first and then one pair per case, count + 1 pairs in all. Every incoming value is the
        // selector.
        std::vector<uint32_t> incoming{type, module.fresh(), selector, header};
        for (uint32_t id : cases)
            incoming.insert(incoming.end(), {selector, id});
        module.code(OpPhi, incoming);
    }
    module.code(OpReturn, {});
    module.endFunction();
}

// Builds one if-else diamond whose merge block opens with `count` phis, each taking 0 from the
// then block and 1 from the else block.
void manyPhis(Builder& module, uint32_t count)
{
    const uint32_t truth = module.trueConstant();
    const uint32_t type = module.intType();
    const uint32_t zero = module.constant(0);
    const uint32_t one = module.constant(1);
    const std::vector<uint32_t> blocks = freshIds(module, 4); // header, then, else, merge
    module.beginFunction(module.fresh());
    module.label(blocks[0]);
    module.code(OpSelectionMerge, {blocks[3], 0});
    module.code(OpBranchConditional, {truth, blocks[1], blocks[2]});
    module.label(blocks[1]);
    module.code(OpBranch, {blocks[3]});
    module.label(blocks[2]);
    module.code(OpBranch, {blocks[3]});
    module.label(blocks[3]);
    for (uint32_t i = 0; i < count; ++i)
        module.code(OpPhi, {type, module.fresh(), zero, blocks[1], one, blocks[2]});
    module.code(OpReturn, {});
    module.endFunction();
}

} // namespace

// Returns readable names for test output; "?" covers a value outside the enumeration.
const char* ModuleShapeName(ModuleShape shape)
{
    switch (shape)
    {
    case ModuleShape::BlockChain:
        return "block chain";
    case ModuleShape::NestedSelections:
        return "nested selections";
    case ModuleShape::NestedLoops:
        return "nested loops";
    case ModuleShape::SequentialSelections:
        return "sequential selections";
    case ModuleShape::ManyFunctions:
        return "many functions";
    case ModuleShape::CallChain:
        return "call chain";
    case ModuleShape::CallFan:
        return "call fan";
    case ModuleShape::ManyCalls:
        return "many calls";
    case ModuleShape::ManyEntryPoints:
        return "many entry points";
    case ModuleShape::StructTree:
        return "struct tree";
    case ModuleShape::BlockTree:
        return "block tree";
    case ModuleShape::TreeLoads:
        return "tree loads";
    case ModuleShape::LongBlock:
        return "long block";
    case ModuleShape::ManyNoLines:
        return "many no-lines";
    case ModuleShape::ManyConstants:
        return "many constants";
    case ModuleShape::NestedStructs:
        return "nested structs";
    case ModuleShape::ManyDecorations:
        return "many decorations";
    case ModuleShape::BigSwitch:
        return "big switch";
    case ModuleShape::WidePhi:
        return "wide phi";
    case ModuleShape::ManyPhis:
        return "many phis";
    case ModuleShape::FarUses:
        return "far uses";
    case ModuleShape::NestedChain:
        return "nested chain";
    case ModuleShape::DeepChain:
        return "deep chain";
    case ModuleShape::MergesFirst:
        return "merges first";
    case ModuleShape::InlinedShader:
        return "inlined shader";
    case ModuleShape::FunctionArray:
        return "function array";
    case ModuleShape::PrivateArray:
        return "private array";
    case ModuleShape::CallTree:
        return "call tree";
    case ModuleShape::LongFragment:
        return "long fragment";
    case ModuleShape::NullConstant:
        return "null constant";
    case ModuleShape::CountedLoops:
        return "counted loops";
    case ModuleShape::GroupDecorations:
        return "group decorations";
    case ModuleShape::GroupMemberDecorations:
        return "group member decorations";
    }
    return "?";
}

namespace
{

// Maps a shape to its builder function, some shapes reusing one builder with a fixed argument.
// NestedChain nests count / 4 selections around a chain of `count` blocks, and DeepChain always
// nests 16. CallTree treats `count` as the tree's depth. The two group shapes derive their
// decoration counts from `count`, at least 1 each.
void addShape(Builder& module, ModuleShape shape, uint32_t count)
{
    switch (shape)
    {
    case ModuleShape::BlockChain:
        blockChain(module, count);
        break;
    case ModuleShape::NestedSelections:
        nestedSelections(module, count, 0);
        break;
    case ModuleShape::NestedLoops:
        nestedLoops(module, count);
        break;
    case ModuleShape::SequentialSelections:
        sequentialSelections(module, count);
        break;
    case ModuleShape::ManyFunctions:
        functions(module, count, false);
        break;
    case ModuleShape::CallChain:
        functions(module, count, true);
        break;
    case ModuleShape::CallFan:
        callFan(module, count);
        break;
    case ModuleShape::ManyCalls:
        manyCalls(module, count);
        break;
    case ModuleShape::ManyEntryPoints:
        manyEntryPoints(module, count);
        break;
    case ModuleShape::StructTree:
        (void)structTree(module, count, false);
        break;
    case ModuleShape::BlockTree:
        (void)structTree(module, count, true);
        break;
    case ModuleShape::TreeLoads:
        treeLoads(module, count);
        break;
    case ModuleShape::LongBlock:
        longBlock(module, count);
        break;
    case ModuleShape::ManyNoLines:
        manyNoLines(module, count);
        break;
    // Each constant is a new declaration, because constant() never reuses one.
    case ModuleShape::ManyConstants:
        for (uint32_t i = 0; i < count; ++i)
            (void)module.constant(i);
        break;
    case ModuleShape::NestedStructs:
        nestedStructs(module, count);
        break;
    case ModuleShape::ManyDecorations:
        manyDecorations(module, count);
        break;
    case ModuleShape::BigSwitch:
        bigSwitch(module, count, false);
        break;
    case ModuleShape::WidePhi:
        bigSwitch(module, count, true);
        break;
    case ModuleShape::ManyPhis:
        manyPhis(module, count);
        break;
    case ModuleShape::FarUses:
        farUses(module, count);
        break;
    case ModuleShape::NestedChain:
        nestedSelections(module, count / 4, count);
        break;
    case ModuleShape::DeepChain:
        nestedSelections(module, 16, count);
        break;
    case ModuleShape::MergesFirst:
        mergesFirst(module, count);
        break;
    case ModuleShape::InlinedShader:
        inlinedShader(module, count);
        break;
    case ModuleShape::FunctionArray:
        colourArray(module, count, false);
        break;
    case ModuleShape::PrivateArray:
        colourArray(module, count, true);
        break;
    case ModuleShape::CallTree:
        colourWork(module, 1, count);
        break;
    case ModuleShape::LongFragment:
        colourWork(module, count, 0);
        break;
    case ModuleShape::CountedLoops:
        countedLoops(module, count);
        break;
    // Declares a float array of at least one element and a null constant of that array, with no
    // code using either.
    case ModuleShape::NullConstant: {
        const uint32_t array = module.fresh();
        module.declare(OpTypeArray, {array, module.floatType(), module.constant(std::max(count, 1u))});
        module.declare(OpConstantNull, {array, module.fresh()});
        break;
    }
    case ModuleShape::GroupDecorations:
        decorationGroup(module, std::max(count / 8, 1u), count, false);
        break;
    case ModuleShape::GroupMemberDecorations:
        decorationGroup(module, std::max(count / 10, 1u), count, true);
        break;
    }
}

} // namespace

std::vector<uint32_t> HostileModule(const std::vector<uint32_t>& base, ModuleShape shape, uint32_t count,
                                    uint32_t copies)
{
    // One part, added `copies` times.
    return HostileModule(base, {{shape, count, copies}});
}

// An empty result means the base could not be split into sections. Each part is added `copies`
// times into the same builder, so shared types and the true constant are declared once across all
// parts.
std::vector<uint32_t> HostileModule(const std::vector<uint32_t>& base, const std::vector<ModulePart>& parts)
{
    Builder module(base);
    if (!module.usable())
        return {};
    for (const ModulePart& part : parts)
        for (uint32_t i = 0; i < part.copies; ++i)
            addShape(module, part.shape, part.count);
    return module.finish();
}

std::vector<uint32_t> WithSourceExtension(const std::vector<uint32_t>& base, const std::string& text)
{
    // The note needs one word for the instruction header plus enough words for the text and at
    // least one zero byte. Five characters take 1 + 2 = 3 words, and four characters also take 3,
    // the last word all zero.
    std::vector<uint32_t> note((text.size() + 4) / 4 + 1, 0u);
    note[0] = (static_cast<uint32_t>(note.size()) << 16) | OpSourceExtension;
    // The vector starts zeroed, so the bytes after the text end the string.
    std::memcpy(note.data() + 1, text.data(), text.size());
    size_t at = 5;
    const auto opcode = [&] { return base[at] & 0xFFFFu; };
    // The note goes just before the first name or decoration, where debug source instructions
    // belong. A zero word count advances by one word so the scan cannot stall, and when no such
    // instruction is found the note is appended at the end.
    while (at < base.size() && opcode() != OpName && opcode() != OpMemberName && opcode() != OpDecorate &&
           opcode() != OpMemberDecorate)
        at += std::max<uint32_t>(base[at] >> 16, 1u);
    // `at` can pass the end when the last word count overshoots, hence the min.
    std::vector<uint32_t> result(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(at, base.size())));
    result.insert(result.end(), note.begin(), note.end());
    if (at < base.size())
        result.insert(result.end(), base.begin() + static_cast<std::ptrdiff_t>(at), base.end());
    return result;
}

// Drops any trailing bytes that do not fill a word and keeps the host's byte order. A file that
// cannot be opened yields an empty vector.
std::vector<uint32_t> ReadModuleFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Assumes `passes` is true up to some count and false above it. The first loop doubles `high`
// while it passes, keeping the last pass in `low`; the second bisects between them. `low` always
// passes or is 0, and `high` either failed or reached `limit` untried. Example where counts up to
// 5 pass: 1, 2 and 4 pass, 8 fails, 6 fails, 5 passes, and the result is 5. The result is 0 when 1
// fails.
uint32_t LargestPassing(const std::function<bool(uint32_t)>& passes, uint32_t limit)
{
    uint32_t low = 0;
    uint32_t high = 1;
    while (high < limit && passes(high))
    {
        low = high;
        high *= 2;
    }
    while (high - low > 1)
    {
        const uint32_t middle = low + (high - low) / 2;
        (passes(middle) ? low : high) = middle;
    }
    return low;
}

// Shapes are taken in the given order, each measured on top of the parts already kept. First comes
// the largest count with one copy, then the largest number of copies at that count. A shape that
// fails even at count 1 is left out, so later shapes are measured only against parts that passed.
std::vector<ModulePart> LargestMix(const std::vector<uint32_t>& base, const std::vector<ModuleShape>& shapes,
                                   const std::function<bool(const std::vector<uint32_t>&)>& passes)
{
    std::vector<ModulePart> parts;
    for (ModuleShape shape : shapes)
    {
        // Every try rebuilds the whole module from the base and hands it to `passes`.
        const auto with = [&](uint32_t count, uint32_t copies) {
            std::vector<ModulePart> more = parts;
            more.push_back({shape, count, copies});
            return passes(HostileModule(base, more));
        };
        const uint32_t count = LargestPassing([&with](uint32_t n) { return with(n, 1); });
        if (count == 0)
            continue;
        const uint32_t copies = LargestPassing([&with, count](uint32_t n) { return with(count, n); });
        parts.push_back({shape, count, copies});
    }
    return parts;
}

} // namespace Orvel3D::RenderTest
