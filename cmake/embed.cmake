# Links a file into a target as read-only data: symbols <symbol>_begin and <symbol>_end.
# Large blobs stay out of the compiler: the assembler includes the bytes as they are.
function(mv_embed_file target symbol file)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${asm}.in"
       ".section .rodata.${symbol},\"a\"\n"
       ".balign 16\n"
       ".global ${symbol}_begin\n.type ${symbol}_begin, @object\n${symbol}_begin:\n"
       ".incbin \"@MV_EMBED_FILE@\"\n"
       ".global ${symbol}_end\n.type ${symbol}_end, @object\n${symbol}_end:\n"
       ".byte 0\n"
       ".section .note.GNU-stack,\"\",@progbits\n")
  set(MV_EMBED_FILE "${file}")
  configure_file("${asm}.in" "${asm}" @ONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${asm}")
endfunction()
