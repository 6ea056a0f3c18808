# Building guest C programs with the SH-4 cross compiler into the files Talvo boots:
#   <dir>/IP.BIN, <dir>/PROGRAM.BIN           scrambled program (the default load)
#   <dir>/plain/IP.BIN, <dir>/plain/PROGRAM.BIN  the same program unscrambled (--plain)
#   <dir>/program.elf                          the linked ELF executable: Talvo boots it as it is
#                                              (no IP.BIN), and sh4-linux-gnu-objdump reads it
#
# talvo_guest_program(<target> OUTPUT_DIR <dir> SOURCES <c files...> [INCLUDES <dirs...>])
#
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

set(TALVO_GUEST_RUNTIME_DIR ${CMAKE_CURRENT_LIST_DIR}/runtime)
set(TALVO_GUEST_CFLAGS
  -m4 -ml -O0 -ffreestanding -nostdlib -fno-builtin -fno-pic -fno-pie
  -fno-tree-loop-distribute-patterns -ffp-contract=off -fno-math-errno -mdiv=call-div1
  -fno-asynchronous-unwind-tables -fno-stack-protector -std=gnu11 -Wall -Wextra)

function(talvo_guest_program target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;INCLUDES" ${ARGN})
  if(NOT SH4_GCC OR NOT SH4_OBJCOPY)
    message(FATAL_ERROR "The SH-4 cross compiler is missing: run scripts/deps")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects)
  set(includes -I${TALVO_GUEST_RUNTIME_DIR})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()

  set(objects)
  foreach(source ${TALVO_GUEST_RUNTIME_DIR}/crt0.s ${TALVO_GUEST_RUNTIME_DIR}/result.c
                 ${TALVO_GUEST_RUNTIME_DIR}/string.c ${TALVO_GUEST_RUNTIME_DIR}/divdi3.c ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME)
    set(object ${work}/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${SH4_GCC} ${TALVO_GUEST_CFLAGS} ${includes} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling guest code ${stem} for ${target}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(dir ${ARG_OUTPUT_DIR})
  set(elf ${dir}/program.elf)
  set(image ${dir}/plain/PROGRAM.BIN)
  add_custom_command(
    OUTPUT ${elf} ${image} ${dir}/plain/IP.BIN ${dir}/IP.BIN ${dir}/PROGRAM.BIN
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plain
    COMMAND ${SH4_GCC} ${TALVO_GUEST_CFLAGS} -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments
            -T ${TALVO_GUEST_RUNTIME_DIR}/guest.ld -o ${elf} ${objects} -lgcc
    COMMAND ${SH4_OBJCOPY} -O binary ${elf} ${image}
    COMMAND $<TARGET_FILE:mkipbin> PROGRAM.BIN ${dir}/plain/IP.BIN
    COMMAND $<TARGET_FILE:mkipbin> PROGRAM.BIN ${dir}/IP.BIN
    COMMAND $<TARGET_FILE:scramble> ${image} ${dir}/PROGRAM.BIN
    DEPENDS ${objects} ${TALVO_GUEST_RUNTIME_DIR}/guest.ld mkipbin scramble
    COMMENT "Linking guest program ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/IP.BIN ${dir}/PROGRAM.BIN ${dir}/plain/IP.BIN ${image})
endfunction()
