# Native tests of the WebView2 declarations and the runtime search.
add_executable(loader_core_test
  ${CMAKE_CURRENT_LIST_DIR}/webview2_abi_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_search_test.cpp)
target_include_directories(loader_core_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(loader_core_test PRIVATE
  ORVESSA_ABI_TABLE="${CMAKE_CURRENT_LIST_DIR}/webview2-abi.tsv")
target_link_libraries(loader_core_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(loader_core_test)
