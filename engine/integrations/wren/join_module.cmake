# Script mode: joins the binding families' Wren declarations (PARTS, a ;-list of files, in order) into OUTPUT.
set(text "")
foreach(part IN LISTS PARTS)
    file(READ ${part} content)
    string(APPEND text "${content}")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
