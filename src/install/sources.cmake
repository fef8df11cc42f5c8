# Sources of src/install.
set(INSTALL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_check.cpp
)
set(INSTALL_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/install_win32.cpp
)

