# Windows: each .exe carries version information (product, file and product
# version, description, copyright and licence: Explorer shows them under
# Properties, Details) and a manifest (run as invoker, the supported Windows
# versions, long paths). Compiled by the RC compiler (windres with mingw-w64)
# from cmake/windows/tool.rc.in and tool.manifest.in. The version is the
# project's; the copyright line is LICENSE's.

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE d88_copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT d88_copyright_line MATCHES "^Copyright \\(c\\) ([0-9]+), (.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR, HOLDER\" line")
endif()
set(D88_RC_AUTHORS "${CMAKE_MATCH_2}")
set(D88_RC_COPYRIGHT "Copyright (c) ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
set(D88_RC_COMMENTS "BSD 2-Clause License: see LICENSE.txt")

# d88_windows_resources(TARGET DESCRIPTION)
function(d88_windows_resources target description)
  set(D88_RC_TOOL ${target})
  set(D88_RC_DESCRIPTION "${description}")
  set(dir ${PROJECT_BINARY_DIR}/windows)
  set(D88_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/tool.manifest.in ${D88_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/tool.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # The manifest is read by the RC compiler, not included: a change to it
  # must rebuild the resources too.
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS ${D88_RC_MANIFEST})
endfunction()
