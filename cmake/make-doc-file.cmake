# cmake -DMODE=... -DINPUT=... -DOUTPUT=... -DVERSION=... [-DGZIP=...]
#       [-DGROFF=...] -P make-doc-file.cmake
#
# Makes one installed document from its source (cmake/Documentation.cmake):
#   man       a manual page with VERSION in its footer (".TH ... "d88tools X"")
#   man-gz    the same, compressed with GZIP -9n (no name, no time: the same
#             bytes on every build)
#   man-text  the same, rendered by GROFF as text of 78 columns, for Windows
#   text      a text file for Windows
# Windows text is UTF-8 with a byte order mark (which older Notepads need to
# read UTF-8) and CRLF line ends.
cmake_minimum_required(VERSION 3.20)

foreach(variable MODE INPUT OUTPUT VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make-doc-file.cmake: ${variable} not given")
  endif()
endforeach()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})

function(write_windows_text path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  file(WRITE ${path} "${bom}${text}")
endfunction()

if(MODE STREQUAL "text")
  file(READ ${INPUT} text)
  write_windows_text(${OUTPUT} "${text}")
  return()
endif()

# A manual page: its footer names the version being built.
file(READ ${INPUT} page)
string(REGEX REPLACE "(\n\\.TH [^\n]*)\"d88tools [^\"\n]*\"" "\\1\"d88tools ${VERSION}\"" page "${page}")
if(NOT page MATCHES "\n\\.TH [^\n]*\"d88tools ${VERSION}\"")
  message(FATAL_ERROR "${INPUT}: no .TH line with \"d88tools VERSION\" in it")
endif()

if(MODE STREQUAL "man")
  file(WRITE ${OUTPUT} "${page}")
elseif(MODE STREQUAL "man-gz")
  file(WRITE ${OUTPUT}.tmp "${page}")
  execute_process(COMMAND ${GZIP} -9n -c ${OUTPUT}.tmp OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
  file(REMOVE ${OUTPUT}.tmp)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${GZIP} failed on ${INPUT}: ${status}")
  endif()
elseif(MODE STREQUAL "man-text")
  file(WRITE ${OUTPUT}.tmp "${page}")
  # -k: the page is UTF-8. Plain text: no escape sequences (-c), no
  # overstriking for bold (-b), underline (-u) or anything else (-o).
  execute_process(
    COMMAND ${GROFF} -k -man -Tutf8 -rLL=78n -rLT=78n -P-c -P-b -P-o -P-u ${OUTPUT}.tmp
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  file(REMOVE ${OUTPUT}.tmp)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${GROFF} on ${INPUT}: ${status}\n${errors}")
  endif()
  # Without the empty lines groff puts above the page's header.
  string(REGEX REPLACE "^\n+" "" text "${text}")
  write_windows_text(${OUTPUT} "${text}")
else()
  message(FATAL_ERROR "make-doc-file.cmake: unknown MODE ${MODE}")
endif()
