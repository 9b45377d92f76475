# One INTERFACE target carries the language standard, the warnings and the build-wide defines;
# every target of the project links it.
add_library(hm_options INTERFACE)
target_compile_features(hm_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(hm_options INTERFACE -Wall -Wextra -Wpedantic)
# A name that hides another, a base class deleted through a pointer without a virtual destructor, an
# overload that hides the virtual one, a cast that drops const and a signed value turned unsigned (or
# back) without a cast that says so: each is cheap to spell out where it is meant, and a fault where it
# is not.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(hm_options INTERFACE -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
                                                -Wsign-conversion)
endif()
# Warnings stop the builds that developers and CI make (the presets turn HM_WERROR on), never the
# release build a user makes with a compiler newer than ours, which may warn of things ours does not.
if(HM_WERROR)
    target_compile_options(hm_options INTERFACE -Werror)
endif()
# GCC 12 reports -Wrestrict inside libstdc++'s own string code at -O3 where no overlap can happen
# (GCC bug 105329); the check is off there, on every other compiler it stays on.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(hm_options INTERFACE -Wno-restrict)
endif()
target_compile_definitions(hm_options INTERFACE
    HM_VERSION="${PROJECT_VERSION}"
    HM_LOG_HOST="${HM_LOG_HOST}"
    HM_UPDATE_HOST="${HM_UPDATE_HOST}")
# No min and max macros from the Windows headers, in every file alike: MinGW's libstdc++ defines NOMINMAX
# as 1 itself, so a file of ours that defined it otherwise would clash with a header that came first.
if(WIN32)
    target_compile_definitions(hm_options INTERFACE NOMINMAX=1)
endif()
if(HM_TEST_ENDPOINTS)
    target_compile_definitions(hm_options INTERFACE HM_TEST_ENDPOINTS=1)
endif()
target_include_directories(hm_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# Adds a static library made of every source file of one src/ folder. A file ending in Windows.cpp or
# Linux.cpp belongs to that system only: the platform layer is chosen here, never by #ifdef.
function(hm_folder_library name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "Linux\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "Windows\\.cpp$")
    endif()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_link_libraries(${name} PUBLIC hm_options ${ARGN})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE hm_options ${ARGN})
    endif()
endfunction()
