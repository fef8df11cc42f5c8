# Sources of src/webview.
set(WEBVIEW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamma_ramp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_ramps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_setup.cpp
)
set(WEBVIEW_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/page_host_stub_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ramp_watcher_stub_win32.cpp
)
