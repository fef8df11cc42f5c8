# Sources of src/webview.
set(WEBVIEW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamma_ramp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_ramps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recovery_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_end.cpp
)
set(WEBVIEW_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/page_host_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_view_host_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_events_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_document_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_document.rc
  ${CMAKE_CURRENT_LIST_DIR}/monitor_name_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamma_read_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ramp_watcher_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_folders_win32.cpp
)
# The resource script embeds the page document that page/build.mjs writes into the build folder.
get_filename_component(WEBVIEW_PAGE_DOCUMENT_DIR ${CMAKE_BINARY_DIR}/page/orvessa-night.html DIRECTORY)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/page_document.rc PROPERTIES
  INCLUDE_DIRECTORIES "${WEBVIEW_PAGE_DOCUMENT_DIR};${CMAKE_SOURCE_DIR}/src"
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/page/orvessa-night.html)
