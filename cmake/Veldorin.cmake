# Helpers shared by every folder.

# veldorin_library(<target> [DEPS libs...]): a static library of the folder's *.cpp files.
function(veldorin_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A folder whose units are still to come.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELDORIN_LIBRARIES ${target})
endfunction()

# veldorin_tests(<name> DEPS libs... [LABELS l...]): one GoogleTest program from the folder's
# *_test.cpp files, and one libFuzzer program per fuzz_*.cpp file.
function(veldorin_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  if(VELDORIN_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname ${f} NAME_WE)
      add_executable(${fname} ${f})
      target_link_libraries(${fname} PRIVATE ${ARG_DEPS})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY VELDORIN_FUZZERS ${fname})
    endforeach()
    return()
  endif()
  if(tests)
    add_executable(${name} ${tests})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} veldorin_testsupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${VELDORIN_TEST_ENV}")
  endif()
  # In the plain build each fuzz target also runs once over its seeds as a regression test.
  foreach(f IN LISTS fuzzers)
    get_filename_component(fname ${f} NAME_WE)
    add_executable(${fname} ${f} ${CMAKE_SOURCE_DIR}/tests/support/FuzzMain.cpp)
    target_link_libraries(${fname} PRIVATE ${ARG_DEPS})
    add_test(NAME ${fname} COMMAND ${fname})
  endforeach()
endfunction()
