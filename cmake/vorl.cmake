include(${CMAKE_CURRENT_LIST_DIR}/include_check.cmake)

# vorl_library(<name> SOURCES <files...> DEPS <targets...>)
# One library per folder; the include root is the repository, so headers are
# named by their path ("platform/errors/errors.h").
function(vorl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vorl_checked_target(${name})
endfunction()

# vorl_test(<name> SOURCES <files...> DEPS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest binary is one ctest test: a binary shares its fixtures (a bus
# server, say) across its cases, and ctest runs the binaries side by side.
function(vorl_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  vorl_checked_target(${name})
endfunction()

# vorl_folder_library(<name> DEPS <targets...> [TEST_DEPS <targets...>] [LABELS ...])
# A folder whose sources are every *.cc beside this CMakeLists.txt and whose
# unit tests are every *_test.cc, gathered into one test binary <name>_test.
# Adding a file to the folder needs no edit here. A program's entry (MAIN,
# a file of the folder) stays out of the library.
function(vorl_folder_library name)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;TEST_DEPS;LABELS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(sources ${all})
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(ARG_MAIN)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MAIN})
  endif()
  if(NOT sources)
    # Nothing written yet: an empty library that still names its dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    vorl_checked_target(${name})
    return()
  endif()
  vorl_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  if(tests)
    vorl_test(${name}_test SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS} LABELS ${ARG_LABELS})
  endif()
endfunction()
