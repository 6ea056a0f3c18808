# Building guest C programs with the SH-4 cross compiler into the files Talvo boots:
#   <dir>/IP.BIN, <dir>/PROGRAM.BIN           scrambled program (the default load)
#   <dir>/plain/IP.BIN, <dir>/plain/PROGRAM.BIN  the same program unscrambled (--plain)
#   <dir>/program.elf                          the linked ELF executable: Talvo boots it as it is
#                                              (no IP.BIN), and sh4-linux-gnu-objdump reads it
#
# talvo_guest_program(<target> OUTPUT_DIR <dir> SOURCES <c files...> [INCLUDES <dirs...>]
#                     [OPTIMIZE <level>])
# OPTIMIZE (-O1, -O2 or -Os) replaces the default -O0 (see below) in the program's own files; the
# runtime stays at -O0, so that the compiler's faults do not reach the code that reports results.
#
# -g: debug information in program.elf for gdb-multiarch; the image objcopy makes is the same.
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
  -g -m4 -ml -O0 -ffreestanding -nostdlib -fno-builtin -fno-pic -fno-pie
  -fno-tree-loop-distribute-patterns -ffp-contract=off -fno-math-errno -mdiv=call-div1
  -fno-asynchronous-unwind-tables -fno-stack-protector -std=gnu11 -Wall -Wextra)

# The flags at an optimisation level; -O0 when level is empty.
function(talvo_guest_cflags variable level)
  set(cflags ${TALVO_GUEST_CFLAGS})
  if(level)
    list(TRANSFORM cflags REPLACE "^-O0$" ${level})
  endif()
  set(${variable} ${cflags} PARENT_SCOPE)
endfunction()

function(talvo_guest_program target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;OPTIMIZE" "SOURCES;INCLUDES" ${ARGN})
  if(NOT SH4_GCC OR NOT SH4_OBJCOPY)
    message(FATAL_ERROR "The SH-4 cross compiler is missing: run scripts/deps")
  endif()
  talvo_guest_cflags(cflags "${ARG_OPTIMIZE}")
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects)
  set(includes -I${TALVO_GUEST_RUNTIME_DIR})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()

  set(objects)
  set(runtime ${TALVO_GUEST_RUNTIME_DIR}/crt0.s ${TALVO_GUEST_RUNTIME_DIR}/result.c
              ${TALVO_GUEST_RUNTIME_DIR}/string.c ${TALVO_GUEST_RUNTIME_DIR}/divdi3.c)
  foreach(source ${runtime} ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME)
    set(object ${work}/${stem}.o)
    set(flags ${cflags})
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

  set(dir ${ARG_OUTPUT_DIR})
  set(elf ${dir}/program.elf)
  set(image ${dir}/plain/PROGRAM.BIN)
  add_custom_command(
    OUTPUT ${elf} ${image} ${dir}/plain/IP.BIN ${dir}/IP.BIN ${dir}/PROGRAM.BIN
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plain
    COMMAND ${SH4_GCC} ${cflags} -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments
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

# talvo_guest_linux_program(<output> START <files...> SOURCES <c files...> [OPTIMIZE <level>])
# The same C code as a static Linux SH-4 program for qemu-sh4: the given start code (it calls main
# and writes the result area out), the runtime with its result area in .bss (TALVO_HOST), no C
# library, only libgcc. As for talvo_guest_program, OPTIMIZE applies to SOURCES only.
function(talvo_guest_linux_program output)
  cmake_parse_arguments(ARG "" "OPTIMIZE" "START;SOURCES" ${ARGN})
  talvo_guest_cflags(cflags "${ARG_OPTIMIZE}")
  set(runtime ${ARG_START} ${TALVO_GUEST_RUNTIME_DIR}/result.c ${TALVO_GUEST_RUNTIME_DIR}/string.c
      ${TALVO_GUEST_RUNTIME_DIR}/divdi3.c)
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(stem ${source} NAME)
    set(object ${output}.objects/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output}.objects
      COMMAND ${SH4_GCC} ${cflags} -DTALVO_HOST -I${TALVO_GUEST_RUNTIME_DIR} -c ${source} -o ${object}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  get_filename_component(name ${output} NAME)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${SH4_GCC} ${TALVO_GUEST_CFLAGS} -DTALVO_HOST -I${TALVO_GUEST_RUNTIME_DIR} -static -no-pie
            -Wl,--build-id=none -o ${output} ${runtime} ${objects} -lgcc
    DEPENDS ${runtime} ${objects}
    COMMENT "Building ${name} as a Linux SH-4 program for qemu-sh4"
    VERBATIM)
endfunction()
