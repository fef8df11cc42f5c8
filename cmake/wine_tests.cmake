# One node:test file of the Windows build, run under Wine by CTest. Every such test shares the one
# Wine desktop, so they run one at a time. Extra arguments are added to the test's environment.
function(orvessa_add_wine_test name script timeout)
  set(environment "ORVESSA_BUILD_DIR=${CMAKE_BINARY_DIR}" ${ARGN})
  add_test(NAME ${name} COMMAND ${NODE_EXECUTABLE} --test ${script})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${timeout}
    ENVIRONMENT "${environment}"
    RESOURCE_LOCK wine_desktop)
endfunction()
