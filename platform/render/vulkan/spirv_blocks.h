#pragma once
// What a SPIR-V module says of its blocks and structs: names, member
// offsets, array strides and the sizes of the types members can have, read
// from the module's own decorations (OpName, OpDecorate ArrayStride /
// Binding / DescriptorSet, OpMemberDecorate Offset / MatrixStride). A
// pipeline reads the size of its constants block from here when it is
// made, so that a C++ block of another size is refused where it is bound.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine::platform::gpu {

class SpirvBlocks {
 public:
  // A stream that is not SPIR-V, or breaks off, leaves what was read before
  // the break (nothing for a bad header).
  SpirvBlocks(const uint32_t* words, size_t count);

  bool Valid() const { return valid_; }
  // The structs of that name that carry offsets (a struct copied into a
  // local variable has a twin without them).
  std::vector<uint32_t> Structs(const std::string& name) const;
  // Its members' offsets in member order (~0u for a member without one).
  std::vector<uint32_t> Offsets(uint32_t id) const;
  // Where the struct's last member ends (a runtime array ends where it
  // starts); 0 for what cannot be measured.
  uint32_t End(uint32_t id) const;
  // The stride between elements of an array of this struct (0: none seen).
  uint32_t ElementStride(uint32_t id) const;
  // The block variable at (set, binding) and its struct; 0 for none.
  uint32_t VariableAt(uint32_t set, uint32_t binding) const;
  uint32_t BlockAt(uint32_t set, uint32_t binding) const;
  // Where the last member the module reads of the variable's block ends
  // (End when the block is read whole, or members by an index not known
  // until run time); 0 when nothing reads it.
  uint32_t ReadEnd(uint32_t variable) const;
  // Its type name as the shader declared it ("" for none).
  std::string NameOf(uint32_t id) const;

 private:
  uint32_t MemberSize(uint32_t structId, uint32_t member) const;
  uint32_t TypeSize(uint32_t type, int32_t depth) const;
  uint32_t EndAt(uint32_t id, int32_t depth) const;

  bool valid_ = false;
  std::map<uint32_t, std::string> names_;
  std::map<uint32_t, std::vector<uint32_t>> members_;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> offsets_;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> matrixStrides_;
  std::map<uint32_t, uint32_t> strides_;
  std::map<uint32_t, uint32_t> sizes_;
  std::map<uint32_t, uint32_t> matrices_;                     // column count
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> arrays_;  // element type, length constant (0: runtime)
  std::map<uint32_t, uint32_t> constants_;
  std::map<uint32_t, uint32_t> pointers_;  // pointer type -> pointee
  std::map<uint32_t, uint32_t> variables_;  // variable -> its pointer type
  std::map<uint32_t, uint32_t> bindings_;
  std::map<uint32_t, uint32_t> sets_;
  // Access chains into a variable: its first index's constant, or ~0u when
  // it is not one; a whole load reads ~0u.
  std::multimap<uint32_t, uint32_t> reads_;
};

// A shader's constants block (set 0, binding 0): where the last member it
// reads ends (SpirvBlocks::ReadEnd) and the block's type name. False when
// the code declares none (or is not SPIR-V).
bool ConstantsBlockOf(const uint32_t* code, size_t bytes, uint32_t* readEnd, std::string* name);
// Why a draw or dispatch was refused for its constants: the block given
// (`set`, of `size` bytes) or none, against the `need` bytes the
// pipeline's shaders read of the block `name`.
std::string BlockRefusalText(bool set, uint64_t size, uint64_t need, const std::string& name);

}  // namespace engine::platform::gpu
