# Configure-time checks of what the build's Node.js steps need, so that a plain configure says what
# is missing rather than a build step ending in Node's stack trace: Node.js within package.json's
# "engines" range, and every package of its "devDependencies" installed in node_modules at the
# pinned version (npm ci installs them from package-lock.json).
# Sets NODE_EXECUTABLE.

set(ORVESSA_NODE_HINT "bash scripts/setup.sh installs it on Debian, scripts/setup-windows.sh in MSYS2")
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
  message(FATAL_ERROR "Node.js is needed to build the night page and not found on PATH (${ORVESSA_NODE_HINT}; "
    "or set NODE_EXECUTABLE).")
endif()

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/package.json orvessa_package_json)
string(JSON orvessa_node_range ERROR_VARIABLE orvessa_json_error GET "${orvessa_package_json}" engines node)
if(orvessa_json_error)
  message(FATAL_ERROR "package.json names no Node.js range in \"engines\": ${orvessa_json_error}")
endif()

execute_process(COMMAND ${NODE_EXECUTABLE} --version OUTPUT_VARIABLE orvessa_node_version
  RESULT_VARIABLE orvessa_node_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX MATCH "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)" orvessa_node_matched "${orvessa_node_version}")
if(NOT orvessa_node_result EQUAL 0 OR NOT orvessa_node_matched)
  message(FATAL_ERROR "${NODE_EXECUTABLE} --version did not answer with a version (\"${orvessa_node_version}\").")
endif()
set(orvessa_node_major ${CMAKE_MATCH_1})
set(orvessa_node_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")

# The range as npm writes it: terms "^X.Y.Z" (major X, at least X.Y.Z) or ">=X[.Y[.Z]]" joined by "||".
string(REPLACE "||" ";" orvessa_node_terms "${orvessa_node_range}")
set(orvessa_node_fits OFF)
foreach(term IN LISTS orvessa_node_terms)
  string(STRIP "${term}" term)
  if(term MATCHES "^\\^(([0-9]+)[0-9.]*)$")
    if(orvessa_node_major EQUAL CMAKE_MATCH_2 AND NOT orvessa_node_version VERSION_LESS CMAKE_MATCH_1)
      set(orvessa_node_fits ON)
    endif()
  elseif(term MATCHES "^>=([0-9][0-9.]*)$")
    if(NOT orvessa_node_version VERSION_LESS CMAKE_MATCH_1)
      set(orvessa_node_fits ON)
    endif()
  else()
    message(FATAL_ERROR "Cannot read \"${term}\" in package.json's Node.js range \"${orvessa_node_range}\".")
  endif()
endforeach()
if(NOT orvessa_node_fits)
  message(FATAL_ERROR "Node.js ${orvessa_node_range} is needed (package.json's \"engines\"), but "
    "${NODE_EXECUTABLE} is ${orvessa_node_version}: install a Node.js in that range and put it first on PATH, "
    "or set NODE_EXECUTABLE.")
endif()

# Each pinned package, read from its own package.json in node_modules.
string(JSON orvessa_package_count LENGTH "${orvessa_package_json}" devDependencies)
set(orvessa_packages_missing "")
if(orvessa_package_count GREATER 0)
  math(EXPR orvessa_package_last "${orvessa_package_count} - 1")
  foreach(i RANGE ${orvessa_package_last})
    string(JSON name MEMBER "${orvessa_package_json}" devDependencies ${i})
    string(JSON wanted GET "${orvessa_package_json}" devDependencies ${name})
    set(installed_json ${CMAKE_CURRENT_SOURCE_DIR}/node_modules/${name}/package.json)
    if(NOT EXISTS ${installed_json})
      list(APPEND orvessa_packages_missing "${name} (not installed)")
      continue()
    endif()
    file(READ ${installed_json} installed)
    string(JSON installed_version ERROR_VARIABLE installed_error GET "${installed}" version)
    if(installed_error OR (wanted MATCHES "^[0-9]" AND NOT installed_version STREQUAL wanted))
      list(APPEND orvessa_packages_missing "${name} (${installed_version} installed, ${wanted} pinned)")
    endif()
  endforeach()
endif()
if(orvessa_packages_missing)
  list(JOIN orvessa_packages_missing ", " orvessa_packages_missing)
  message(FATAL_ERROR "The Node packages the build needs are missing or out of date in "
    "${CMAKE_CURRENT_SOURCE_DIR}/node_modules: ${orvessa_packages_missing}. Install them with\n"
    "  cd ${CMAKE_CURRENT_SOURCE_DIR} && npm ci\n"
    "(bash scripts/setup.sh does that too), then configure again.")
endif()
