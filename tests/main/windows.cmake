# Windows-side tests of the host, run under Wine on the two-monitor Xvfb (scripts/test-windows.sh).

# The host with a small process tree of its own (see tree_probe_entry_win32.cpp).
orvessa_add_host(OrvessaNightTreeProbe ${CMAKE_CURRENT_LIST_DIR}/tree_probe_entry_win32.cpp)
set_target_properties(OrvessaNightTreeProbe PROPERTIES SUFFIX .scr)

set(ORVESSA_HOST_WINE_TESTS settings full_screen run_end quit_after process_tree preview debug_log resources)
foreach(name ${ORVESSA_HOST_WINE_TESTS})
  add_test(NAME host_wine_${name}
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs)
  set_tests_properties(host_wine_${name} PROPERTIES
    TIMEOUT 180
    ENVIRONMENT "ORVESSA_BUILD_DIR=${CMAKE_BINARY_DIR};ORVESSA_PRODUCT_URL=${ORVESSA_PRODUCT_URL}"
    RESOURCE_LOCK wine_desktop)
endforeach()
