# Native tests of the web view host's portable core.
add_executable(webview_core_test
  ${CMAKE_CURRENT_LIST_DIR}/gamma_ramp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ramp_watcher_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_setup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recovery_budget_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_failure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_folders_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_end_test.cpp)
target_link_libraries(webview_core_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(webview_core_test)
