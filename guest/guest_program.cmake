# Building guest C programs in the source tree: the runtime beside this file, the tools built
# here. The function itself is the installed SDK's (cmake/TalvoGuestProgram.cmake), which says
# what it makes and why the code is built as it is.
set(TALVO_GUEST_RUNTIME_DIR ${CMAKE_CURRENT_LIST_DIR}/runtime)
set(TALVO_GUEST_MKIPBIN $<TARGET_FILE:mkipbin>)
set(TALVO_GUEST_SCRAMBLE $<TARGET_FILE:scramble>)
set(TALVO_GUEST_TOOL_DEPENDS mkipbin scramble)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/TalvoGuestProgram.cmake)

# talvo_guest_linux_program(<output> START <files...> SOURCES <c files...> [OPTIMIZE <level>]
#                           [OPTIONS <flags...>])
# The same C code as a static Linux SH-4 program for qemu-sh4: the given start code (it calls main
# and writes the result area out), the runtime with its result area in .bss (TALVO_HOST), no C
# library, only libgcc. As for talvo_guest_program, OPTIMIZE and OPTIONS apply to SOURCES only.
function(talvo_guest_linux_program output)
  cmake_parse_arguments(ARG "" "OPTIMIZE" "START;SOURCES;OPTIONS" ${ARGN})
  talvo_guest_cflags(cflags "${ARG_OPTIMIZE}")
  set(runtime ${ARG_START} ${TALVO_GUEST_RUNTIME_DIR}/result.c ${TALVO_GUEST_RUNTIME_DIR}/string.c
      ${TALVO_GUEST_RUNTIME_DIR}/divdi3.c ${TALVO_GUEST_RUNTIME_DIR}/host_calls.c)
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(stem ${source} NAME)
    set(object ${output}.objects/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output}.objects
      COMMAND ${SH4_GCC} ${cflags} ${ARG_OPTIONS} -DTALVO_HOST -I${TALVO_GUEST_RUNTIME_DIR} -c ${source} -o ${object}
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
