# Read by CPack once for each package it makes (CPACK_PROJECT_CONFIG_FILE).
# The .deb installs its own set of components: the licence goes into Debian's
# copyright file there, not beside it (cmake/Packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_D88_DEB_INSTALL_PROJECTS}")
endif()
