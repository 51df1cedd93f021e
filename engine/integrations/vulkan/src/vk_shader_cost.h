// Bounds on what building a module's pipelines costs the driver, for a module the SPIR-V validator accepted: the
// driver inlines every call and lays out every variable and aggregate value, so its time and memory grow with the
// size of each entry point once its calls are inlined and with the bytes of those values, either of which a tiny
// module can make huge (a call tree of 20 levels, each calling the next twice, is 2^20 copies of its last function;
// a private float[67108864] is 256 MiB in a 3 KB module).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvel3D
{

// Measured with bench/shader_build (lavapipe of Mesa 22.3 with LLVM 15, 2.6 GHz; the check, then the triangle,
// line and point pipelines, in a process of its own; a busy machine). A function's array initialised whole and
// indexed by values the driver cannot know costs it time growing with the square of its length (256 floats 19 ms,
// 1,024 floats 0.15 s, 4,096 floats 2.8 s, 65,536 floats more than 40 s; a private one the same), and with its
// length times the instructions around it (1,024 floats beside 53 loops counting to 32: 3.5 s; 256 floats:
// 0.75 s). An unused null constant of 1 MiB costs 17 ms, of 1 GiB 5.6 s and 2.1 GB. Inlined instructions cost
// about 15 us each: a call tree of 12 levels (53,000 instructions inlined) 0.26 s and 117 MB, of 14 levels 1.5 s
// and 277 MB, of 20 levels more than 2.7 GB in 6 s. The driver unrolls a loop whose trip count it can tell (32
// iterations were): 64 loops of 19 instructions counting to 32 cost it 1 s, 256 of them 16 s, 511 more than 30 s.
// Under these bounds the costliest modules found build in 0.6 to 0.85 s (as busy the machine was) and 130 to
// 150 MB (53 such loops, alone or beside an array at the bound and a call tree) and 0.55 s and 180 MB (a 512 KiB
// fragment stage of 26,000 dependent instructions, which the caps already let through); a big shader as a
// compiler inlines it (1,500 blocks, 280 KB, 16,400 instructions, its loops on constants; 30,000 at 512 KiB)
// fits. Past any bound a module is refused before it reaches the driver.
//
// The instructions of every function, each counted once for every chain of calls that reaches it from a function
// nothing calls (an entry point, or a function no entry point runs), and those of a loop the driver may unroll
// (one that may branch on a value that is not a constant) ShaderLoopWeight times, however deep it nests.
inline constexpr uint64_t MaxShaderInlinedInstructions = 32768;
inline constexpr uint64_t ShaderLoopWeight = 32; // the iterations of a loop the driver unrolls
// The bytes of every function and private variable (its initialiser apart; the interface's variables are bounded
// by the interface rules), those of a function counted once for every chain of calls that reaches it.
inline constexpr uint64_t MaxShaderVariableBytes = 1024;
// The bytes of every constant, undefined value or result whose type is an array or a struct, counted the same way.
inline constexpr uint64_t MaxShaderValueBytes = 1024u * 1024u;

// Why building `words` (a module the validator accepted) could cost the driver more than the bounds allow (the
// bound it passes, as a reason), or "" when it fits them.
[[nodiscard]] std::string ShaderModuleCostRefusal(const std::vector<uint32_t>& words);

} // namespace Orvel3D
