#pragma once
// Small stored types for the reflected array serializer's tests and fuzz
// target: an i32 member type and a record of four of them with its array
// operations.
#include <cstdint>
#include <cstring>

#include "anim/array_stream.h"

namespace engine::streamtest {

// An i32 stored as a u32; default 0 unless the type has no default.
class IntDesc final : public StreamTypeDesc {
 public:
  explicit IntDesc(uint32_t flags) : StreamTypeDesc(flags) {}
  bool IsNonDefault(const void* value, void*) const override { return *static_cast<const int32_t*>(value) != 0; }
  void Write(const void* value, TaggedBinaryWriter& writer, void*) const override {
    writer.WriteInt(*static_cast<const int32_t*>(value));
  }
  void Read(void* value, TaggedBinaryReader& reader, void*) const override {
    reader.ReadInt(static_cast<int32_t*>(value));
  }
};

struct Rec {
  int32_t a, b, c, d;
};
inline constexpr uint32_t RecWord = MakeElementWord(sizeof(Rec), alignof(Rec));

inline const StreamElementOps RecOps{RecWord, [](EngineArray* a) { a->count = 0; },
                                     [](void* first, int32_t n) {
                                       if (n > 0) std::memset(first, 0, sizeof(Rec) * static_cast<size_t>(n));
                                     }};

inline const IntDesc kSparse(StreamHasDefault);
inline const IntDesc kDense(StreamHasDefault | StreamDense);
inline const IntDesc kNoDefault(0);

}  // namespace engine::streamtest
