# Script mode of orvel_embed_file: INPUT, OUTPUT, SYMBOL.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT} by cmake/OrvelEmbedRun.cmake; do not edit.\n#pragma once\n#include <cstddef>\n"
"inline constexpr unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
"inline constexpr std::size_t ${SYMBOL}_size = ${size};\n")
