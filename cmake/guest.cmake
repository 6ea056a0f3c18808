# Building guest SH-4 code with the cross toolchain.
find_program(SH4_AS sh4-linux-gnu-as)
find_program(SH4_LD sh4-linux-gnu-ld)
find_program(SH4_OBJCOPY sh4-linux-gnu-objcopy)
find_program(SH4_GCC sh4-linux-gnu-gcc)

# Assembles one SH-4 source into a raw image linked at load_address.
function(talvo_guest_asm_binary output source load_address)
  # Files the source includes are looked for beside it; further arguments are files it depends on.
  get_filename_component(source_dir ${source} DIRECTORY)
  if(NOT SH4_AS OR NOT SH4_LD OR NOT SH4_OBJCOPY)
    message(FATAL_ERROR "The SH-4 binutils are missing: run scripts/deps")
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${SH4_AS} --isa=sh4 -little -I ${source_dir} -o ${output}.o ${source}
    COMMAND ${SH4_LD} -EL -Ttext=${load_address} -o ${output}.elf ${output}.o
    COMMAND ${SH4_OBJCOPY} -O binary -j .text ${output}.elf ${output}
    DEPENDS ${source} ${ARGN}
    COMMENT "Assembling guest code ${source}"
    VERBATIM)
endfunction()
