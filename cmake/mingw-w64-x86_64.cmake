# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads),
# run under Wine.
#
#   cmake --preset mingw        (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(D88_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: the win32 one of Debian's mingw-w64 has no std::thread
# and no std::mutex, which GoogleTest needs.
find_program(CMAKE_CXX_COMPILER NAMES ${D88_MINGW_TRIPLE}-g++-posix REQUIRED)
# GoogleTest's project enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${D88_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${D88_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's root only; programs (the
# build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${D88_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the .exe files run with no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest and gtest_discover_tests start the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
