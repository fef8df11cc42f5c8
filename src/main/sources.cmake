# Sources of src/main.
set(MAIN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_input_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sight_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_layout.cpp
)
# The process entry (wWinMain) is kept apart so that a test build can wrap it.
set(MAIN_ENTRY_WIN32_SOURCE ${CMAKE_CURRENT_LIST_DIR}/entry_win32.cpp)
set(MAIN_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_windows_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_watcher_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_events_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_queue_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sight_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shutdown_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_layout_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_list_win32.cpp
)
