# Build for DOS on the PC with Debian's GCC: 16-bit real-mode code from g++ -m16 (which GNU as
# assembles as .code16gcc), linked by GNU ld into a code segment and a data segment of up to 64 KiB
# each and written out as an MZ .EXE. There is no C library and no DOS extender: dos/ brings the
# entry, the runtime and the calls. new is taken to align to 4, as the runtime's heap does.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TOLV_DOS ON)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The compiler checks link nothing: a program needs dos/'s entry and runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# 16-bit code for an i386 and later (the code still uses 32-bit registers through operand-size
# prefixes, as -m16 does), without exceptions, RTTI, position independence, unwind tables, stack
# protector or guarded statics, each function and object in a section of its own so that the link
# keeps only what the program reaches. The reading pass scans byte by byte (no vector unit, no
# CPU-feature probe) through a buffer of 2 KiB on the stack.
set(TOLV_DOS_FLAGS "-m16 -march=i386 -mpreferred-stack-boundary=2 -mregparm=3 -fno-pic -fno-pie -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -faligned-new=4 -ffunction-sections -fdata-sections -DTOLV_DOS -DTOLV_SCAN_PORTABLE -DTOLV_READ_BUFFER_SIZE=2048")
set(CMAKE_CXX_FLAGS_INIT "${TOLV_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
# -Oz, the smallest code GCC makes (CMake would put its own -Os after an _INIT value).
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of the MinSizeRel build")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
