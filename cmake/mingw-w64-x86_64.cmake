# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTJ_WINDOWS_DEPS=<prefix printed by scripts/build-windows-deps>
# The -posix compilers: the win32 thread model of GCC 12 has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TJ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TJ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TJ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TJ_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TJ_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TJ_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries for Windows: the mingw sysroot (zlib) and the prefix the dependencies were built into.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TJ_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TJ_MINGW_TRIPLET} ${TJ_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TJ_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${TJ_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# One self-contained executable: no compiler runtime DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs run under wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TJ_WINE wine)
  if(TJ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TJ_WINE})
  endif()
endif()
