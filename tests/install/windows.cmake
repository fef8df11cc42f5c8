# Windows-side tests of install and update, under Wine in prefixes of their own that each run
# makes afresh (so the system folder and the user's screen-saver values start clean).
add_executable(control_recorder ${CMAKE_CURRENT_LIST_DIR}/control_recorder_win32.c)
target_link_options(control_recorder PRIVATE -static -municode)
add_executable(suspended_start ${CMAKE_CURRENT_LIST_DIR}/suspended_start_win32.c)
target_link_options(suspended_start PRIVATE -static -municode)
set_target_properties(control_recorder suspended_start PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-helpers)
# The DLL a crafted copy imports in place of ole32.dll (plnt2.dll).
add_library(planted SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_win32.c ${CMAKE_CURRENT_LIST_DIR}/planted.def)
target_link_options(planted PRIVATE -static)
set_target_properties(planted PROPERTIES PREFIX "" OUTPUT_NAME plnt2 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-helpers)

orvessa_add_wine_test(install_wine_offer ${CMAKE_CURRENT_LIST_DIR}/install.test.mjs 900
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-install")
orvessa_add_wine_test(install_wine_faults ${CMAKE_CURRENT_LIST_DIR}/install_faults.test.mjs 900
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-install-faults")
# The host whose choice of the screen saver fails (see choice_probe_entry_win32.cpp).
orvessa_add_host(OrvessaNightChoiceProbe ${CMAKE_CURRENT_LIST_DIR}/choice_probe_entry_win32.cpp)
set_target_properties(OrvessaNightChoiceProbe PROPERTIES SUFFIX .scr)
target_link_options(OrvessaNightChoiceProbe PRIVATE -Wl,--wrap=__imp_RegSetKeyValueW)

orvessa_add_wine_test(install_wine_identity ${CMAKE_CURRENT_LIST_DIR}/install_identity.test.mjs 900
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-install-identity")
orvessa_add_wine_test(install_wine_signed ${CMAKE_CURRENT_LIST_DIR}/install_signed.test.mjs 900
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-install-signed")
# The release file read as it is: signed by osslsigncode, stripped, its version block; no Wine.
add_test(NAME install_release_file COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/release_file.test.mjs)
set_tests_properties(install_release_file PROPERTIES
  ENVIRONMENT "ORVESSA_BUILD_DIR=${CMAKE_BINARY_DIR};ORVESSA_OBJDUMP=${CMAKE_OBJDUMP};ORVESSA_BUILD=${ORVESSA_BUILD}")
# The manifest is read from the file; no Wine needed.
add_test(NAME install_manifest COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/manifest.test.mjs)
set_tests_properties(install_manifest PROPERTIES ENVIRONMENT "ORVESSA_BUILD_DIR=${CMAKE_BINARY_DIR}")
