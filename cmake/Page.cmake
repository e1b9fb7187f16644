# The page (index.html and d88tools.js, made by web/build.sh into
# build/web/) goes into every package, for those who never open a terminal:
# Windows: page/ beside the tools (open page\index.html); elsewhere:
# share/d88tools/page/. The page is built by Emscripten apart from the
# tools: a build whose D88_PAGE_DIR holds no page packages none, and says so.
set(D88_PAGE_DIR ${PROJECT_SOURCE_DIR}/build/web CACHE PATH
    "The built page (web/build.sh) that the packages carry")
if(WIN32)
  set(d88_page_destination page)
else()
  set(d88_page_destination ${CMAKE_INSTALL_DATADIR}/d88tools/page)
endif()
if(EXISTS ${D88_PAGE_DIR}/index.html AND EXISTS ${D88_PAGE_DIR}/d88tools.js)
  install(FILES ${D88_PAGE_DIR}/index.html ${D88_PAGE_DIR}/d88tools.js DESTINATION ${d88_page_destination})
else()
  message(STATUS "No page in ${D88_PAGE_DIR} (web/build.sh makes it): the packages hold none")
endif()
