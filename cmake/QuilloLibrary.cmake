# quillo_library(NAME <target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>]
#                [SITE_PORT_TESTS <gtest filter>] [UNITY_BATCH <files>])
# One static library per folder: sources are src/**.cpp, public headers live in include/,
# and tests/**.cpp form one GoogleTest executable <target>_tests. The tests SITE_PORT_TESTS names
# start site servers on ports probed from a fixed start, as the service does; they run one at a
# time (resource lock "site_ports"), so one test's probed port is not taken by another's server.
# UNITY_BATCH sets the library's own batch size in place of QUILLO_UNITY_BATCH (its tests keep that):
# for a library whose sources are each heavy to compile, where one touched file would otherwise
# compile the whole library again.
function(quillo_library)
  cmake_parse_arguments(ARG "" "NAME;SITE_PORT_TESTS;UNITY_BATCH" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  quillo_unity_batches(${ARG_NAME} ${ARG_UNITY_BATCH})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # Every library's tests may ask where the build's folders are.
  quillo_register_layer(${ARG_NAME} "${ARG_DEPS}" "${ARG_PRIVATE_DEPS}" "${ARG_TEST_DEPS};base_test_paths")
  quillo_header_check(${ARG_NAME})

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${ARG_NAME}_tests ${test_sources})
    target_include_directories(${ARG_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS} base_test_paths base_test_printers
                                                   GTest::gmock GTest::gtest_main)
    # Every test file sees how the foundation's values print in a failed comparison.
    target_compile_options(${ARG_NAME}_tests PRIVATE -include support/printers.hpp)
    # Test bodies are optimised for debugging in every build type (about 0.7 of the compile time at
    # -O2, and a fraction of it at -O3); the code under test keeps the build's flags.
    target_compile_options(${ARG_NAME}_tests PRIVATE -Og)
    # A test file's name (in every failed check, through __FILE__) is given from the checkout's root,
    # so its batch compiles the same in every checkout and a fresh clone finds it in the compiler cache.
    target_compile_options(${ARG_NAME}_tests PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    quillo_unity_batches(${ARG_NAME}_tests)
    if(ARG_SITE_PORT_TESTS)
      gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           TEST_FILTER "-${ARG_SITE_PORT_TESTS}")
      gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           TEST_FILTER "${ARG_SITE_PORT_TESTS}" PROPERTIES RESOURCE_LOCK site_ports)
    else()
      gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

# Sources are compiled in batches (one unit per about QUILLO_UNITY_BATCH files, or per the size given
# after the target), so the headers they share are parsed and their inline functions and templates
# compiled once per batch.
function(quillo_unity_batches target)
  if(QUILLO_UNITY)
    set(size ${QUILLO_UNITY_BATCH})
    if(ARGC GREATER 1)
      set(size ${ARGV1})
    endif()
    quillo_even_batch_size(${target} ${size} batch_size)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
    # Included into a batch, a source file counts as a header, and its local types in the coroutine
    # frames of templates would be reported as having no linkage.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # A batch would also count as a large unit, whose growth by inlining g++ caps (the parser ran 0.8
    # times as fast): the cap starts at the size of a large batch and allows what single files grow
    # by. CI, which times nothing, leaves it off.
    if(QUILLO_UNITY_INLINE)
      target_compile_options(${target} PRIVATE --param=large-unit-insns=100000 --param=inline-unit-growth=400)
    endif()
  endif()
endfunction()

# The batch size that splits the sources of <target> into the nearest number of batches of <size>
# files, all of one size: a last batch of a few files would parse the headers of the whole batch for
# them alone. A size of 0 (one batch of all) stays.
function(quillo_even_batch_size target size out)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(size GREATER 0 AND count GREATER size)
    math(EXPR batches "(${count} + ${size} / 2) / ${size}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  endif()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

# quillo_test_support(NAME <target> [DEPS <targets...>])
# Helpers that tests of several libraries share: headers in include/, sources (if any) in src/**.cpp.
function(quillo_test_support)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
  quillo_register_layer(${ARG_NAME} "${ARG_DEPS}" "" "")
  quillo_header_check(${ARG_NAME})
endfunction()

# Records a library, its folder and its declared dependencies, in the order of building, for the layer check.
function(quillo_register_layer name deps private_deps test_deps)
  set_property(GLOBAL APPEND PROPERTY QUILLO_LAYERS ${name})
  set_property(GLOBAL PROPERTY QUILLO_LAYER_${name}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY QUILLO_LAYER_${name}_DEPS ${deps} ${private_deps})
  set_property(GLOBAL PROPERTY QUILLO_LAYER_${name}_TEST_DEPS "${test_deps}")
endfunction()

# Compiles every public header of <target> on its own (twice in one unit, for the include guard), as
# target quillo_header_check, part of the default build: there the units share the build's jobs with
# the rest, where the test layers_headers_alone, compiling them cold beside the other tests, outran
# its time limit on a loaded machine; after a build the test only finds them up to date.
function(quillo_header_check name)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/include
       ${CMAKE_CURRENT_SOURCE_DIR}/include/*.hpp)
  if(NOT headers)
    return()
  endif()
  set(units)
  foreach(header ${headers})
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  add_library(${name}_header_check OBJECT ${units})
  target_link_libraries(${name}_header_check PRIVATE ${name})
  target_compile_options(${name}_header_check PRIVATE -O0 -g0)
  if(NOT TARGET quillo_header_check)
    add_custom_target(quillo_header_check)
  endif()
  add_dependencies(quillo_header_check ${name}_header_check)
endfunction()

# Writes the recorded layers to the build folder and adds the tests that check them.
function(quillo_layer_tests)
  get_property(layers GLOBAL PROPERTY QUILLO_LAYERS)
  set(text "set(QUILLO_LAYERS \"${layers}\")\n")
  foreach(name ${layers})
    foreach(field DIR DEPS TEST_DEPS)
      get_property(value GLOBAL PROPERTY QUILLO_LAYER_${name}_${field})
      string(APPEND text "set(QUILLO_LAYER_${name}_${field} \"${value}\")\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quillo_layers.cmake CONTENT "${text}" @ONLY)
  add_test(NAME layers_includes
           COMMAND ${CMAKE_COMMAND} -DLAYERS=${PROJECT_BINARY_DIR}/quillo_layers.cmake -DSOURCE=${PROJECT_SOURCE_DIR}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  add_test(NAME layers_headers_alone
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target quillo_header_check --parallel 2)
  # Run before a build, it compiles every public header once.
  set_tests_properties(layers_headers_alone PROPERTIES TIMEOUT 1800)
endfunction()
