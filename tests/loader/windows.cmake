# Windows-side tests of the runtime loader, under Wine with real registry values and folders.
add_executable(loader_probe ${CMAKE_CURRENT_LIST_DIR}/loader_probe_win32.cpp ${LOADER_WIN32_SOURCES})
target_compile_definitions(loader_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(loader_probe PRIVATE -static -municode)
target_link_libraries(loader_probe PRIVATE orvessa_core advapi32 ole32 user32)
set_target_properties(loader_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-helpers)
add_dependencies(loader_probe standin_runtime standin_browser)

orvessa_add_wine_test(loader_wine_search ${CMAKE_CURRENT_LIST_DIR}/loader.test.mjs 240)
