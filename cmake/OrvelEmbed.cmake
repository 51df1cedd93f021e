# orvel_embed_file(<input> <output-header> <symbol>)
# Turns any file into a generated header holding `inline constexpr unsigned char <symbol>[]` and
# `<symbol>_size`, rebuilt whenever the input changes (shaders, the engine's Wren module, fonts).
function(orvel_embed_file input output symbol)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P ${CMAKE_SOURCE_DIR}/cmake/OrvelEmbedRun.cmake
        DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/OrvelEmbedRun.cmake
        COMMENT "Embedding ${input}"
        VERBATIM)
endfunction()
