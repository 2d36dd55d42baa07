// The object model's records and the effects' value types in one record:
// both go through the one record scheme, so neither header's templates
// stand in the other's way.
#include <gtest/gtest.h>

#include <vector>

#include "core/objects/container_fields.h"
#include "effects/records/effect_values.h"
#include "effects/records/record_format.h"
#include "tests/effects/record_round_trip.h"

namespace engine::test {
namespace {

struct MixedRecord {
  static constexpr uint32_t TypeHash = 0x3c0ffee5u;
  FlaggedTransform transform;            // the object model's record
  std::vector<ValueIndexPair> pairs;     // its records as an array field
  FloatCurveRef curve;                   // the effects' field kind
  ThreeWayChoice choice;                 // an effects enumeration
  FloatList weights;                     // the object model's container
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("transform", self.transform);
    v("pairs", self.pairs);
    v("curve", self.curve);
    v("choice", self.choice);
    v("weights", self.weights);
  }
};

TEST(RecordSchemeMeetingTest, MixedRecordsRoundTripInEveryForm) {
  MixedRecord varied;
  varied.transform.enabled = true;
  varied.transform.matrix.m[3][0] = 4.0f;
  varied.pairs = {{0.5f, 2}, {1.5f, 3}};
  varied.curve = Curve(1.0f, 3.0f);
  varied.choice.value = 2;
  ASSERT_TRUE(varied.weights.Resize(2));
  varied.weights.At(1) = 6.0f;
  CheckRoundTripsOf(varied, "mixed", false);
  CheckPrefixesOf(varied, "mixed");
}

}  // namespace
}  // namespace engine::test
