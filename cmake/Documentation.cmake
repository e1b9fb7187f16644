# What is installed beside the tools: the README, the licence and the
# manual pages, each made at build time into the form its host expects
# (cmake/make-doc-file.cmake). The manual pages' footer gets the project's
# version.
#
# POSIX: share/man/man1/d88ts.1.gz, d88cpm.1.gz, d88fat.1.gz and d88x.1.gz, compressed as Debian
# wants them, and share/doc/d88tools/README.md and LICENSE. The licence is
# component `licence`: the .deb carries it as its copyright file instead
# (cmake/Packaging.cmake).
# Windows: one folder with README.txt, LICENSE.txt, d88ts.txt, d88cpm.txt, d88fat.txt and d88x.txt
# (the manual pages as text, rendered by groff), all UTF-8 with CRLF line
# ends, as Notepad reads them.

set(D88_DOC_BINARY_DIR ${PROJECT_BINARY_DIR}/doc)
set(d88_doc_script ${PROJECT_SOURCE_DIR}/cmake/make-doc-file.cmake)
set(d88_doc_outputs "")

# d88_doc_file(MODE INPUT OUTPUT): OUTPUT made from INPUT by the script.
function(d88_doc_file mode input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DINPUT=${input} -DOUTPUT=${output}
            -DVERSION=${PROJECT_VERSION} -DGZIP=${D88_GZIP} -DGROFF=${D88_GROFF}
            -P ${d88_doc_script}
    DEPENDS ${input} ${d88_doc_script}
    COMMENT "Making ${output}"
    VERBATIM)
  set(d88_doc_outputs ${d88_doc_outputs} ${output} PARENT_SCOPE)
endfunction()

set(d88_man_pages d88ts d88cpm d88fat d88x)
if(WIN32)
  find_program(D88_GROFF groff)
  d88_doc_file(text ${PROJECT_SOURCE_DIR}/README.md ${D88_DOC_BINARY_DIR}/README.txt)
  d88_doc_file(text ${PROJECT_SOURCE_DIR}/LICENSE ${D88_DOC_BINARY_DIR}/LICENSE.txt)
  if(D88_GROFF)
    foreach(page ${d88_man_pages})
      d88_doc_file(man-text ${PROJECT_SOURCE_DIR}/man/${page}.1 ${D88_DOC_BINARY_DIR}/${page}.txt)
    endforeach()
  else()
    message(WARNING "groff not found: the Windows install holds no manual pages as text")
  endif()
  install(FILES ${d88_doc_outputs} DESTINATION .)
else()
  find_program(D88_GZIP gzip)
  set(mode man-gz)
  set(suffix .gz)
  if(NOT D88_GZIP)
    message(STATUS "gzip not found: the manual pages are installed uncompressed")
    set(mode man)
    set(suffix "")
  endif()
  foreach(page ${d88_man_pages})
    d88_doc_file(${mode} ${PROJECT_SOURCE_DIR}/man/${page}.1 ${D88_DOC_BINARY_DIR}/${page}.1${suffix})
  endforeach()
  install(FILES ${d88_doc_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
endif()
add_custom_target(d88_docs ALL DEPENDS ${d88_doc_outputs})
