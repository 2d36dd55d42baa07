/*
 * Checks who owns a stored service and when it dies, the ids that tell service types apart, and
 * how a command line is split. The registry tests store small named objects whose destructors
 * append to a log in the fixture, so a test sees what was destroyed and in which order. They also
 * compare the entry array itself, since replacing keeps a position while removing changes it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/startup/command_line.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"

namespace engine {
namespace {

// Services that note their destruction in a shared log.
std::vector<std::string>* g_destroyed = nullptr;

// Each N is a type of its own with its own statics in ServiceTypeId, so A, B, C and Never get
// different ids from the same code.
template <int N>
struct TestService {
  static int32_t ServiceTypeId() {
    static int32_t state = 0;
    static int32_t id = 0;
    return GetOnceTypeId(&state, &id);
  }
  explicit TestService(std::string n) : name(std::move(n)) {}
  ~TestService() {
    if (g_destroyed != nullptr) g_destroyed->push_back(name);
  }
  std::string name;
};
using A = TestService<0>;
using B = TestService<1>;
using C = TestService<2>;
using Never = TestService<3>;

class ServiceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_destroyed = &destroyed; }
  void TearDown() override {
    // DestroyAll runs destructors that write through g_destroyed, so the pointer is cleared only
    // afterwards; once it is null, a later destructor logs nothing.
    registry.DestroyAll();
    g_destroyed = nullptr;
  }

  std::vector<int32_t> Order() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < registry.count; ++i) ids.push_back(registry.entries[i].typeId);
    return ids;
  }

  std::vector<std::string> destroyed;
  ServiceRegistry registry;
};

TEST_F(ServiceRegistryTest, SetReplacesInPlaceAndGetOfAnUnknownTypeIsNull) {
  A* a = NewService<A>("a");
  ASSERT_TRUE(registry.Set(a));
  ASSERT_TRUE(registry.Set(NewService<B>("b")));
  ASSERT_TRUE(registry.Set(NewService<C>("c")));
  EXPECT_EQ(registry.Get<A>(), a);
  EXPECT_EQ(registry.Get<Never>(), nullptr);
  EXPECT_EQ(FindService<A>(nullptr), nullptr);
  const std::vector<int32_t> order = {A::ServiceTypeId(), B::ServiceTypeId(), C::ServiceTypeId()};
  EXPECT_EQ(Order(), order);

  // Setting the object it already holds destroys nothing.
  EXPECT_TRUE(registry.Set(a));
  EXPECT_TRUE(destroyed.empty());

  // A replacement destroys the old object and keeps the entry's position.
  A* a2 = NewService<A>("a2");
  EXPECT_TRUE(registry.Set(a2));
  EXPECT_EQ(destroyed, std::vector<std::string>{"a"});
  EXPECT_EQ(registry.Get<A>(), a2);
  EXPECT_EQ(Order(), order);
  EXPECT_EQ(registry.count, 3);
}

TEST_F(ServiceRegistryTest, SetNullMovesTheLastEntryIntoTheGap) {
  registry.Set(NewService<A>("a"));
  registry.Set(NewService<B>("b"));
  registry.Set(NewService<C>("c"));

  // The type is spelled out because nullptr gives nothing to deduce it from. Entries A, B, C
  // become C, B: the last one fills index 0 and the count drops to 2, so removal does not keep the
  // order of setting.
  EXPECT_TRUE(registry.Set<A>(nullptr));
  EXPECT_EQ(destroyed, std::vector<std::string>{"a"});
  EXPECT_EQ(Order(), (std::vector<int32_t>{C::ServiceTypeId(), B::ServiceTypeId()}));
  EXPECT_EQ(registry.Get<A>(), nullptr);
  EXPECT_EQ(registry.Get<C>()->name, "c");

  // The last entry itself, and a type that is not there.
  EXPECT_TRUE(registry.Set<B>(nullptr));
  EXPECT_TRUE(registry.Set<Never>(nullptr));
  EXPECT_EQ(Order(), std::vector<int32_t>{C::ServiceTypeId()});
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ServiceRegistryTest, DestroyAllDestroysInEntryOrderAndEmpties) {
  registry.Set(NewService<B>("b"));
  registry.Set(NewService<A>("a"));
  registry.Set(NewService<C>("c"));
  registry.DestroyAll();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(registry.count, 0);
  EXPECT_EQ(registry.Get<A>(), nullptr);
  registry.DestroyAll();  // nothing left to destroy
  EXPECT_EQ(destroyed.size(), 3u);

  // What a registry still holds goes with it.
  {
    ServiceRegistry scoped;
    scoped.Set(NewService<A>("scoped"));
  }
  EXPECT_EQ(destroyed.back(), "scoped");
}

TEST_F(ServiceRegistryTest, AFullTableRefusesANewTypeAndDestroysItsObject) {
  // A lambda can use a static local without capturing it, which keeps it convertible to a plain
  // function pointer. The reset is needed because a static keeps its value when the test is
  // repeated in one process.
  static int deleted;
  deleted = 0;
  ServiceDeleter countDeleted = [](void*) { ++deleted; };
  // Only the addresses matter: the deleter counts and frees nothing, so the extra object can be
  // offered again after it was refused.
  static int objects[ServiceRegistry::Capacity + 1];
  for (int32_t i = 0; i < ServiceRegistry::Capacity; ++i)
    ASSERT_TRUE(registry.SetEntry(100000 + i, countDeleted, &objects[i]));
  EXPECT_FALSE(registry.SetEntry(200000, countDeleted, &objects[ServiceRegistry::Capacity]));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(registry.count, ServiceRegistry::Capacity);
  EXPECT_EQ(registry.GetEntry(200000), nullptr);
  // A type already present is still replaced.
  EXPECT_TRUE(registry.SetEntry(100000, countDeleted, &objects[ServiceRegistry::Capacity]));
  EXPECT_EQ(deleted, 2);
  registry.DestroyAll();
  // One for the refused object, one for the replaced one, then one for each of the Capacity
  // entries still held.
  EXPECT_EQ(deleted, 2 + ServiceRegistry::Capacity);
}

TEST(ServiceTypeIdTest, EachTypeGetsOneIdEvenWhenAskedFromManyThreads) {
  static int32_t state = 0;
  static int32_t id = 0;
  std::vector<std::thread> threads;
  std::vector<int32_t> seen(8, -1);
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it; the references hold because the
    // joins come before these locals end. Spinning on go lets the calls overlap, and each thread
    // writes only its own slot, so seen needs no lock.
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = GetOnceTypeId(&state, &id);
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (int32_t value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_GT(seen[0], 0);

  const int32_t ids[] = {GetBootTypeId(), GetLaunchTextsTypeId(), GetServiceConnectionTypeId(),
                         GetDocumentStateTypeId(), seen[0]};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]);
  EXPECT_EQ(GetBootTypeId(), ids[0]);
}

TEST(CommandLineTest, ParseSplitsArgumentsAndKeepsQuotedParts) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  };
  // Quotes group text and are dropped, even inside a word, so one case joins into the single
  // argument "prefix midpost". An empty pair still counts as an argument, a backslash before a
  // quote makes it a literal character, an unclosed quote runs to the end, and a lone trailing
  // backslash stays.
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"   \t ", {}},
      {"--headless --frames 5", {"--headless", "--frames", "5"}},
      {"  a\tb\r\nc  ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"fix mid\"post", {"prefix midpost"}},
      {"\"\" x", {"", "x"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"\"open quote to the end", {"open quote to the end"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    CommandLine line(c.text);
    EXPECT_EQ(line.text, c.text != nullptr ? c.text : "");
    ASSERT_TRUE(line.Parse());
    std::vector<std::string> got;
    for (int32_t i = 0; i < line.ArgumentCount(); ++i) got.emplace_back(line.Argument(i).View());
    EXPECT_EQ(got, c.arguments);
    ASSERT_TRUE(line.Parse());  // parsing again replaces, never appends
    EXPECT_EQ(line.ArgumentCount(), static_cast<int32_t>(c.arguments.size()));
  }
}

}  // namespace
}  // namespace engine
