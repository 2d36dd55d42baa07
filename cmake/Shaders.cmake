# The renderer's GLSL (render/shaders/glsl/) compiled to SPIR-V at build
# time; each stage becomes a header of 32-bit words (kSpv_<name>_<stage>)
# under the generated folder, included by the code that makes pipelines.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
set(SHADER_SOURCE_DIR ${CMAKE_SOURCE_DIR}/render/shaders/glsl)
set(SHADER_OUTPUT_DIR ${CMAKE_BINARY_DIR}/generated/render/shaders)
file(MAKE_DIRECTORY ${SHADER_OUTPUT_DIR})
file(GLOB SHADER_STAGES CONFIGURE_DEPENDS ${SHADER_SOURCE_DIR}/*.vert ${SHADER_SOURCE_DIR}/*.frag
  ${SHADER_SOURCE_DIR}/*.comp)
file(GLOB SHADER_INCLUDES CONFIGURE_DEPENDS ${SHADER_SOURCE_DIR}/*.glsl)
set(SHADER_HEADERS)
foreach(stage IN LISTS SHADER_STAGES)
  get_filename_component(stage_name ${stage} NAME_WE)
  get_filename_component(stage_ext ${stage} EXT)
  string(SUBSTRING ${stage_ext} 1 -1 stage_kind)
  set(header ${SHADER_OUTPUT_DIR}/${stage_name}_${stage_kind}.spv.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.3 --quiet --vn kSpv_${stage_name}_${stage_kind}
            -o ${header} ${stage}
    DEPENDS ${stage} ${SHADER_INCLUDES}
    COMMENT "SPIR-V of ${stage_name}.${stage_kind}" VERBATIM)
  list(APPEND SHADER_HEADERS ${header})
endforeach()
add_custom_target(render_shaders DEPENDS ${SHADER_HEADERS})
add_dependencies(render_obj render_shaders)
