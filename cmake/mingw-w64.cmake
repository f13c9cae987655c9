# Cross-compiling for 64-bit Windows with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The -posix compilers: the default (win32) thread model has no std::thread or std::mutex, which
# GoogleTest needs. Executables link the C and C++ runtimes statically, so a .exe needs no DLL
# beside it. When Wine is installed it runs the cross-built programs here (tests, discovery):
# scripts/wine-env gives it a private prefix inside the build folder and no display, and
# scripts/wine-test starts a test program again when Wine failed to start it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTOREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTOREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTOREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTOREL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTOREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VANTOREL_WINE NAMES wine wine64)
set(VANTOREL_WINE_ENV ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-env)
set(VANTOREL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
if(VANTOREL_WINE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test ${VANTOREL_WINE_PREFIX}
                                    ${VANTOREL_WINE})
endif()
