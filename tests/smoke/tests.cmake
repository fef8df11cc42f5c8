# The smoke test's own rules, and the Windows workflow file held to the README and the scripts
# (Node's test runner: nothing here needs Windows).
if(NOT ORVESSA_SANITIZE)
  foreach(name checks workflow)
    add_test(NAME smoke_${name} COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs)
  endforeach()
endif()
