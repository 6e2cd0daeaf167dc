# The portable build (tools/portable.sh): Debian 12's GCC for
# LORVANE_TRIPLET against an older Debian's root, LORVANE_SYSROOT, so that
# the program needs only what that release's libraries offer. The C++
# library is Debian 12's own, linked in; everything else comes from the
# root, found there first:
# - its C library's headers after GCC's C++ headers (-nostdinc++ and the
#   compiler's own C++ folders named), never the machine's /usr/include;
# - its start files (-B) and libraries (-L, -rpath-link) before the folders
#   GCC names relative to its own install, which are the machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LORVANE_PROCESSOR})
set(CMAKE_SYSROOT ${LORVANE_SYSROOT})
set(CMAKE_C_COMPILER ${LORVANE_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${LORVANE_TRIPLET}-g++-12)

if(LORVANE_TRIPLET STREQUAL "x86_64-linux-gnu")
  set(cxx_headers /usr/include/c++/12 /usr/include/${LORVANE_TRIPLET}/c++/12)
else()
  set(cxx_headers /usr/${LORVANE_TRIPLET}/include/c++/12
                  /usr/${LORVANE_TRIPLET}/include/c++/12/${LORVANE_TRIPLET})
endif()
list(GET cxx_headers 0 cxx_main)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${cxx_main}")
list(GET cxx_headers 1 cxx_target)
string(APPEND CMAKE_CXX_FLAGS_INIT
       " -isystem ${cxx_target} -isystem ${cxx_main}/backward")

set(lib_dirs ${LORVANE_SYSROOT}/usr/lib/${LORVANE_TRIPLET}
             ${LORVANE_SYSROOT}/lib/${LORVANE_TRIPLET})
set(link_flags "-B${LORVANE_SYSROOT}/usr/lib/${LORVANE_TRIPLET}/")
foreach(dir ${lib_dirs})
  string(APPEND link_flags " -L${dir} -Wl,-rpath-link,${dir}")
endforeach()
# Older glibc keeps threads in libpthread, which the C++ library needs.
string(APPEND link_flags " -static-libstdc++ -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")

# What pkg-config and find_* find: the root's, with the static libraries
# built for it in its /usr/local, never the machine's.
set(CMAKE_FIND_ROOT_PATH ${LORVANE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${LORVANE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${LORVANE_SYSROOT}/usr/local/lib/pkgconfig:${LORVANE_SYSROOT}/usr/lib/${LORVANE_TRIPLET}/pkgconfig:${LORVANE_SYSROOT}/usr/share/pkgconfig")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LORVANE_SYSROOT LORVANE_TRIPLET
    LORVANE_PROCESSOR)
