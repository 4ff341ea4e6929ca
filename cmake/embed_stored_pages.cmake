# Compresses every file of the built page with Brotli into a C++ table keyed
# by absolute path. Run as a script at build time:
#   cmake -DPAGE_DIR=... -DOUTPUT=... -DCACHE_DIR=... -DBROTLI=... -P embed_stored_pages.cmake
# Unchanged files reuse their cached compressed form; the output is rewritten
# only when its text changes, so an unchanged page does not relink.

if(NOT IS_DIRECTORY "${PAGE_DIR}")
  message(FATAL_ERROR "the built page folder ${PAGE_DIR} is missing (build the page first: make page)")
endif()
file(GLOB_RECURSE page_files LIST_DIRECTORIES false RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT page_files)
list(FIND page_files "index.html" index_position)
if(index_position EQUAL -1)
  message(FATAL_ERROR "${PAGE_DIR} has no index.html")
endif()

set(arrays "")
set(entries "")
set(index 0)
foreach(relative IN LISTS page_files)
  set(source "${PAGE_DIR}/${relative}")
  set(compressed "${CACHE_DIR}/${relative}.br")
  if(NOT EXISTS "${compressed}" OR "${source}" IS_NEWER_THAN "${compressed}")
    get_filename_component(compressed_dir "${compressed}" DIRECTORY)
    file(MAKE_DIRECTORY "${compressed_dir}")
    execute_process(COMMAND "${BROTLI}" --quality=11 --force --output=${compressed} -- "${source}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "brotli failed on ${source}")
    endif()
  endif()
  file(READ "${compressed}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPLACE "\\" "\\\\" escaped_path "/${relative}")
  string(REPLACE "\"" "\\\"" escaped_path "${escaped_path}")
  string(APPEND arrays "alignas(8) const unsigned char file_${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${escaped_path}\", file_${index}, ${byte_count}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time from ${PAGE_DIR}; do not edit.
#include \"shell/stored_pages.hpp\"

namespace installer::shell {
namespace {
${arrays}
const StoredFile table[] = {
${entries}};
}  // namespace

std::span<const StoredFile> stored_file_table() { return table; }

}  // namespace installer::shell
")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
