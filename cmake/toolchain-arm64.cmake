# Cross build for arm64 with Debian's cross toolchain (aarch64-linux-gnu-g++) and the
# libraries of that architecture installed through multiarch
# (libncurses-dev:arm64). The tests run under qemu-user.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# find_library and find_package look in /usr/lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config answers for the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The loader and the libraries sit in the multiarch directories, where
# qemu finds them without a prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# The package's architecture.
set(VEXO_DEB_ARCH arm64)
