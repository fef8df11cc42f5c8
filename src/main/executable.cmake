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
configure_file(${CMAKE_SOURCE_DIR}/resources/orvessa_night.rc.in ${ORVESSA_RESOURCE_DIR}/orvessa_night.rc @ONLY)
set(ORVESSA_RESOURCE_SCRIPT ${ORVESSA_RESOURCE_DIR}/orvessa_night.rc)
set_source_files_properties(${ORVESSA_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${ORVESSA_ICON_FILE};${ORVESSA_MANIFEST_FILE}")

# One commit builds one file, in any folder and on any day: no link time stamp (the PE checksum
# follows from it), and no build or source folder in what the compiler embeds (__FILE__, debug
# information). scripts/test-reproducible.sh checks it.
set(ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
target_compile_options(orvessa_core PRIVATE ${ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS})

# A host executable from every area's Windows sources and the given entry source. The product
# uses src/main/entry_win32.cpp; a test build may wrap the entry with its own.
function(orvessa_add_host target entry_source)
  add_executable(${target} WIN32
    ${entry_source} ${COMMON_WIN32_SOURCES} ${MAIN_WIN32_SOURCES} ${LOADER_WIN32_SOURCES} ${WEBVIEW_WIN32_SOURCES} ${INSTALL_WIN32_SOURCES}
    ${ORVESSA_RESOURCE_SCRIPT})
  target_compile_definitions(${target} PRIVATE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
    ORVESSA_PRODUCT_URL="${ORVESSA_PRODUCT_URL}")
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
  target_compile_options(${target} PRIVATE ${ORVESSA_REPRODUCIBLE_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE -static -municode -mwindows -Wl,--no-insert-timestamp)
  target_link_libraries(${target} PRIVATE orvessa_core
    ${MAIN_WIN32_LIBRARIES} ${LOADER_WIN32_LIBRARIES} ${WEBVIEW_WIN32_LIBRARIES} ${INSTALL_WIN32_LIBRARIES}
    user32 gdi32 shell32 ole32 advapi32)
  add_dependencies(${target} orvessa_page)
endfunction()

orvessa_add_host(OrvessaNight ${MAIN_ENTRY_WIN32_SOURCE})
set_target_properties(OrvessaNight PROPERTIES SUFFIX .scr OUTPUT_NAME OrvessaNight)
