# Unit tests of the shared helpers: the text conversions, the debug log's texts and paths.
add_executable(common_core_test ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/log_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_test.cpp)
target_link_libraries(common_core_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(common_core_test)
