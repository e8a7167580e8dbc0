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
# Libraries whose arm64 package cannot sit beside the host's are unpacked by scripts/build-arm64
# into HOLO_ARM64_EXTRA and found there too.
# The toolchain is read again for every compiler check: they must see the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HOLO_ARM64_EXTRA)
set(holo_pc_dirs "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
if(HOLO_ARM64_EXTRA)
    set(holo_pc_dirs "${HOLO_ARM64_EXTRA}/usr/lib/aarch64-linux-gnu/pkgconfig:${HOLO_ARM64_EXTRA}/usr/lib/pkgconfig:${holo_pc_dirs}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${holo_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
