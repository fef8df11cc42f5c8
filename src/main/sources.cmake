# Sources of src/main.
set(MAIN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
)
set(MAIN_WIN32_SOURCES
)
