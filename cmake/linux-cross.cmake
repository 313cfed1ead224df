# Owns what every cross build for a Linux board shares, given TOLV_CROSS_TRIPLET (the GNU triplet,
# as Debian's cross compilers are named) and TOLV_CROSS_QEMU (the qemu-user program of the
# processor, with its options) by the toolchain file that includes it.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TOLV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TOLV_CROSS_TRIPLET}-g++)

# Libraries and headers come from Debian's multiarch folders (/usr/lib/<triplet>, the packages of
# the architecture after dpkg --add-architecture), which the cross compiler searches itself and
# find_library and find_package search through CMAKE_LIBRARY_ARCHITECTURE; build tools from the
# host.

# The test programs run through qemu-user on the same multiarch libraries that a board's Debian
# has, with no sysroot of the cross compiler's (-L): with one, qemu 7.2 hangs or crashes in the
# child of every fork of a dynamically linked program.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLV_CROSS_QEMU})
