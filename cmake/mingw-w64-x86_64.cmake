# Cross build for 64-bit Windows with Debian 12's mingw-w64 (GCC 12, POSIX threads: the win32
# variant has no std::thread / std::mutex, which Qt and the launcher need).
#
# The Windows libraries (Qt 6.4.2, protobuf 3.21.12, QCoro) come from an SDK folder built by
# scripts/build-windows-sdk.sh. Its location, first found wins:
#   -DZENTHRA_WIN_SDK=...                  (cache variable)
#   ZENTHRA_WIN_SDK=...                    (environment)
#   ~/.cache/zenthra-win-sdk/current       (where scripts/test unpacks a packed SDK)
#   /opt/zenthra-win-sdk                   (where build-windows-sdk.sh installs by default)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw_triple}-windres)
# CMake cannot derive ar/ranlib from a compiler name ending in "-posix".
set(CMAKE_AR /usr/bin/${_mingw_triple}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB /usr/bin/${_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

if(NOT ZENTHRA_WIN_SDK)
    if(DEFINED ENV{ZENTHRA_WIN_SDK} AND NOT "$ENV{ZENTHRA_WIN_SDK}" STREQUAL "")
        set(ZENTHRA_WIN_SDK "$ENV{ZENTHRA_WIN_SDK}")
    elseif(EXISTS "$ENV{HOME}/.cache/zenthra-win-sdk/current/lib/cmake/Qt6")
        set(ZENTHRA_WIN_SDK "$ENV{HOME}/.cache/zenthra-win-sdk/current")
    else()
        set(ZENTHRA_WIN_SDK /opt/zenthra-win-sdk)
    endif()
endif()
set(ZENTHRA_WIN_SDK "${ZENTHRA_WIN_SDK}" CACHE PATH "Windows SDK folder (cross-built Qt, protobuf, QCoro)")
# try_compile projects get a fresh cache: hand the SDK location on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTHRA_WIN_SDK)

# Libraries, headers and CMake packages only from the SDK and the mingw-w64 sysroot; programs
# (protoc, moc, rcc, uic) from the Linux host.
set(CMAKE_FIND_ROOT_PATH "${ZENTHRA_WIN_SDK}" /usr/${_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${ZENTHRA_WIN_SDK}")

# The cross-built Qt runs moc/rcc/uic from Debian's host Qt, which must be the same 6.4.2.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt prefix")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt CMake packages")
