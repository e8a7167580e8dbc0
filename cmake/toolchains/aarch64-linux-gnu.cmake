# Cross-builds for 64-bit ARM Linux with Debian's cross compiler and the multiarch :arm64
# development packages (scripts/build-arm64 installs both). Programs the build runs (the
# built-in content maker, test discovery) run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(HOLO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HOLO_QEMU_AARCH64})

# Multiarch: the arm64 libraries live beside the host's, under the same root, so only the
# package configuration search is narrowed to them; headers of architecture-independent
# packages (json, glm, stb) are shared.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
