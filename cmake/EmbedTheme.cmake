# cmake -DTHEMES_DIR=<folder> -DTHEME=<name> -DZIP=<file> -DOUT=<file.cpp> -DFUNCTION=<name> -P EmbedTheme.cmake
# Zips the theme folder THEMES_DIR/THEME (entries under one top folder of the theme's name, files in
# byte order of their paths, a fixed time stamp, so the same theme always gives the same bytes) and
# writes a C++ source defining `std::string_view vantle_publish::theme::builtin::FUNCTION()` over
# the archive's bytes.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${THEMES_DIR}" "${THEMES_DIR}/${THEME}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no files in ${THEMES_DIR}/${THEME}")
endif()
get_filename_component(zip_dir "${ZIP}" DIRECTORY)
file(MAKE_DIRECTORY "${zip_dir}")
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "--mtime=2026-01-01 00:00:00 UTC" -- ${files}
                WORKING_DIRECTORY "${THEMES_DIR}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "zip of ${THEMES_DIR}/${THEME} failed: ${zipped}")
endif()
file(READ "${ZIP}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from themes/${THEME} by cmake/EmbedTheme.cmake; do not edit.
#include <string_view>

namespace vantle_publish::theme::builtin {
namespace {
constexpr unsigned char kPackage[${size}] = {
${bytes}
};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kPackage), sizeof kPackage}; }

}  // namespace vantle_publish::theme::builtin
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
