/*
 * Reads a SPIR-V word stream once and answers questions about the layout of its blocks from what
 * it kept. The constructor files each declaration it knows in maps keyed by result id, because
 * names and decorations come before the types and variables they describe. The const queries join
 * those maps afterwards and never go back to the words. ConstantsBlockOf ties the steps together:
 * it finds the block variable at set 0, binding 0, then measures how far the recorded reads reach
 * into it.
 */
#include "platform/render/vulkan/spirv_blocks.h"

#include <cinttypes>
#include <cstdio>

#include <spirv/unified1/spirv.hpp>

namespace engine::platform::gpu {

namespace {
// Struct members nest no deeper than this in any shader the engine has; a
// deeper (or a cyclic, broken) module measures as 0.
constexpr int32_t MaxNesting = 16;
}  // namespace

SpirvBlocks::SpirvBlocks(const uint32_t* words, size_t count) {
  if (words == nullptr || count < 5 || words[0] != spv::MagicNumber) return;
  valid_ = true;
  for (size_t at = 5; at < count;) {
    // The first word of an instruction holds its word count in the high half and its opcode in the
    // low half: 0x0004002B is opcode 43 (OpConstant), four words long.
    const uint32_t opcode = words[at] & spv::OpCodeMask;
    const uint32_t length = words[at] >> spv::WordCountShift;
    // A zero length would keep the loop in place, and a length past the remaining words would read
    // beyond the stream. Since at < count, the subtraction cannot wrap.
    if (length == 0 || length > count - at) return;  // a broken stream stops the reading
    const uint32_t* w = words + at;
    switch (static_cast<spv::Op>(opcode)) {
      case spv::OpName:
        if (length >= 3) {
          // A literal string, NUL-terminated within the instruction.
          const char* text = reinterpret_cast<const char*>(w + 2);
          // The opcode word and the target id come before the text, so an instruction of 4 words
          // has room for 8 characters. The bound holds even when the terminator is absent.
          const size_t room = (length - 2) * 4;
          size_t n = 0;
          while (n < room && text[n] != '\0') ++n;
          names_[w[1]] = std::string(text, n);
        }
        break;
      case spv::OpDecorate:
        if (length >= 4 && w[2] == spv::DecorationArrayStride) strides_[w[1]] = w[3];
        if (length >= 4 && w[2] == spv::DecorationBinding) bindings_[w[1]] = w[3];
        if (length >= 4 && w[2] == spv::DecorationDescriptorSet) sets_[w[1]] = w[3];
        break;
      case spv::OpMemberDecorate:
        if (length >= 5 && w[3] == spv::DecorationOffset) offsets_[w[1]][w[2]] = w[4];
        if (length >= 5 && w[3] == spv::DecorationMatrixStride) matrixStrides_[w[1]][w[2]] = w[4];
        break;
      case spv::OpTypeInt:
      case spv::OpTypeFloat:
        if (length >= 3) sizes_[w[1]] = w[2] / 8;
        break;
      case spv::OpTypeBool:
        if (length >= 2) sizes_[w[1]] = 4;
        break;
      case spv::OpTypeVector:
        if (length >= 4) {
          // A component type is declared before its vector, so its size is already filed: three
          // 32-bit floats give 4 * 3 = 12. An unknown component leaves 0.
          const auto component = sizes_.find(w[2]);
          sizes_[w[1]] = component != sizes_.end() ? component->second * w[3] : 0;
        }
        break;
      case spv::OpTypeMatrix:  // columns of vectors, each at the member's matrix stride
        if (length >= 4) matrices_[w[1]] = w[3];
        break;
      case spv::OpTypeArray:
        // The second value is the id of the length constant, not the length. A length given by a
        // specialization constant is not in constants_, so TypeSize measures such an array as 0.
        if (length >= 4) arrays_[w[1]] = {w[2], w[3]};
        break;
      case spv::OpTypeRuntimeArray:
        if (length >= 3) arrays_[w[1]] = {w[2], 0};
        break;
      case spv::OpTypeStruct:
        if (length >= 2) members_[w[1]] = std::vector<uint32_t>(w + 2, w + length);
        break;
      case spv::OpTypePointer:
        if (length >= 4) pointers_[w[1]] = w[3];
        break;
      case spv::OpConstant:
        // The value follows the type and result ids. Of a 64-bit constant this keeps the low word.
        if (length >= 4) constants_[w[2]] = w[3];
        break;
      case spv::OpVariable:
        if (length >= 4) variables_[w[2]] = w[1];
        break;
      case spv::OpAccessChain:
      case spv::OpInBoundsAccessChain:
        // Ids are defined before their use: the index constant is known.
        if (length >= 5 && variables_.count(w[3]) != 0) {
          // w[3] is the chain's base and w[4] its first index, which for a block selects the
          // member. Deeper indices are ignored, so reading one array element counts as reading the
          // whole member.
          const auto index = constants_.find(w[4]);
          reads_.emplace(w[3], index != constants_.end() ? index->second : ~0u);
        }
        break;
      case spv::OpLoad:
        if (length >= 4 && variables_.count(w[3]) != 0) reads_.emplace(w[3], ~0u);
        break;
      default:
        break;
    }
    at += length;
  }
}

std::vector<uint32_t> SpirvBlocks::Structs(const std::string& name) const {
  std::vector<uint32_t> out;
  for (const auto& [id, text] : names_) {
    if (text == name && members_.count(id) != 0 && offsets_.count(id) != 0) out.push_back(id);
  }
  return out;
}

std::vector<uint32_t> SpirvBlocks::Offsets(uint32_t id) const {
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

uint32_t SpirvBlocks::End(uint32_t id) const { return EndAt(id, 0); }

// Only the last member decides the end: offsets 0 and 16 with a vec4 last give 16 + 16 = 32. The
// depth grows through nested structs, so a cycle ends at MaxNesting with 0.
uint32_t SpirvBlocks::EndAt(uint32_t id, int32_t depth) const {
  if (depth > MaxNesting) return 0;
  const std::vector<uint32_t> offsets = Offsets(id);
  if (offsets.empty() || offsets.back() == ~0u) return 0;
  const uint32_t last = static_cast<uint32_t>(offsets.size() - 1);
  const uint32_t type = members_.at(id)[last];
  if (matrices_.count(type) != 0) return offsets.back() + MemberSize(id, last);
  return offsets.back() + TypeSize(type, depth + 1);
}

// A matrix is measured here and not in TypeSize because its stride is decorated on the struct
// member, not on the type. Four columns at stride 16 give 64; without a recorded stride 16 is
// assumed.
uint32_t SpirvBlocks::MemberSize(uint32_t structId, uint32_t member) const {
  const uint32_t type = members_.at(structId)[member];
  if (const auto m = matrices_.find(type); m != matrices_.end()) {
    const auto strides = matrixStrides_.find(structId);
    const uint32_t stride = strides != matrixStrides_.end() && strides->second.count(member) != 0
                                ? strides->second.at(member)
                                : 16;
    return stride * m->second;
  }
  return TypeSize(type, 1);
}

uint32_t SpirvBlocks::TypeSize(uint32_t type, int32_t depth) const {
  if (depth > MaxNesting) return 0;
  if (const auto s = sizes_.find(type); s != sizes_.end()) return s->second;
  if (const auto a = arrays_.find(type); a != arrays_.end()) {
    if (a->second.second == 0) return 0;  // a runtime array
    const auto stride = strides_.find(type);
    const auto length = constants_.find(a->second.second);
    // The stride already includes padding between elements: 8 elements at stride 16 are 128 bytes,
    // whatever the element's own size.
    return stride != strides_.end() && length != constants_.end() ? stride->second * length->second : 0;
  }
  // A nested struct counts up to the end of its last member, without tail padding: a vec4 followed
  // by a vec3 gives 28, not 32.
  if (members_.count(type) != 0) return EndAt(type, depth + 1);
  return 0;
}

uint32_t SpirvBlocks::ElementStride(uint32_t id) const {
  for (const auto& [array, shape] : arrays_) {
    const auto stride = strides_.find(array);
    if (shape.first == id && stride != strides_.end()) return stride->second;
  }
  return 0;
}

uint32_t SpirvBlocks::VariableAt(uint32_t set, uint32_t binding) const {
  for (const auto& [variable, pointer] : variables_) {
    const auto b = bindings_.find(variable);
    const auto s = sets_.find(variable);
    // A variable without a set decoration counts as set 0. The pointee must also be a struct, so
    // an image or sampler at the same binding is passed over.
    if (b == bindings_.end() || b->second != binding || (s != sets_.end() ? s->second : 0) != set) continue;
    const auto pointee = pointers_.find(pointer);
    if (pointee != pointers_.end() && members_.count(pointee->second) != 0) return variable;
  }
  return 0;
}

uint32_t SpirvBlocks::BlockAt(uint32_t set, uint32_t binding) const {
  const uint32_t variable = VariableAt(set, binding);
  // The at() calls find their entries because VariableAt returns a variable only after both
  // lookups succeeded.
  return variable != 0 ? pointers_.at(variables_.at(variable)) : 0;
}

// Takes the furthest end among the recorded reads. With a mat4 at 0 and vec4s at 64 and 80,
// reading only the middle member gives 64 + 16 = 80, and reading the last gives 96. A read of ~0u
// is past the member count and so falls back to the whole block.
uint32_t SpirvBlocks::ReadEnd(uint32_t variable) const {
  const auto type = variables_.find(variable);
  if (type == variables_.end()) return 0;
  const auto pointee = pointers_.find(type->second);
  if (pointee == pointers_.end() || members_.count(pointee->second) == 0) return 0;
  const uint32_t block = pointee->second;
  const std::vector<uint32_t> offsets = Offsets(block);
  const std::vector<uint32_t>& members = members_.at(block);
  uint32_t end = 0;
  const auto [first, last] = reads_.equal_range(variable);
  for (auto read = first; read != last; ++read) {
    const uint32_t m = read->second;
    if (m >= offsets.size() || offsets[m] == ~0u) return End(block);
    const uint32_t memberEnd = m + 1 == members.size() ? End(block) : offsets[m] + MemberSize(block, m);
    end = memberEnd > end ? memberEnd : end;
  }
  return end;
}

std::string SpirvBlocks::NameOf(uint32_t id) const {
  const auto found = names_.find(id);
  return found != names_.end() ? found->second : std::string();
}

// Both outputs stay untouched when the result is false. A true result may still come with a
// *readEnd of 0, for a block that is declared but not read.
bool ConstantsBlockOf(const uint32_t* code, size_t bytes, uint32_t* readEnd, std::string* name) {
  if (code == nullptr || bytes % 4 != 0) return false;
  const SpirvBlocks blocks(code, bytes / 4);
  const uint32_t variable = blocks.VariableAt(0, 0);
  if (variable == 0) return false;
  *readEnd = blocks.ReadEnd(variable);
  *name = blocks.NameOf(blocks.BlockAt(0, 0));
  return true;
}

std::string BlockRefusalText(bool set, uint64_t size, uint64_t need, const std::string& name) {
  // snprintf cuts a message that does not fit, so a very long block name is shortened and the text
  // stays terminated.
  char message[224];
  if (set) {
    std::snprintf(message, sizeof(message),
                  "constants block of %" PRIu64 " bytes refused: the pipeline's shaders read %" PRIu64 " bytes of %s",
                  size, need, name.c_str());
  } else {
    std::snprintf(message, sizeof(message),
                  "draw without a constants block refused: the pipeline's shaders read %" PRIu64 " bytes of %s", need,
                  name.c_str());
  }
  return message;
}

}  // namespace engine::platform::gpu
