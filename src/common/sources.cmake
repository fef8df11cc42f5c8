# Sources of src/common: the helpers every area uses (text conversions, the debug log, the window
# messages, the page list, the question box, a desktop's name, paths, the environment).
set(COMMON_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path.cpp
)
set(COMMON_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ask_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_log_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_name_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_path_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_list_win32.cpp
)
