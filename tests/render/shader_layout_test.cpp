// The C++ twins of the shaders' blocks against the member offsets the
// compiled SPIR-V carries.
#include "render/scenedraw/shader_blocks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace engine {
namespace {

// What a SPIR-V module says of its structs: names, member types and
// offsets, array strides and the sizes of the types members can have.
class SpirvStructs {
 public:
  SpirvStructs(const uint32_t* words, size_t count) {
    if (count < 5 || words[0] != 0x07230203u) return;
    for (size_t at = 5; at < count;) {
      const uint32_t opcode = words[at] & 0xffffu;
      const uint32_t length = words[at] >> 16;
      if (length == 0 || at + length > count) return;  // a broken stream stops the reading
      const uint32_t* w = words + at;
      switch (opcode) {
        case 5:  // OpName
          if (length >= 3) names_[w[1]] = reinterpret_cast<const char*>(w + 2);
          break;
        case 71:  // OpDecorate
          if (length >= 4 && w[2] == 6) strides_[w[1]] = w[3];  // ArrayStride
          break;
        case 72:  // OpMemberDecorate
          if (length >= 5 && w[3] == 35) offsets_[w[1]][w[2]] = w[4];  // Offset
          if (length >= 5 && w[3] == 7) matrixStrides_[w[1]][w[2]] = w[4];  // MatrixStride
          break;
        case 21:  // OpTypeInt
        case 22:  // OpTypeFloat
          if (length >= 3) sizes_[w[1]] = w[2] / 8;
          break;
        case 23:  // OpTypeVector
          if (length >= 4) sizes_[w[1]] = sizes_[w[2]] * w[3];
          break;
        case 24:  // OpTypeMatrix: columns of vectors, each at the member's matrix stride
          if (length >= 4) matrices_[w[1]] = w[3];
          break;
        case 28:  // OpTypeArray
          if (length >= 4) arrays_[w[1]] = {w[2], w[3]};
          break;
        case 29:  // OpTypeRuntimeArray
          if (length >= 3) arrays_[w[1]] = {w[2], 0};
          break;
        case 30:  // OpTypeStruct
          members_[w[1]] = std::vector<uint32_t>(w + 2, w + length);
          break;
        case 43:  // OpConstant
          if (length >= 4) constants_[w[2]] = w[3];
          break;
        default:
          break;
      }
      at += length;
    }
  }

  // The structs of that name that carry offsets (a struct copied into a
  // local variable has a twin without them).
  std::vector<uint32_t> Structs(const std::string& name) const {
    std::vector<uint32_t> out;
    for (const auto& [id, text] : names_) {
      if (text == name && members_.count(id) != 0 && offsets_.count(id) != 0) out.push_back(id);
    }
    return out;
  }
  std::vector<uint32_t> Offsets(uint32_t id) const {
    std::vector<uint32_t> out;
    const auto members = members_.find(id);
    const auto offsets = offsets_.find(id);
    if (members == members_.end() || offsets == offsets_.end()) return out;
    for (uint32_t m = 0; m < members->second.size(); ++m) {
      const auto found = offsets->second.find(m);
      out.push_back(found != offsets->second.end() ? found->second : ~0u);
    }
    return out;
  }
  // Where the struct's last member ends (a runtime array ends where it
  // starts); 0 for what cannot be measured.
  uint32_t End(uint32_t id) const {
    const std::vector<uint32_t> offsets = Offsets(id);
    if (offsets.empty()) return 0;
    const uint32_t last = static_cast<uint32_t>(offsets.size() - 1);
    return offsets[last] + MemberSize(id, last);
  }
  // The stride between elements of an array of this struct (0: none seen).
  uint32_t ElementStride(uint32_t id) const {
    for (const auto& [array, shape] : arrays_) {
      const auto stride = strides_.find(array);
      if (shape.first == id && stride != strides_.end()) return stride->second;
    }
    return 0;
  }

 private:
  uint32_t MemberSize(uint32_t structId, uint32_t member) const {
    const uint32_t type = members_.at(structId)[member];
    if (const auto m = matrices_.find(type); m != matrices_.end()) {
      const auto strides = matrixStrides_.find(structId);
      const uint32_t stride = strides != matrixStrides_.end() && strides->second.count(member) != 0
                                  ? strides->second.at(member)
                                  : 16;
      return stride * m->second;
    }
    return TypeSize(type);
  }
  uint32_t TypeSize(uint32_t type) const {
    if (const auto s = sizes_.find(type); s != sizes_.end()) return s->second;
    if (const auto a = arrays_.find(type); a != arrays_.end()) {
      const auto stride = strides_.find(type);
      const auto length = constants_.find(a->second.second);
      if (a->second.second == 0) return 0;  // runtime array
      return stride != strides_.end() && length != constants_.end() ? stride->second * length->second : 0;
    }
    if (members_.count(type) != 0) return End(type);
    return 0;
  }

  std::map<uint32_t, std::string> names_;
  std::map<uint32_t, std::vector<uint32_t>> members_;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> offsets_;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> matrixStrides_;
  std::map<uint32_t, uint32_t> strides_;
  std::map<uint32_t, uint32_t> sizes_;
  std::map<uint32_t, uint32_t> matrices_;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> arrays_;  // element type, length constant (0: runtime)
  std::map<uint32_t, uint32_t> constants_;
};

TEST(ShaderLayoutTest, EveryBlocksTwinHasTheShadersOffsetsAndSize) {
  const std::vector<ShaderBlockLayout> layouts = SceneShaderBlockLayouts();
  ASSERT_FALSE(layouts.empty());
  for (const ShaderBlockLayout& layout : layouts) {
    SCOPED_TRACE(std::string(layout.shaderStruct) + " in " + layout.stage);
    const SpirvStructs spirv(layout.spirv, layout.spirvBytes / 4);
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
