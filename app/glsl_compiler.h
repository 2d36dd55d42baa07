#pragma once
// GLSL to SPIR-V through the shader compiler front end, for the program's
// codec report and the codec tests.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class GlslStage { Vertex, Fragment, Compute };

struct GlslCompileResult {
  std::vector<uint32_t> words;  // empty on failure
  std::string log;
};

// targetSpirv13: SPIR-V 1.3 for Vulkan 1.1; otherwise SPIR-V 1.0 for
// Vulkan 1.0. debugInfo adds source names and lines.
GlslCompileResult CompileGlsl(const std::string& source, GlslStage stage, bool targetSpirv13,
                              bool debugInfo);

}  // namespace engine
