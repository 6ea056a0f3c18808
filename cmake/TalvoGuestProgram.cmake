# Building guest C programs with the SH-4 cross compiler into the files Talvo boots. Shared by
# the source tree (guest/guest_program.cmake) and the installed SDK (find_package(TalvoGuest)).
#
# talvo_guest_program(<name> SOURCES <c files...> [OUTPUT_DIR <dir>] [ELF <file name>]
#                     [INCLUDES <dirs...>] [OPTIMIZE <level>] [OPTIONS <flags...>])
# makes, in <dir> (default: the current build directory):
#   <name>.elf (or ELF's name)                 the linked ELF executable: Talvo boots it as it is
#                                              (no IP.BIN), gdb-multiarch and objdump read it
#   IP.BIN, PROGRAM.BIN                        the boot header and the scrambled image (the default load)
#   plain/IP.BIN, plain/PROGRAM.BIN            the same program unscrambled (--plain)
# OPTIMIZE (-O1, -O2, -O3 or -Os) replaces the default -O0 (see below) in the program's own files; the
# runtime stays at -O0, so that the compiler's faults do not reach the code that reports results.
# OPTIONS are further compiler flags for the program's own files, after the usual ones (so that
# -mdiv=call-table, say, replaces the default below).
#
# The includer sets TALVO_GUEST_RUNTIME_DIR (start code, linker script, headers, runtime),
# TALVO_GUEST_MKIPBIN and TALVO_GUEST_SCRAMBLE (the tools' commands) and TALVO_GUEST_TOOL_DEPENDS
# (what the link step waits for: the tools' targets in the tree, their files when installed).
#
# -g: debug information in the ELF for gdb-multiarch; the image objcopy makes is the same.
# Code generation: -m4 (the toolchain's SH-4 mode: double precision between functions, the
# compiler switches FPSCR.PR around float code itself; the start code sets PR = 1), little
# endian, freestanding, libgcc for the helpers the compiler calls that are written in assembly.
#
# -O0, not -O2: this cross compiler (Debian's GCC 12 for sh4) miscompiles optimised code. Its
# SH-specific T-bit combining pass takes a plain load such as `b = *p++` for a stored T bit and
# deletes the `tst` of a following `if (b == 0)`, so the branch reads a stale T bit; it happens
# at every level from -O1 up and cannot be switched off alone. Its libgcc is built optimised
# too, so the 64-bit division helpers come from runtime/divdi3.c instead. Integer division calls
# libgcc's shift-and-subtract routine (-mdiv=call-div1) rather than the one that divides through
# the FPU. Floating-point contraction is off on both sides, so a*b+c rounds twice on the guest
# (no FMAC) exactly as on the host.

find_program(SH4_GCC sh4-linux-gnu-gcc)
find_program(SH4_OBJCOPY sh4-linux-gnu-objcopy)

set(TALVO_GUEST_CFLAGS
  -g -m4 -ml -O0 -ffreestanding -nostdlib -fno-builtin -fno-pic -fno-pie
  -fno-tree-loop-distribute-patterns -ffp-contract=off -fno-math-errno -mdiv=call-div1
  -fno-asynchronous-unwind-tables -fno-stack-protector -std=gnu11 -Wall -Wextra)

# The runtime every program is linked with.
set(TALVO_GUEST_RUNTIME_SOURCES
  ${TALVO_GUEST_RUNTIME_DIR}/crt0.s ${TALVO_GUEST_RUNTIME_DIR}/result.c ${TALVO_GUEST_RUNTIME_DIR}/host_calls.c
  ${TALVO_GUEST_RUNTIME_DIR}/string.c ${TALVO_GUEST_RUNTIME_DIR}/divdi3.c)

# The flags at an optimisation level; -O0 when level is empty.
function(talvo_guest_cflags variable level)
  set(cflags ${TALVO_GUEST_CFLAGS})
  if(level)
    list(TRANSFORM cflags REPLACE "^-O0$" ${level})
  endif()
  set(${variable} ${cflags} PARENT_SCOPE)
endfunction()

function(talvo_guest_program target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;ELF;OPTIMIZE" "SOURCES;INCLUDES;OPTIONS" ${ARGN})
  if(NOT SH4_GCC OR NOT SH4_OBJCOPY)
    message(FATAL_ERROR "The SH-4 cross compiler (sh4-linux-gnu-gcc, sh4-linux-gnu-objcopy) is missing: "
                        "install gcc-sh4-linux-gnu and binutils-sh4-linux-gnu")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "talvo_guest_program(${target}) names no SOURCES")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_OUTPUT_DIR)
    set(dir ${ARG_OUTPUT_DIR})
  endif()
  set(elf_name ${target}.elf)
  if(ARG_ELF)
    set(elf_name ${ARG_ELF})
  endif()
  talvo_guest_cflags(cflags "${ARG_OPTIMIZE}")
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects)
  set(includes -I${TALVO_GUEST_RUNTIME_DIR})
  foreach(include_dir ${ARG_INCLUDES})
    get_filename_component(include_dir ${include_dir} ABSOLUTE)
    list(APPEND includes -I${include_dir})
  endforeach()

  set(objects)
  set(runtime ${TALVO_GUEST_RUNTIME_SOURCES})
  foreach(source ${runtime} ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME)
    set(object ${work}/${stem}.o)
    set(flags ${cflags} ${ARG_OPTIONS})
    if(source IN_LIST runtime)
      set(flags ${TALVO_GUEST_CFLAGS})
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${SH4_GCC} ${flags} ${includes} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling guest code ${stem} for ${target}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(elf ${dir}/${elf_name})
  set(image ${dir}/plain/PROGRAM.BIN)
  add_custom_command(
    OUTPUT ${elf} ${image} ${dir}/plain/IP.BIN ${dir}/IP.BIN ${dir}/PROGRAM.BIN
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plain
    COMMAND ${SH4_GCC} ${cflags} -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments
            -T ${TALVO_GUEST_RUNTIME_DIR}/guest.ld -o ${elf} ${objects} -lgcc
    COMMAND ${SH4_OBJCOPY} -O binary ${elf} ${image}
    COMMAND ${TALVO_GUEST_MKIPBIN} PROGRAM.BIN ${dir}/plain/IP.BIN
    COMMAND ${TALVO_GUEST_MKIPBIN} PROGRAM.BIN ${dir}/IP.BIN
    COMMAND ${TALVO_GUEST_SCRAMBLE} ${image} ${dir}/PROGRAM.BIN
    DEPENDS ${objects} ${TALVO_GUEST_RUNTIME_DIR}/guest.ld ${TALVO_GUEST_TOOL_DEPENDS}
    COMMENT "Linking guest program ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${elf} ${dir}/IP.BIN ${dir}/PROGRAM.BIN ${dir}/plain/IP.BIN ${image})
endfunction()
