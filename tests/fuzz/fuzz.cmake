# libFuzzer targets over the portable core (the ORVESSA_FUZZ configuration). Every fuzz_<what>.cpp
# here is one target named after its file, with its seeds in corpus/fuzz_<what>/; scripts/fuzz.sh
# builds and runs them all, so a new target needs only its file and its seeds.
file(GLOB ORVESSA_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(source ${ORVESSA_FUZZ_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer -Wall -Wextra)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE orvessa_core)
endforeach()
