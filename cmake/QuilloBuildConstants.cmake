# The release version, commit and build time, fixed at configure time in one generated header
# (quillo_build/constants.hpp) that every target linking quillo_build_constants reads.
set(QUILLO_RELEASE_VERSION 0.8.1)
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE QUILLO_COMMIT_HASH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_rc)
if(NOT git_rc EQUAL 0 OR NOT QUILLO_COMMIT_HASH MATCHES "^[0-9a-f]+$")
  string(REPEAT 0 40 QUILLO_COMMIT_HASH)
endif()
string(TIMESTAMP QUILLO_BUILD_TIMESTAMP "%s" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_constants.hpp.in
               ${PROJECT_BINARY_DIR}/generated/quillo_build/constants.hpp @ONLY)
add_library(quillo_build_constants INTERFACE)
target_include_directories(quillo_build_constants INTERFACE ${PROJECT_BINARY_DIR}/generated)
