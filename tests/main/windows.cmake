# Windows-side tests of the host, run under Wine on the two-monitor Xvfb (scripts/test-windows.sh).

# The host with a small process tree of its own (see tree_probe_entry_win32.cpp).
orvessa_add_host(OrvessaNightTreeProbe ${CMAKE_CURRENT_LIST_DIR}/tree_probe_entry_win32.cpp)
set_target_properties(OrvessaNightTreeProbe PROPERTIES SUFFIX .scr)
# Its entry sees the host's process snapshots and its job's lists, to stage a child that exits
# during the walk or one that starts after it, the log's writes, to stage a slow log, and the job's
# creation, to stage a host without a job.
target_link_options(OrvessaNightTreeProbe PRIVATE -Wl,--wrap=CreateToolhelp32Snapshot -Wl,--wrap=__imp_WriteFile
  -Wl,--wrap=__imp_CreateJobObjectW -Wl,--wrap=__imp_QueryInformationJobObject)

# The host with display and session notifications played to it and its input desktop staged (see
# sight_probe_entry_win32.cpp): its entry sees the registrations, the input desktop's opening and
# the question of the Windows version.
set(MAIN_SIGHT_PROBE_WRAPS -Wl,--wrap=__imp_RegisterPowerSettingNotification
  -Wl,--wrap=__imp_UnregisterPowerSettingNotification -Wl,--wrap=__imp_GetProcAddress -Wl,--wrap=__imp_OpenInputDesktop
  -Wl,--wrap=__imp_VerifyVersionInfoW)
orvessa_add_host(OrvessaNightSightProbe ${CMAKE_CURRENT_LIST_DIR}/sight_probe_entry_win32.cpp)
set_target_properties(OrvessaNightSightProbe PROPERTIES SUFFIX .scr)
target_link_options(OrvessaNightSightProbe PRIVATE ${MAIN_SIGHT_PROBE_WRAPS})

# The host whose own threads cannot start (see thread_probe_entry_win32.cpp).
orvessa_add_host(OrvessaNightThreadProbe ${CMAKE_CURRENT_LIST_DIR}/thread_probe_entry_win32.cpp)
set_target_properties(OrvessaNightThreadProbe PROPERTIES SUFFIX .scr)
target_link_options(OrvessaNightThreadProbe PRIVATE -Wl,--wrap=__imp_CreateThread)

# The host whose foreground is refused (see foreground_probe_entry_win32.cpp).
orvessa_add_host(OrvessaNightForegroundProbe ${CMAKE_CURRENT_LIST_DIR}/foreground_probe_entry_win32.cpp)
set_target_properties(OrvessaNightForegroundProbe PROPERTIES SUFFIX .scr)
target_link_options(OrvessaNightForegroundProbe PRIVATE
  -Wl,--wrap=__imp_SetForegroundWindow -Wl,--wrap=__imp_CreateWindowExW)

# The host with scripted monitors (scripted_monitors_win32.cpp) and the ramp probe's scripted
# gamma ramps, for layouts that change while it runs; its entry is the sight probe's, so that the
# displays can also go dark on a schedule.
function(main_add_layout_probe)
  set(MAIN_WIN32_SOURCES ${MAIN_WIN32_SOURCES})
  list(REMOVE_ITEM MAIN_WIN32_SOURCES ${CMAKE_SOURCE_DIR}/src/main/monitor_list_win32.cpp)
  list(APPEND MAIN_WIN32_SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scripted_monitors_win32.cpp)
  set(WEBVIEW_WIN32_SOURCES ${WEBVIEW_WIN32_SOURCES})
  list(REMOVE_ITEM WEBVIEW_WIN32_SOURCES
    ${CMAKE_SOURCE_DIR}/src/webview/monitor_name_win32.cpp ${CMAKE_SOURCE_DIR}/src/webview/gamma_read_win32.cpp)
  list(APPEND WEBVIEW_WIN32_SOURCES ${CMAKE_SOURCE_DIR}/tests/webview/scripted_gamma_win32.cpp)
  orvessa_add_host(OrvessaNightLayoutProbe ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sight_probe_entry_win32.cpp)
  set_target_properties(OrvessaNightLayoutProbe PROPERTIES SUFFIX .scr)
  target_link_options(OrvessaNightLayoutProbe PRIVATE ${MAIN_SIGHT_PROBE_WRAPS})
endfunction()
main_add_layout_probe()

set(ORVESSA_HOST_WINE_TESTS settings full_screen sight run_end input_watch thread_faults quit_after process_tree fault_paths preview debug_log resources display_change unquoted_start)
foreach(name ${ORVESSA_HOST_WINE_TESTS})
  orvessa_add_wine_test(host_wine_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs 180
    "ORVESSA_PRODUCT_URL=${ORVESSA_PRODUCT_URL}")
endforeach()
