# Native tests of the installer's decisions and of the check of the program's own file.
add_executable(install_core_test ${CMAKE_CURRENT_LIST_DIR}/installer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_identity_test.cpp)
target_link_libraries(install_core_test PRIVATE orvessa_core GTest::gtest_main)
gtest_discover_tests(install_core_test)
