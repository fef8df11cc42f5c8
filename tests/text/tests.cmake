add_executable(text_test ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp)
target_link_libraries(text_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(text_test)
