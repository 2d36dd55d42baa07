// The runtime's serializer as the navigation-mesh build job calls it: an
// object, its class's descriptor and a writer over an empty growable array.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "middleware/physics/runtime_startup.h"

namespace engine::middleware {
namespace {

using phx::MiddlewareClassDescriptor;
using phx::MiddlewareClassMember;

// Builds the expected bytes by hand and compares them whole. The layout is a 2-byte name length,
// the name without a terminator, the 4-byte version, then the raw bytes of each member in list
// order with no padding between them. Numbers are copied from memory, so they are in the machine's
// own byte order.
TEST(MiddlewareSerializerTest, NavigationSettingsAreWrittenMemberByMember) {
  const MiddlewareClassDescriptor* d = NavigationBuildDescriptor();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->objectSize, 176u);
  std::vector<uint8_t> object(d->objectSize);
  // Since 7 is odd, k * 7 + 1 gives 176 different byte values (1, 8, 15 and so on), so a member
  // copied from a wrong offset shows up.
  for (size_t k = 0; k < object.size(); ++k) object[k] = static_cast<uint8_t>(k * 7 + 1);
  MemoryStream stream;
  ASSERT_TRUE(phx::SerializeClassObject(object.data(), d, &stream));

  std::vector<uint8_t> expected;
  const std::string_view name(d->name);
  const uint16_t length = static_cast<uint16_t>(name.size());
  expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&length),
                  reinterpret_cast<const uint8_t*>(&length) + 2);
  expected.insert(expected.end(), name.begin(), name.end());
  expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&d->version),
                  reinterpret_cast<const uint8_t*>(&d->version) + 4);
  // The base's member first, then the class's own.
  for (const MiddlewareClassDescriptor* c : {d->parent, d}) {
    // Only one level of parent is covered, and d must have a parent because it is dereferenced
    // here.
    for (uint32_t m = 0; m < c->memberCount; ++m) {
      const MiddlewareClassMember& member = c->members[m];
      const uint32_t width = phx::MiddlewareMemberWidth(member.type);
      expected.insert(expected.end(), object.begin() + member.offset, object.begin() + member.offset + width);
    }
  }
  ASSERT_EQ(stream.ByteSize(), expected.size());
  EXPECT_EQ(std::memcmp(stream.Data(), expected.data(), expected.size()), 0);
}

TEST(MiddlewareSerializerTest, RefusesWhatItCannotWriteSafely) {
  static const MiddlewareClassMember outside[] = {{"value", 6, nullptr, 12, 0}};  // 8 bytes at 12 of 16
  // Offset 0 lies inside the object, so type 42 is the only ground for refusal.
  static const MiddlewareClassMember unknown[] = {{"value", 42, nullptr, 0, 0}};
  // Static: the constructor enters them in the runtime's registry for good.
  static MiddlewareClassDescriptor past("past", nullptr, 16, nullptr, 0, nullptr, 0, outside, 1, nullptr, nullptr, 0, 0);
  static MiddlewareClassDescriptor odd("odd", nullptr, 16, nullptr, 0, nullptr, 0, unknown, 1, nullptr, nullptr, 0, 0);
  // A parent chain that loops.
  static MiddlewareClassDescriptor loop("loop", nullptr, 16, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  // There are no members to fail on, so the loop itself must be noticed; a walk that waits for a
  // null parent would not end.
  loop.parent = &loop;
  uint8_t object[16] = {};
  for (const MiddlewareClassDescriptor* d : {&past, &odd, &loop}) {
    // A new stream each time keeps one refusal from affecting the next.
    MemoryStream stream;
    EXPECT_FALSE(phx::SerializeClassObject(object, d, &stream)) << d->name;
  }
  MemoryStream stream;
  EXPECT_FALSE(phx::SerializeClassObject(nullptr, &past, &stream));
  EXPECT_FALSE(phx::SerializeClassObject(object, nullptr, &stream));
  EXPECT_FALSE(phx::SerializeClassObject(object, &past, nullptr));
}

}  // namespace
}  // namespace engine::middleware
