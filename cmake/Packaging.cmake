# Packages of what the install rules put in place. `cpack` in a build folder
# makes them, as does `cmake --workflow --preset release` (into
# build/release/packages):
#   Linux: d88tools-VERSION-Linux.tar.gz (bin/, share/man/man1/,
#     share/doc/d88tools/ with the README and the licence) and
#     d88tools_VERSION_ARCH.deb (the same under /usr, with Debian's copyright
#     file and changelog in place of the licence);
#   Windows: d88tools-VERSION-win64.zip (see cmake/Documentation.cmake).
# The version is the project's, from the top CMakeLists.txt.

set(CPACK_PACKAGE_NAME "d88tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the d88tools authors")
set(CPACK_PACKAGE_CONTACT
    "d88tools maintainers <maintainers@users.noreply.c-seed-f59a086f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the files of D88 floppy-disk images")
set(CPACK_PACKAGE_DESCRIPTION
    "d88ts, d88cpm and d88fat extract every file from D88 floppy-disk image files,
the container in which disk images of Japanese home computers are passed
around. A D88 file holds one or more disk images back to back. d88ts reads
disks with a track-sector directory (5 sectors of 1024 bytes a track), d88cpm
disks with a CP/M-style directory (16 sectors of 256 bytes a track), d88fat
the FAT disks of MS-DOS, MSX-DOS and Human68k, folders and all. Each writes
each disk's files into a folder of their own, or lists them only; names and
messages are code page 932 (Shift_JIS) bytes or, with -u, UTF-8. d88x reads
each disk of a set with the reader whose file system it holds.")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
# Symbols are of no use to users of a packaged tool.
set(CPACK_STRIP_FILES ON)
# Folders as Debian wants them (rwxr-xr-x), whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # A .zip of one folder (see cmake/Documentation.cmake).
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(D88_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(D88_DPKG_SHLIBDEPS)
  # Depends with the least versions the built programs need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev: the libraries a g++ or clang++ build links, unversioned.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

if(NOT WIN32)
  # Debian's own documents of the package, in /usr/share/doc/d88tools: the
  # copyright file (machine-readable, made from LICENSE) and the changelog.
  # Component `debian`, which only the .deb installs; the .deb leaves out
  # component `licence` instead (cmake/CPackProjectConfig.cmake).
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)

  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([0-9]+), ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR, HOLDER\" line followed by the terms")
  endif()
  set(copyright "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  # The terms as a field's continuation lines: one space before each line, a
  # lone "." for an empty one.
  string(REGEX REPLACE "\n+$" "" terms "${CMAKE_MATCH_3}")
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms " ${terms}")
  file(WRITE ${debian_dir}/copyright.tmp
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: d88tools\n"
       "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${copyright}\n"
       "License: BSD-2-Clause\n"
       "${terms}\n")
  configure_file(${debian_dir}/copyright.tmp ${debian_dir}/copyright COPYONLY)

  # The changelog's latest entry is this version: a release says what it
  # brings.
  set(changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  file(STRINGS ${changelog} latest LIMIT_COUNT 1)
  if(NOT latest MATCHES "^d88tools \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: its first entry is not of version ${PROJECT_VERSION}; "
                        "add one that says what this version brings")
  endif()
  find_program(D88_GZIP gzip)
  if(D88_GZIP)
    add_custom_command(
      OUTPUT ${debian_dir}/changelog.gz
      COMMAND ${D88_GZIP} -9n -c ${changelog} > ${debian_dir}/changelog.gz
      DEPENDS ${changelog}
      COMMENT "Making ${debian_dir}/changelog.gz")
    add_custom_target(d88_debian_changelog ALL DEPENDS ${debian_dir}/changelog.gz)
    install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  else()
    install(FILES ${debian_dir}/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  endif()

  # What the .deb installs: everything but the licence, and Debian's files.
  set(CPACK_D88_DEB_INSTALL_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)
endif()

include(CPack)
