# The stand-in WebView2 runtime for the Windows-side tests: EmbeddedBrowserWebView.dll and the
# browser process it starts, both in ${CMAKE_BINARY_DIR}/standin.
add_library(standin_runtime SHARED ${CMAKE_CURRENT_LIST_DIR}/standin_runtime_win32.cpp)
target_include_directories(standin_runtime PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(standin_runtime PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(standin_runtime PRIVATE -static)
target_link_libraries(standin_runtime PRIVATE ole32 user32 gdi32)
set_target_properties(standin_runtime PROPERTIES
  OUTPUT_NAME EmbeddedBrowserWebView PREFIX "" SUFFIX .dll
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)

add_executable(standin_browser ${CMAKE_CURRENT_LIST_DIR}/standin_browser_win32.cpp)
target_compile_definitions(standin_browser PRIVATE UNICODE _UNICODE)
target_link_options(standin_browser PRIVATE -static -municode -mwindows)
set_target_properties(standin_browser PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
