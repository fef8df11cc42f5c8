# The folders of src/ include each other from the top down only (Node's test runner).
if(NOT ORVESSA_SANITIZE)
  add_test(NAME layout_includes COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/includes.test.mjs)
endif()
