# Helper programs for the Wine tests (see harness.mjs).
add_executable(wintool ${CMAKE_CURRENT_LIST_DIR}/wintool.c)
target_link_options(wintool PRIVATE -static -municode)
target_link_libraries(wintool PRIVATE user32 gdi32 psapi advapi32)
set_target_properties(wintool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-helpers)
