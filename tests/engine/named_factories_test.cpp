/*
 * Checks who owns a factory handed to the process-wide registry and which one a name finds. A
 * factory that adds to a counter in its destructor makes a deletion visible from outside.
 */
#include <gtest/gtest.h>

#include "engine/named_factories.h"

namespace engine {
namespace {

class CountedFactory : public NamedFactory {
 public:
  explicit CountedFactory(int* destroyed) : destroyed_(destroyed) {}
  ~CountedFactory() override { ++*destroyed_; }
  std::string_view Name() const override { return "test.counted"; }
  std::string_view Description() const override { return "counted"; }
  int32_t Version() const override { return 1; }
  std::vector<std::string> Entries() const override { return {}; }

 private:
  int* destroyed_;
};

// Registrations last for the process: each test run registers under a name
// of its own.
std::string FreshName() {
  static int serial = 0;
  return "test.factory" + std::to_string(++serial);
}

TEST(NamedFactoriesTest, TheFirstRegistrationOfANameKeepsItAndRefusedOnesAreDestroyed) {
  int destroyed = 0;
  const std::string name = FreshName();
  auto* first = new CountedFactory(&destroyed);
  ASSERT_TRUE(RegisterNamedFactory(name, first));
  // The registry takes ownership even when it refuses. The count of 1 after this call is the
  // newcomer; the first factory must survive, as the lookup below returns its pointer.
  EXPECT_FALSE(RegisterNamedFactory(name, new CountedFactory(&destroyed)));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FindNamedFactory(name), first);
  // An empty name is refused in the same way, and its factory is deleted too.
  EXPECT_FALSE(RegisterNamedFactory("", new CountedFactory(&destroyed)));
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(RegisterNamedFactory(FreshName(), nullptr));
  EXPECT_EQ(FindNamedFactory("test.nothing"), nullptr);
}

}  // namespace
}  // namespace engine
