# Sources of src/loader.
set(LOADER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/runtime_search.cpp
)
set(LOADER_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/runtime_loader_win32.cpp
)
