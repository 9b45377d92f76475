# Cross-building for Windows x64 on Linux with MinGW-w64 (the compilers of the posix thread model, so that
# std::thread and std::mutex work) and running what was built under Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DHM_WINDOWS_PREFIX=<libraries> [-DHM_WINDOWS_QT=<qt>] ...
#
# HM_WINDOWS_PREFIX is where the Windows builds of the libraries are installed (scripts/build-windows makes
# it), HM_WINDOWS_QT the Windows build of Qt (scripts/windows-qt); only they and the MinGW-w64 system folder
# are searched, never the host's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(HM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HM_MINGW_TRIPLET}-windres)

# Checks inside try_compile() read the toolchain file again; the prefixes have to travel with it.
foreach(var HM_WINDOWS_PREFIX HM_WINDOWS_QT)
    if(NOT ${var} AND DEFINED ENV{${var}})
        set(${var} "$ENV{${var}}")
    endif()
endforeach()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HM_WINDOWS_PREFIX HM_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH /usr/${HM_MINGW_TRIPLET})
if(HM_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${HM_WINDOWS_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${HM_WINDOWS_PREFIX}")
endif()
# HM_WINDOWS_QT: the Windows build of Qt (scripts/windows-qt makes it). Its tools (moc, rcc) are the host's
# Qt of the same version.
if(HM_WINDOWS_QT)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${HM_WINDOWS_QT}")
    list(APPEND CMAKE_PREFIX_PATH "${HM_WINDOWS_QT}")
    if(NOT QT_HOST_PATH)
        set(QT_HOST_PATH /usr)
    endif()
    if(NOT QT_HOST_PATH_CMAKE_DIR)
        file(GLOB HM_QT_HOST_INFO /usr/lib/*/cmake/Qt6HostInfo /usr/lib/cmake/Qt6HostInfo)
        list(GET HM_QT_HOST_INFO 0 HM_QT_HOST_INFO)
        get_filename_component(QT_HOST_PATH_CMAKE_DIR "${HM_QT_HOST_INFO}" DIRECTORY)
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prefix's .pc files alone.
if(HM_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${HM_WINDOWS_PREFIX}/lib/pkgconfig:${HM_WINDOWS_PREFIX}/share/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${HM_MINGW_TRIPLET}/lib/pkgconfig")
endif()
unset(ENV{PKG_CONFIG_PATH})

# The libraries are static. Without Qt so are the compiler's own runtimes (libstdc++, libgcc, winpthreads):
# an executable runs on its own, with no MinGW DLL beside it. With Qt, whose DLLs use the runtime DLLs, the
# program uses them too, so that exceptions, allocations and standard types cross between them safely; the
# program's folder then holds libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll (scripts/windows-qt
# deploy).
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_USE_STATIC_LIBS ON)
if(NOT HM_WINDOWS_QT)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Test executables run under Wine, through CTest and through gtest_discover_tests at build time.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_HOST_UNIX)
    find_program(HM_WINE NAMES wine)
    if(HM_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${HM_WINE}")
    endif()
endif()
