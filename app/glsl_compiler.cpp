/*
 * Takes one GLSL source through preprocessing, parsing, linking and SPIR-V generation. A failure
 * in the first three leaves the library's log and no words; otherwise the words are filled and the
 * log stays empty.
 */
#include "app/glsl_compiler.h"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <mutex>

namespace engine {

GlslCompileResult CompileGlsl(const std::string& source, GlslStage stage, bool targetSpirv13,
                              bool debugInfo) {
  // Concurrent first callers wait here until the process-wide setup is done.
  static std::once_flag once;
  std::call_once(once, [] { glslang_initialize_process(); });

  // Indexed by the enum's value, so the order must match GlslStage: Compute is 2 and picks the
  // third entry.
  const glslang_stage_t stages[] = {GLSLANG_STAGE_VERTEX, GLSLANG_STAGE_FRAGMENT,
                                    GLSLANG_STAGE_COMPUTE};
  glslang_input_t input = {};
  input.language = GLSLANG_SOURCE_GLSL;
  input.stage = stages[static_cast<int>(stage)];
  input.client = GLSLANG_CLIENT_VULKAN;
  input.client_version = targetSpirv13 ? GLSLANG_TARGET_VULKAN_1_1 : GLSLANG_TARGET_VULKAN_1_0;
  input.target_language = GLSLANG_TARGET_SPV;
  input.target_language_version = targetSpirv13 ? GLSLANG_TARGET_SPV_1_3 : GLSLANG_TARGET_SPV_1_0;
  input.code = source.c_str();
  // Used only when the source has no #version line of its own.
  input.default_version = 450;
  input.default_profile = GLSLANG_NO_PROFILE;
  input.messages = GLSLANG_MSG_DEFAULT_BIT;
  input.resource = glslang_default_resource();

  GlslCompileResult result;
  glslang_shader_t* shader = glslang_shader_create(&input);
  if (!glslang_shader_preprocess(shader, &input) || !glslang_shader_parse(shader, &input)) {
    // Copied before the delete frees the library's text.
    result.log = glslang_shader_get_info_log(shader);
    glslang_shader_delete(shader);
    return result;
  }
  glslang_program_t* program = glslang_program_create();
  glslang_program_add_shader(program, shader);
  if (!glslang_program_link(program, GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT)) {
    result.log = glslang_program_get_info_log(program);
  } else {
    glslang_spv_options_t options = {};
    options.generate_debug_info = debugInfo;
    options.validate = true;
    glslang_program_SPIRV_generate_with_options(program, input.stage, &options);
    const size_t count = glslang_program_SPIRV_get_size(program);
    const unsigned int* words = glslang_program_SPIRV_get_ptr(program);
    // The count is in 32-bit words, not bytes; the program owns them until its delete.
    result.words.assign(words, words + count);
  }
  // The program goes first, as it still refers to the shader.
  glslang_program_delete(program);
  glslang_shader_delete(shader);
  return result;
}

}  // namespace engine
