# Compiles GLSL sources with glslc into SPIR-V files of the run-time asset tree.
# The output keeps the source's file name, stage ending included (x.frag -> x.frag
# holding SPIR-V), so the program loads shaders by their stage endings; sources
# therefore never live under a run-time shader folder. Dependencies on included
# files are tracked through glslc's depfiles; INCLUDE_DIRS are searched by
# #include directives.
#
#   kav_compile_shaders(TARGET name OUTPUT_DIR dir SOURCES a.vert b.frag ... [INCLUDE_DIRS dir ...])
function(kav_compile_shaders)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT_DIR" "SOURCES;INCLUDE_DIRS" ${ARGN})
  set(include_flags)
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_flags -I ${dir})
  endforeach()
  set(outputs)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source_abs ${source} ABSOLUTE)
    get_filename_component(name ${source} NAME)
    set(output ${ARG_OUTPUT_DIR}/${name})
    # Depfiles stay out of the run-time tree.
    string(MAKE_C_IDENTIFIER ${output} depname)
    set(depfile ${CMAKE_CURRENT_BINARY_DIR}/shader_deps/${depname}.d)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR} ${CMAKE_CURRENT_BINARY_DIR}/shader_deps
      COMMAND ${GLSLC} --target-env=vulkan1.2 -Werror ${include_flags} -MD -MF ${depfile} -o ${output} ${source_abs}
      DEPENDS ${source_abs}
      DEPFILE ${depfile}
      COMMENT "glslc ${name}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()
