// Diagnostics of the blend loader, all switched by environment variables and silent by default: the raw
// block dump ("ORVEL3D_BLEND_DUMP_RAW_BLOCKS"), the ID report ("ORVEL3D_BLEND_DEBUG_ID"), and the structure
// dump and parsed-result summary on the diagnostics stream ("ORVEL3D_BLEND_DEBUG", "ORVEL3D_BLEND_DUMP").
// Nothing here changes the load; names taken from files are written with control characters replaced.
#pragma once

#include "blend/blend_blocks.h"
#include "blend/blend_catalogue.h"
#include "blend/blend_context.h"
#include "blend/blend_records.h"

#include <cstdio>
#include <vector>

namespace Orvel3D
{

// Writes every block in hexadecimal, with the first elements of struct blocks decoded field by field, when
// "ORVEL3D_BLEND_DUMP_RAW_BLOCKS" asks for it ("stderr", "1" for blend_dump.txt, or a file path). A file
// that cannot be opened means no dump.
void dumpRawBlocksIfRequested(const std::vector<BlendBlock>& blocks, const DnaParse& dna);

// The same dump, written to `out`.
void writeRawBlockDump(FILE* out, const std::vector<BlendBlock>& blocks, const DnaParse& dna);

// Reads the three diagnostics switches in order: writes the ID report to standard error when
// "ORVEL3D_BLEND_DEBUG_ID" is set, opens `ctx.diag` as "ORVEL3D_BLEND_DEBUG" / "ORVEL3D_BLEND_DUMP" say, and
// writes the structure dump to it when it is open.
void openDiagnosticsIfRequested(BlendLoadContext& ctx);

// The ID report and the structure dump, written to `out`.
void writeIdReport(FILE* out, BlendLoadContext& ctx);
void writeStructureDump(FILE* out, BlendLoadContext& ctx);

// The parsed-result summary, written to `out`.
void writeResultSummary(FILE* out, const LoadBlendResult& result);

} // namespace Orvel3D
