# Cross-builds for 32-bit Windows (i686), which runs on 32- and 64-bit
# Windows alike, with Debian's mingw-w64, posix thread model (std::thread
# and std::mutex); test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LORVANE_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LORVANE_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LORVANE_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${LORVANE_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LORVANE_HOST} ${LORVANE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
