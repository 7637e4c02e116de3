# Cross build for armhf with Debian's cross toolchain (arm-linux-gnueabihf-g++) and the
# libraries of that architecture installed through multiarch
# (libncurses-dev:armhf). The tests run under qemu-user.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# find_library and find_package look in /usr/lib/arm-linux-gnueabihf.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config answers for the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
# The loader and the libraries sit in the multiarch directories, where
# qemu finds them without a prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# The package's architecture.
set(VEXO_DEB_ARCH armhf)
