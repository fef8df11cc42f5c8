# Windows-side tests of the common helpers, under Wine.
add_executable(log_writers ${CMAKE_CURRENT_LIST_DIR}/log_writers_win32.cpp ${CMAKE_SOURCE_DIR}/src/common/debug_log_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/common/environment_win32.cpp ${CMAKE_SOURCE_DIR}/src/common/final_path_win32.cpp)
target_compile_definitions(log_writers PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(log_writers PRIVATE -static -municode)
target_link_libraries(log_writers PRIVATE orvessa_core)
set_target_properties(log_writers PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-helpers)

orvessa_add_wine_test(common_wine_debug_log ${CMAKE_CURRENT_LIST_DIR}/debug_log.test.mjs 120)
