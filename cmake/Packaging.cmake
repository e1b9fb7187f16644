# Packages of what the install rules put in place: the two tools and their
# manual pages (on Windows, the README). `cpack` in a build folder makes them, as does
# `cmake --workflow --preset release` (into build/release/packages).

set(CPACK_PACKAGE_NAME "d88tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "d88tools maintainers")
set(CPACK_PACKAGE_CONTACT
    "d88tools maintainers <maintainers@users.noreply.c-seed-f59a086f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "d88ts and d88cpm extract every file from D88 floppy-disk image files, which
hold one or more disk images back to back. d88ts reads disks with a
track-sector directory (5 sectors of 1024 bytes a track), d88cpm disks with a
CP/M-style directory (16 sectors of 256 bytes a track).")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
# Symbols are of no use to users of a packaged tool.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A .zip of d88ts.exe, d88cpm.exe and README.md, in one folder.
  set(CPACK_GENERATOR "ZIP")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR "TGZ;DEB")
else()
  set(CPACK_GENERATOR "TGZ")
endif()

# .deb: installs under /usr; the architecture is the build machine's, as
# `dpkg --print-architecture` gives it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
find_program(D88_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(D88_DPKG_SHLIBDEPS)
  # Depends with the least versions the built programs need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev: the libraries a g++ or clang++ build links, unversioned.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
