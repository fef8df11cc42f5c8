# Sources of src/install.
set(INSTALL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_version.cpp
)
# The post-link step that fills a build's digest slot, built for the build machine.
set(INSTALL_STAMP_TOOL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stamp_digest_tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
)
# check_program <build> <copy>: the same check of a copy (a signed release) on the build machine.
set(INSTALL_CHECK_TOOL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/check_program_tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
)
set(INSTALL_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/install_win32.cpp
)

