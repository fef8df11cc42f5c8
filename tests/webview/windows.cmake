# Windows-side tests of page hosting, run under Wine on the two-monitor Xvfb with the stand-in runtime.
foreach(name page_hosting chain)
  add_test(NAME webview_wine_${name}
    COMMAND ${NODE_EXECUTABLE} --test --test-reporter=spec ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs)
  set_tests_properties(webview_wine_${name} PROPERTIES
    TIMEOUT 240
    ENVIRONMENT "ORVESSA_BUILD_DIR=${CMAKE_BINARY_DIR}"
    RESOURCE_LOCK wine_desktop)
endforeach()
