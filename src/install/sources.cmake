# Sources of src/install.
set(INSTALL_CORE_SOURCES
)
set(INSTALL_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/install_pending_win32.cpp
)
