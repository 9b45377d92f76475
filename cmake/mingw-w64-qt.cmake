# Cross-building Qt for Windows x64 on Linux with MinGW-w64 (the compilers of the posix thread model), and the
# programs that use that Qt. scripts/windows-qt builds Qt with it; a program is then configured with the
# toolchain file Qt installs, which loads this one:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=<qt prefix>/lib/cmake/Qt6/qt.toolchain.cmake ...
#
# Unlike cmake/mingw-w64.cmake, the compiler's runtimes (libstdc++, libgcc, winpthreads) stay DLLs: Qt's DLLs and
# the program share one copy of them, so exceptions, allocations and standard types cross the DLL boundaries
# safely. The program's folder then holds libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll beside the
# Qt DLLs (scripts/windows-qt deploy copies them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(HM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HM_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW-w64 system folder (and from the Qt prefix, which Qt's own toolchain
# file adds), never from the host; programs (Qt's host tools among them) come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${HM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not offer the host's libraries either.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${HM_MINGW_TRIPLET}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
