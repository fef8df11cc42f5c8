# Unit tests of the host's portable core.
add_executable(main_core_test
  ${CMAKE_CURRENT_LIST_DIR}/mode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_rule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_input_rule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sight_rule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_layout_test.cpp)
target_link_libraries(main_core_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(main_core_test)
