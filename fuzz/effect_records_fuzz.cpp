// Feeds arbitrary bytes to the tagged binary readers of a small tree of
// effect value types (a record holding an enumeration, a union, a nested
// record, arrays of records and a curve), then writes what was read and
// reads it back, stopping the process when the second reading differs.
// Records of fixed-size fields go through the block reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/records/effect_values.h"
#include "effects/records/record_format.h"

namespace {

using namespace engine;

struct Tone {
  static constexpr uint32_t TypeHash = 0x70e70e01u;
  static constexpr const char* Names[] = {"a", "b", "c"};
  int32_t value = 0;
};

struct Leaf {
  static constexpr uint32_t TypeHash = 0x1eaf0001u;
  float weight = 1.0f;
  bool on = false;
  EngineString label;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("weight", self.weight);
    v("on", self.on);
    v("label", self.label);
  }
};

// Fixed-size fields only: read in one block.
struct Point {
  static constexpr uint32_t TypeHash = 0x9e1e0001u;
  float x = 0.0f;
  bool on = false;
  int32_t n = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("x", self.x);
    v("on", self.on);
    v("n", self.n);
  }
};

struct Pick {
  static constexpr uint32_t TypeHash = 0x91c40001u;
  static constexpr int32_t ModeCount = 3;
  static constexpr const char* ModeNames[] = {"none", "leaf", "value"};
  Leaf leaf;
  float value = 0.0f;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 1) v("leaf", self.leaf);
    if (mode == 2) v("value", self.value);
    return mode == 1 || mode == 2;
  }
};

struct Branch {
  static constexpr uint32_t TypeHash = 0xb4a0c001u;
  Tone tone;
  Pick pick;
  std::vector<Leaf> leaves;
  std::vector<std::vector<float>> rows;
  FloatCurveRef curve;
  InternedString name;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("tone", self.tone);
    v("pick", self.pick);
    v("leaves", self.leaves);
    v("rows", self.rows);
    v("curve", self.curve);
    v("name", self.name);
  }
};

struct Root {
  static constexpr uint32_t TypeHash = 0x4007c001u;
  std::vector<Branch> branches;
  Leaf leaf;
  std::vector<Point> points;
  Point single;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("branches", self.branches);
    v("leaf", self.leaf);
    v("points", self.points);
    v("single", self.single);
  }
};

// A value record read from the bytes writes what reads back the same.
template <class T>
void RoundTrip(const std::vector<uint8_t>& bytes) {
  T value;
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  if (!ReadTagged(value, reader)) return;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteTagged(value, writer);
  const std::vector<uint8_t> first(out.Data(), out.Data() + out.ByteSize());
  T again;
  MemoryStream second(first.data(), first.size());
  TaggedBinaryReader rereader(second);
  if (!ReadTagged(again, rereader)) std::abort();
  MemoryStream check;
  TaggedBinaryWriter checkWriter(check);
  WriteTagged(again, checkWriter);
  if (std::vector<uint8_t>(check.Data(), check.Data() + check.ByteSize()) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  // The effect value records, chosen by the first byte.
  if (!bytes.empty()) {
    const uint8_t pick = bytes[0];
    const std::vector<uint8_t> rest(bytes.begin() + 1, bytes.end());
    switch (pick % 6) {
      case 0: RoundTrip<effects::SpawnSource>(rest); break;
      case 1: RoundTrip<effects::NamedPlanarSettingPair>(rest); break;
      case 2: RoundTrip<effects::RangeListBlock>(rest); break;
      case 3: RoundTrip<effects::FloatPairOrCurveFlagRange>(rest); break;
      case 4: RoundTrip<effects::NameListBlock>(rest); break;
      default: RoundTrip<effects::NamedChoiceSettingPair>(rest); break;
    }
  }
  RoundTrip<Root>(bytes);
  return 0;
}
