# orvel_warnings(<target> [CONVERSION])
# Turns on the project's warning set for one of our own targets; CONVERSION adds -Wconversion where size
# arithmetic matters (the loaders, the VM).
function(orvel_warnings target)
    cmake_parse_arguments(ARG "CONVERSION" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
    if(ARG_CONVERSION)
        target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
    endif()
    if(ORVEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
