// The C++ twins of the shaders' blocks against the member offsets the
// compiled SPIR-V carries.
#include "render/scenedraw/shader_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/vulkan/spirv_blocks.h"

namespace engine {
namespace {

using platform::gpu::SpirvBlocks;

TEST(ShaderLayoutTest, EveryBlocksTwinHasTheShadersOffsetsAndSize) {
  const std::vector<ShaderBlockLayout> layouts = SceneShaderBlockLayouts();
  ASSERT_FALSE(layouts.empty());
  for (const ShaderBlockLayout& layout : layouts) {
    SCOPED_TRACE(std::string(layout.shaderStruct) + " in " + layout.stage);
    const SpirvBlocks spirv(layout.spirv, layout.spirvBytes / 4);
    const std::vector<uint32_t> ids = spirv.Structs(layout.shaderStruct);
    ASSERT_FALSE(ids.empty()) << "the shader has no struct of that name with offsets";
    for (const uint32_t id : ids) {
      EXPECT_EQ(spirv.Offsets(id), layout.offsets);
      // An array's element takes its stride; a block at least what its
      // members span, and no more than the padding of a 16-byte row.
      const uint32_t stride = spirv.ElementStride(id);
      if (stride != 0) {
        EXPECT_EQ(layout.size, stride);
      } else {
        const uint32_t end = spirv.End(id);
        EXPECT_GE(layout.size, end);
        EXPECT_LT(layout.size, end + 16u);
      }
    }
  }
}

}  // namespace
}  // namespace engine
