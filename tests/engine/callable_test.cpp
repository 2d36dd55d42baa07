/*
 * Checks with GoogleTest how Callable and LargeCallable store, copy, move and call functors, and
 * how CallbackList keeps and invokes keyed callables. The lifetime tests hand a functor pointers
 * to counters or flags that live in the test, let the container under test copy, move and drop it,
 * and then read those counters. Objects under test therefore sit in inner blocks wherever the
 * final balance matters. The CallbackList tests log each call as text, so one comparison shows
 * which callbacks ran, in what order and with which argument, also when the list changes during an
 * invocation.
 */
#include "engine/callable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/array.h"

namespace engine {
namespace {

// Kept apart from the functors because the checks read it after they are gone; it must outlive
// every functor that points to it. Live() is zero once each construction, copy and move is matched
// by a destruction.
struct Counts {
  int constructed = 0;
  int copied = 0;
  int moved = 0;
  int destroyed = 0;
  int Live() const { return constructed + copied + moved - destroyed; }
};

// Counts its special members. The small form declares itself relocatable and
// fits the inline storage; the large form does not fit and goes to the heap.
template <size_t Payload>
struct CountingFunctor {
  using TriviallyRelocatable = void;

  CountingFunctor(Counts* c, int v) : counts(c), value(v) { ++counts->constructed; }
  CountingFunctor(const CountingFunctor& other) : counts(other.counts), value(other.value) {
    ++counts->copied;
  }
  CountingFunctor(CountingFunctor&& other) noexcept : counts(other.counts), value(other.value) {
    ++counts->moved;
  }
  // Deleted, so replacing the functor inside a Callable has to work by destroying and
  // constructing; code that assigned functors would not compile.
  CountingFunctor& operator=(const CountingFunctor&) = delete;
  ~CountingFunctor() { ++counts->destroyed; }

  // payload[0] is zero in copies too: the copy and move constructors leave payload to its default
  // initializer. With value 10 and x 5 the result is 15.
  int operator()(int x) const { return value + x + payload[0]; }

  Counts* counts;
  int value;
  char payload[Payload] = {};
};

using SmallFunctor = CountingFunctor<1>;
using LargeFunctor = CountingFunctor<64>;
// The typed tests count on these two forms differing. On a usual 64-bit target the small one takes
// 16 bytes and the large one 80; if the inline limit moved past either, both runs would exercise
// the same storage path, so the build stops here instead.
static_assert(Callable<int(int)>::StoresInline<SmallFunctor>());
static_assert(!Callable<int(int)>::StoresInline<LargeFunctor>());

template <class F>
class CallableLifetimeTest : public ::testing::Test {};
using FunctorForms = ::testing::Types<SmallFunctor, LargeFunctor>;
TYPED_TEST_SUITE(CallableLifetimeTest, FunctorForms);

TYPED_TEST(CallableLifetimeTest, CopyMoveAndDestroyGoThroughTheOperations) {
  constexpr bool inlineForm = Callable<int(int)>::StoresInline<TypeParam>();
  Counts counts;
  {
    TypeParam functor(&counts, 10);
    Callable<int(int)> a(functor);
    EXPECT_EQ(counts.copied, 1);
    EXPECT_EQ(a(5), 15);

    Callable<int(int)> b(a);  // copy: a second functor
    EXPECT_EQ(counts.copied, 2);
    EXPECT_EQ(b.Invoke(1), 11);

    Callable<int(int)> c(std::move(a));  // inline: move-constructed; heap: the pointer moves
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_FALSE(a);
    // An inline functor is move-constructed in c and its source destroyed, hence 1 and 1. A heap
    // functor stays where it is and changes owner, hence 0 and 0.
    EXPECT_EQ(counts.moved, inlineForm ? 1 : 0);
    EXPECT_EQ(counts.destroyed, inlineForm ? 1 : 0);
    EXPECT_EQ(c(0), 10);

    const int destroyedBefore = counts.destroyed;
    c = b;  // the old functor of c is destroyed, a copy of b's made
    EXPECT_EQ(counts.copied, 3);
    // A lower bound, which also holds if the assignment passes through a temporary whose
    // destruction is counted.
    EXPECT_GE(counts.destroyed, destroyedBefore + 1);
    EXPECT_EQ(c(2), 12);

    b.Reset();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b(2), 0);
    // Inline: 1 constructed + 3 copied + 1 moved - 3 destroyed = 2. Heap: 1 + 3 + 0 - 2 = 2. Extra
    // moves through temporaries cancel out, as each adds one destruction.
    EXPECT_EQ(counts.Live(), 2);  // functor and c's copy

    Callable<int(int)> fromTemporary(TypeParam(&counts, 1));
    EXPECT_EQ(fromTemporary(1), 2);
  }
  EXPECT_EQ(counts.constructed, 2);
  EXPECT_EQ(counts.Live(), 0);
}

TYPED_TEST(CallableLifetimeTest, SelfAssignmentKeepsTheFunctor) {
  Counts counts;
  {
    Callable<int(int)> c(TypeParam(&counts, 3));
    // Makes source and target the same object without writing c = c, which some compilers warn
    // about. An assignment that destroyed the target before looking at the source would lose the
    // functor.
    Callable<int(int)>& alias = c;
    c = alias;
    EXPECT_EQ(c(0), 3);
    c = std::move(alias);
    EXPECT_EQ(c(0), 3);
  }
  EXPECT_EQ(counts.Live(), 0);
}

int Twice(int x) { return 2 * x; }

TEST(CallableTest, EmptyCallablesDoNothing) {
  // A null pointer of function type is a different argument type from the nullptr literal; both
  // have to end up without operations, or the call below would jump through null.
  int (*nullFunction)(int) = nullptr;
  const Callable<int(int)> empties[] = {Callable<int(int)>(), Callable<int(int)>(nullptr),
                                        Callable<int(int)>(nullFunction)};
  for (const auto& empty : empties) {
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_EQ(empty.GetOperations(), nullptr);
    EXPECT_EQ(empty(7), 0);
  }
  Callable<void(int)> nothing;
  nothing(1);
  EXPECT_EQ(Callable<std::string()>()(), "");
  EXPECT_EQ(LargeCallable<double()>()(), 0.0);
  // A returned reference needs an object that outlives the call, so the empty case cannot answer
  // with a local; the object it refers to has to read as zero.
  EXPECT_EQ(Callable<const int&()>()(), 0);

  Callable<int(int)> copied(empties[0]);
  EXPECT_TRUE(copied.IsEmpty());
  copied = Callable<int(int)>(&Twice);
  EXPECT_FALSE(copied.IsEmpty());
  copied = nullptr;
  EXPECT_TRUE(copied.IsEmpty());
}

TEST(CallableTest, FunctionsLambdasAndArguments) {
  Callable<int(int)> pointer(&Twice);
  Callable<int(int)> reference(Twice);
  EXPECT_EQ(pointer(4), 8);
  EXPECT_EQ(reference(5), 10);

  // State lives in the callable; a copy has its own.
  Callable<int()> counter([n = 0]() mutable { return ++n; });
  counter();
  EXPECT_EQ(counter(), 2);
  // Copied while n is 2, so both go on to 3 independently. With shared state the second of the
  // next two calls would return 4.
  Callable<int()> copy = counter;
  EXPECT_EQ(copy(), 3);
  EXPECT_EQ(counter(), 3);

  Callable<void(int&)> bump([](int& value) { value += 5; });
  int value = 1;
  bump(value);
  EXPECT_EQ(value, 6);

  // The argument cannot be copied, so this compiles only if the callable moves it all the way to
  // the lambda.
  Callable<int(std::unique_ptr<int>)> take([](std::unique_ptr<int> p) { return *p; });
  EXPECT_EQ(take(std::make_unique<int>(42)), 42);

  Callable<long()> widened([] { return 7; });
  EXPECT_EQ(widened(), 7L);

  int target = 0;
  Callable<void()> assigned;
  assigned = [&target] { target = 9; };
  assigned();
  EXPECT_EQ(target, 9);
}

long TwiceWide(int x) { return 2L * x; }

// Only a callable holding a function of exactly its own signature hands the
// function out; every other form keeps going through its operations.
TEST(CallableTest, OnlyAFunctionOfTheSameSignatureIsHandedOut) {
  const Callable<int(int)> pointer(&Twice);
  const Callable<int(int)> copied = pointer;
  Callable<int(int)> moved{Callable<int(int)>(Twice)};
  EXPECT_EQ(pointer.PlainFunction(), &Twice);
  EXPECT_EQ(copied.PlainFunction(), &Twice);
  EXPECT_EQ(moved.PlainFunction(), &Twice);
  EXPECT_EQ(moved.PlainFunction()(21), 42);

  int base = 1;
  // The captureless lambda could convert to int (*)(int), yet counts as a functor and not as a
  // function. TwiceWide differs from the signature only in its result type, which is enough to be
  // refused.
  const Callable<int(int)> others[] = {Callable<int(int)>(), Callable<int(int)>([](int x) { return x; }),
                                       Callable<int(int)>([&base](int x) { return base + x; }),
                                       Callable<int(int)>(&TwiceWide)};
  for (const auto& other : others) EXPECT_EQ(other.PlainFunction(), nullptr);
  EXPECT_EQ(others[3](4), 8);
  // Replacing the function must also withdraw it; a stale answer here would still be Twice.
  moved = [](int x) { return x; };
  EXPECT_EQ(moved.PlainFunction(), nullptr);
}

TEST(CallableTest, InlineStorageLimitsOfBothForms) {
  // Each by-reference capture usually costs one pointer, so on 64-bit targets three to six
  // captures make 24, 32, 40 and 48 bytes, which brackets the inline limit of each form from both
  // sides.
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  auto three = [&a, &b, &c] { return a + b + c; };
  auto four = [&a, &b, &c, &d] { return a + b + c + d; };
  auto five = [&a, &b, &c, &d, &e] { return a + b + c + d + e; };
  auto six = [&a, &b, &c, &d, &e, &f] { return a + b + c + d + e + f; };
  static_assert(Callable<int()>::StoresInline<decltype(three)>());
  static_assert(!Callable<int()>::StoresInline<decltype(four)>());
  static_assert(LargeCallable<int()>::StoresInline<decltype(five)>());
  static_assert(!LargeCallable<int()>::StoresInline<decltype(six)>());

  // Functors whose bytes may not be moved never sit inline, whatever their size.
  std::string text = "x";
  // Some standard libraries let a short string point into its own object; copying its bytes
  // elsewhere would leave that pointer aimed at the old place.
  auto capturesString = [text] { return text.size(); };
  static_assert(!LargeCallable<size_t()>::StoresInline<decltype(capturesString)>());

  f = 6;
  LargeCallable<int()> large(six);
  Callable<int()> small(four);
  // Set after both callables were built: they captured references, so they see it. The sums become
  // 4 + 6 = 10 and 4.
  d = 4;
  EXPECT_EQ(large(), 10);
  EXPECT_EQ(small(), 4);
}

TEST(CallableTest, CallablesSurviveBeingMovedAsBytesByAnEngineArray) {
  using Fn = Callable<std::string()>;
  constexpr uint32_t word = ElementWordOf<Fn>();
  EngineArray array;
  for (int i = 0; i < 200; ++i) {
    // Grow returns raw room for one more element, so the callable is built there with placement
    // new. Even entries hold a string and live on the heap, odd ones hold an int inline, so growth
    // has to carry both forms.
    void* slot = array.Grow(word);
    ASSERT_NE(slot, nullptr);
    if (i % 2 == 0) {
      std::string text = "string number " + std::to_string(i) + " long enough for the heap";
      ::new (slot) Fn([text] { return text; });
    } else {
      ::new (slot) Fn([i] { return std::to_string(i); });
    }
  }
  // Read back only after all 200 were added, so early elements have been through every move that
  // growth made.
  for (int i = 0; i < 200; ++i) {
    const std::string expected = i % 2 == 0
                                     ? "string number " + std::to_string(i) + " long enough for the heap"
                                     : std::to_string(i);
    EXPECT_EQ(ArrayAt<Fn>(array, i)(), expected);
  }
  // The array does not know its element type when freed; without these destructor calls the heap
  // functors would leak.
  for (int i = 0; i < array.count; ++i) ArrayAt<Fn>(array, i).~Fn();
  array.Free(8);
}

// ---------------------------------------------------------------------------
// CallbackList
// ---------------------------------------------------------------------------

// Lists that modules keep as globals are ready before any dynamic initializer
// runs, whatever the order of the object files.
constinit CallbackList<void()> gConstantInitializedList;

TEST(CallbackListLifetimeTest, GlobalListsNeedNoDynamicInitialization) {
  int key = 0;
  int calls = 0;
  gConstantInitializedList.Add(&key, [&calls] { ++calls; });
  gConstantInitializedList.Invoke();
  EXPECT_EQ(calls, 1);
  // The list outlives this test, while the stored lambda refers to the local calls; left in place,
  // it would dangle.
  gConstantInitializedList.Clear();
}

class CallbackListTest : public ::testing::Test {
 protected:
  // Captures the name pointer, not its text, so pass string literals. Name "a" invoked with 1 logs
  // "a1".
  Callable<void(int)> Recorder(const char* name) {
    return [this, name](int value) { calls.push_back(std::string(name) + std::to_string(value)); };
  }

  CallbackList<void(int)> list;
  std::vector<std::string> calls;
  // Only their addresses serve as keys; the values are never read.
  int keyA = 0, keyB = 0, keyC = 0;
};

TEST_F(CallbackListTest, InvokesInOrderAndReplacesAKeyInPlace) {
  list.Add(&keyA, Recorder("a"));
  list.Add(&keyB, Recorder("b"));
  list.Add(&keyC, Recorder("c"));
  list.Add(&keyA, Recorder("A"));  // same key: new callable, same position
  list.Add(&keyB, Callable<void(int)>());  // empty callables are skipped
  EXPECT_EQ(list.Size(), 3u);
  list.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"A1", "c1"}));

  EXPECT_TRUE(list.Remove(&keyC));
  EXPECT_FALSE(list.Remove(&keyC));
  EXPECT_EQ(list.Size(), 2u);
  list.Clear();
  EXPECT_EQ(list.Size(), 0u);
  calls.clear();
  list.Invoke(2);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CallbackListTest, NumberedKeys) {
  const int32_t first = list.Add(Recorder("x"));
  const int32_t second = list.Add(Recorder("y"));
  EXPECT_NE(first, second);
  EXPECT_NE(first, NoCallbackKey);
  EXPECT_NE(second, NoCallbackKey);
  EXPECT_GE(first, 0);
  // Pointer keys and numbered keys never meet.
  EXPECT_FALSE(list.Remove(reinterpret_cast<const void*>(static_cast<uintptr_t>(first))));
  const int32_t third = list.Add(Recorder("z"));
  EXPECT_NE(third, second);
  EXPECT_TRUE(list.Remove(first));
  EXPECT_FALSE(list.Remove(first));
  list.Invoke(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"y3", "z3"})) << "the first removed, the others keep their order";
}

TEST_F(CallbackListTest, ChangesDuringInvokeApplyToEntriesNotYetCalled) {
  bool first = true;
  list.Add(&keyA, [this, &first](int value) {
    calls.push_back(std::string("a") + std::to_string(value));
    // Without this return the second invocation would add keyC again, replacing it before its
    // turn, and "c2" would be missing.
    if (!first) return;
    first = false;
    list.Remove(&keyB);              // not yet called: skipped
    list.Add(&keyC, Recorder("c"));  // added: waits for the next invocation
  });
  list.Add(&keyB, Recorder("b"));
  list.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1"}));
  list.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "c2"}));

  // Replaced before its turn: neither the old nor the new callable runs in
  // this invocation; the new one runs in the next.
  calls.clear();
  list.Clear();
  bool replace = true;
  list.Add(&keyA, [this, &replace](int) {
    // Replaces once only: doing it again in the next invocation would postpone "B" once more, and
    // "B4" would never be logged.
    if (replace) list.Add(&keyB, Recorder("B"));
    replace = false;
  });
  list.Add(&keyB, Recorder("b"));
  list.Invoke(3);
  EXPECT_TRUE(calls.empty());
  list.Invoke(4);
  EXPECT_EQ(calls, (std::vector<std::string>{"B4"}));

  // Cleared during the call: the rest is skipped.
  calls.clear();
  list.Clear();
  list.Add(&keyA, Recorder("x"));
  list.Add(&keyB, [this](int) { list.Clear(); });
  list.Add(&keyC, Recorder("z"));
  list.Invoke(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"x5"}));
  EXPECT_EQ(list.Size(), 0u);
}

// Removes itself while running and checks that it is still alive afterwards.
struct SelfRemover {
  // All members are pointers, so every copy made on the way into the list reports to the same two
  // flags in the test.
  CallbackList<void()>* list;
  const void* key;
  bool* destroyed;
  bool* aliveAfterRemove;
  ~SelfRemover() { *destroyed = true; }
  void operator()() const {
    // The next statement still reads this object's members, so the list has to keep the callable
    // alive until the call returns, although its entry is already removed.
    list->Remove(key);
    *aliveAfterRemove = !*destroyed;
  }
};

TEST(CallbackListLifetimeTest, ACallbackRemovingItselfIsDestroyedAfterItReturns) {
  CallbackList<void()> list;
  int key = 0;
  bool destroyed = false;
  bool aliveAfterRemove = false;
  list.Add(&key, Callable<void()>(SelfRemover{&list, &key, &destroyed, &aliveAfterRemove}));
  destroyed = false;  // temporaries of the construction
  list.Invoke();
  EXPECT_TRUE(aliveAfterRemove);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(list.Size(), 0u);
}

TEST(CallbackListLifetimeTest, EveryCallbackSeesTheSameArguments) {
  CallbackList<void(std::string)> list;
  std::vector<std::string> seen;
  int a = 0, b = 0;
  // Takes its string by value and moves from it. If the list gave its own argument away to this
  // first callback, the second would receive a moved-from string; the long text makes that
  // visible, as its heap buffer would be gone.
  list.Add(&a, [&](std::string s) { seen.push_back(std::move(s)); });
  list.Add(&b, [&](std::string s) { seen.push_back(std::move(s)); });
  list.Invoke("a text too long for any small-string buffer");
  EXPECT_EQ(seen, (std::vector<std::string>(2, "a text too long for any small-string buffer")));
}

TEST(CallbackListLifetimeTest, ConcurrentAddRemoveAndInvoke) {
  constexpr int Threads = 4;
  constexpr int Rounds = 2000;
  CallbackList<void()> list;
  std::atomic<int> calls{0};
  // Counts the four adding threads plus the invoking test thread, so that adding and invoking
  // overlap from the start.
  std::latch start(Threads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < Rounds; ++i) {
        const int32_t key = list.Add([&calls] { calls.fetch_add(1, std::memory_order_relaxed); });
        EXPECT_TRUE(list.Remove(key));
      }
    });
  }
  start.arrive_and_wait();
  for (int i = 0; i < Rounds; ++i) list.Invoke();
  // Joined before the checks and before the locals go, since the threads use them by reference.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.Size(), 0u);
  // Each thread has at most one entry in the list, and one added during an invocation waits for
  // the next, so one Invoke runs at most 4 callbacks and 2000 run at most 8000. There is no lower
  // bound: an entry may be removed before any Invoke reaches it.
  EXPECT_LE(calls.load(), Threads * Rounds);
}

}  // namespace
}  // namespace engine
