# The Windows build of the screen saver: OrvessaNight.scr, a GUI executable that imports only
# system DLLs (C/C++ runtime and winpthread linked in statically).

set(ORVESSA_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(ORVESSA_ICON_FILE ${ORVESSA_RESOURCE_DIR}/orvessa-night.ico)
set(ORVESSA_ICON_SIZES 16 24 32 48 64 128 256)
add_custom_command(
  OUTPUT ${ORVESSA_ICON_FILE}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/icon.mjs ${ORVESSA_RESOURCE_DIR} ${ORVESSA_ICON_SIZES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/icon.mjs ${CMAKE_SOURCE_DIR}/tools/png.mjs
  COMMENT "Drawing the icon")
set(ORVESSA_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/resources/orvessa_night.manifest)

# The build number in the version block: the commit's own time (cmake/build_number.cmake), so that
# a shallow clone builds the same number as a full one, each commit gives the same bytes and a
# later commit a higher number. A tree without git history (a copy) takes it as
# ORVESSA_BUILD_NUMBER, or 0.
include(${CMAKE_SOURCE_DIR}/cmake/build_number.cmake)
set(ORVESSA_BUILD_NUMBER "" CACHE STRING "Build number of the version block (default: the commit's time)")
set(ORVESSA_BUILD "${ORVESSA_BUILD_NUMBER}")
if(ORVESSA_BUILD STREQUAL "")
  orvessa_build_number(${CMAKE_SOURCE_DIR} ORVESSA_BUILD)
  execute_process(COMMAND git rev-parse --absolute-git-dir WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE ORVESSA_GIT_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ORVESSA_GIT_DIR AND EXISTS ${ORVESSA_GIT_DIR}/logs/HEAD)
    # A new commit configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVESSA_GIT_DIR}/logs/HEAD)
  endif()
endif()
if(NOT ORVESSA_BUILD MATCHES "^[0-9]+$" OR ORVESSA_BUILD GREATER 4294967295)
  message(FATAL_ERROR "build number ${ORVESSA_BUILD} is no number from 0 to 4294967295")
endif()
set(ORVESSA_VERSION_MAJOR 1)
set(ORVESSA_VERSION_MINOR 0)
math(EXPR ORVESSA_BUILD_HIGH "${ORVESSA_BUILD} >> 16")
math(EXPR ORVESSA_BUILD_LOW "${ORVESSA_BUILD} & 65535")
math(EXPR ORVESSA_FILE_VERSION_NUMBER
  "(${ORVESSA_VERSION_MAJOR} << 48) | (${ORVESSA_VERSION_MINOR} << 32) | ${ORVESSA_BUILD}"
  OUTPUT_FORMAT HEXADECIMAL)
configure_file(${CMAKE_SOURCE_DIR}/resources/orvessa_night.rc.in ${ORVESSA_RESOURCE_DIR}/orvessa_night.rc @ONLY)
set(ORVESSA_RESOURCE_SCRIPT ${ORVESSA_RESOURCE_DIR}/orvessa_night.rc)
set_source_files_properties(${ORVESSA_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${ORVESSA_ICON_FILE};${ORVESSA_MANIFEST_FILE}")

# One commit builds one file, in any folder and on any day: no link time stamp (the PE checksum
# follows from it), and no build or source folder in what the compiler embeds (__FILE__, debug
# information). scripts/test-reproducible.sh checks it.
set(ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
target_compile_options(orvessa_core PRIVATE ${ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS})

# The post-link step, a program for the build machine: it fills each host's digest slot with the
# SHA-256 and length of the finished file (the installer's check of its own file). Beside it,
# check_program judges a copy (a signed release) against the build as the installer would.
find_program(ORVESSA_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(ORVESSA_STAMP_TOOL ${CMAKE_BINARY_DIR}/build-tools/stamp_digest)
set(ORVESSA_CHECK_TOOL ${CMAKE_BINARY_DIR}/build-tools/check_program)
set(ORVESSA_TOOL_HEADERS ${CMAKE_SOURCE_DIR}/src/install/image_check.h ${CMAKE_SOURCE_DIR}/src/install/sha256.h)
add_custom_command(
  OUTPUT ${ORVESSA_STAMP_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/build-tools
  COMMAND ${ORVESSA_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -I${CMAKE_SOURCE_DIR}/src ${INSTALL_STAMP_TOOL_SOURCES} -o ${ORVESSA_STAMP_TOOL}
  DEPENDS ${INSTALL_STAMP_TOOL_SOURCES} ${ORVESSA_TOOL_HEADERS}
  COMMENT "Building the digest stamp")
add_custom_command(
  OUTPUT ${ORVESSA_CHECK_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/build-tools
  COMMAND ${ORVESSA_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -I${CMAKE_SOURCE_DIR}/src ${INSTALL_CHECK_TOOL_SOURCES} -o ${ORVESSA_CHECK_TOOL}
  DEPENDS ${INSTALL_CHECK_TOOL_SOURCES} ${ORVESSA_TOOL_HEADERS}
  COMMENT "Building the program check")
add_custom_target(orvessa_stamp_tool ALL DEPENDS ${ORVESSA_STAMP_TOOL} ${ORVESSA_CHECK_TOOL})

# A host executable from every area's Windows sources and the given entry source. The product
# uses src/main/entry_win32.cpp; a test build may wrap the entry with its own.
function(orvessa_add_host target entry_source)
  add_executable(${target} WIN32
    ${entry_source} ${COMMON_WIN32_SOURCES} ${MAIN_WIN32_SOURCES} ${LOADER_WIN32_SOURCES} ${WEBVIEW_WIN32_SOURCES} ${INSTALL_WIN32_SOURCES}
    ${ORVESSA_RESOURCE_SCRIPT})
  target_compile_definitions(${target} PRIVATE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
    ORVESSA_PRODUCT_URL="${ORVESSA_PRODUCT_URL}" ORVESSA_FILE_VERSION=${ORVESSA_FILE_VERSION_NUMBER}ULL)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
  target_compile_options(${target} PRIVATE ${ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE -static -municode -mwindows -Wl,--no-insert-timestamp)
  target_link_libraries(${target} PRIVATE orvessa_core
    ${MAIN_WIN32_LIBRARIES} ${LOADER_WIN32_LIBRARIES} ${WEBVIEW_WIN32_LIBRARIES} ${INSTALL_WIN32_LIBRARIES}
    user32 gdi32 shell32 ole32 advapi32)
  add_dependencies(${target} orvessa_page orvessa_stamp_tool)
  # After the link: the debug information goes into <file>.debug beside it, the file is stripped
  # of it and of its symbols and names the debug file in a debug link (whose CRC covers the debug
  # file's bytes), and only then is the digest stamped, over the bytes that ship. objcopy writes a
  # PE time stamp of its own unless SOURCE_DATE_EPOCH names one: 0, as the link leaves it.
  set(program $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${program}.debug ${program}
    COMMAND ${ORVESSA_STAMP_TOOL} ${program}
    COMMENT "Stripping ${target} (debug information in ${target}.debug) and stamping its digest")
endfunction()

orvessa_add_host(OrvessaNight ${MAIN_ENTRY_WIN32_SOURCE})
set_target_properties(OrvessaNight PROPERTIES SUFFIX .scr OUTPUT_NAME OrvessaNight)
