# Windows-side tests of page hosting, run under Wine on the two-monitor Xvfb with the stand-in runtime.

# The host with scripted monitors and gamma ramps (scripted_gamma_win32.cpp) in place of the driver's.
function(webview_add_ramp_probe)
  set(WEBVIEW_WIN32_SOURCES ${WEBVIEW_WIN32_SOURCES})
  list(REMOVE_ITEM WEBVIEW_WIN32_SOURCES
    ${CMAKE_SOURCE_DIR}/src/webview/monitor_name_win32.cpp ${CMAKE_SOURCE_DIR}/src/webview/gamma_read_win32.cpp)
  list(APPEND WEBVIEW_WIN32_SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scripted_gamma_win32.cpp)
  orvessa_add_host(OrvessaNightRampProbe ${MAIN_ENTRY_WIN32_SOURCE})
  set_target_properties(OrvessaNightRampProbe PROPERTIES SUFFIX .scr)
endfunction()
webview_add_ramp_probe()

foreach(name page_hosting runtime_faults page_failures process_failed first_frame ramp_delivery chain side_by_side preview_folders)
  orvessa_add_wine_test(webview_wine_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs 240)
endforeach()

# A short soak (bench/host/soak.mjs runs the ten-minute one).
orvessa_add_wine_test(webview_wine_soak ${CMAKE_CURRENT_LIST_DIR}/soak.test.mjs 300)
