/*
 * Channels are bound to code combinations on virtual devices, and their flags, value, held time
 * and armed state are checked after each update. A test builds a binding list, passes it to
 * Rebind, sets device values and then steps a frame or calls Update itself. Down and Consumed
 * carry meaning from one update to the next, so the order of the steps matters. A randomized test
 * compares the channel with a plain model of the same rule. The last tests cover how combinations
 * are compared and which channels stay down when their combinations overlap.
 */
#include "input/input_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/log_capture.h"
#include "input/input_constants.h"
#include "input_test_support.h"

namespace engine {
namespace {

using inputtest::InputWorld;

// These index the value array of whichever device a binding names; the chord test uses KeyS on the
// pad as well.
constexpr int32_t KeyCtrl = 29;
constexpr int32_t KeyS = 31;
constexpr int32_t KeyA = 30;

class InputChannelTest : public InputWorld {};

TEST_F(InputChannelTest, ComboPressesWhenEveryCodeIsActiveWithTheProductAsValue) {
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{KeyCtrl, KeyS}});
  channel.Rebind(&list);
  ASSERT_EQ(channel.BindingCount(), 1);

  // The value is a product over the codes, so the second code reading 0 keeps the whole at 0. With
  // both active it is 0.6 * 0.8 = 0.48.
  keyboardState.values[KeyCtrl] = 0.6f;
  Frame();
  EXPECT_FALSE(channel.Is(InputChannel::Down)) << "one code of two";
  keyboardState.values[KeyS] = 0.8f;
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Down | InputChannel::Pressed);
  EXPECT_FLOAT_EQ(channel.value, 0.48f);
  EXPECT_EQ(channel.triggerIndex, 0);
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Down) << "Pressed only in the first update";
  // Letting go of one code ends the combination although the other is still held. Released lasts
  // for one update, like Pressed.
  keyboardState.values[KeyS] = 0.0f;
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Released);
  Frame();
  EXPECT_EQ(channel.flags, 0u);
  EXPECT_EQ(system->CurrentDeviceName(), KeyboardDeviceName());
}

TEST_F(InputChannelTest, ThresholdMissingDevicesAndEmptySources) {
  {
    InputChannel analog;
    analog.threshold = 0.5f;
    const InputBindingList list = Bind(XInputPadDeviceName(), {{5}});
    analog.Rebind(&list);
    padState.values[5] = 0.4f;  // above the activity threshold, below the channel's
    Frame();
    EXPECT_FALSE(analog.Is(InputChannel::Down));
    padState.values[5] = 0.6f;
    Frame();
    EXPECT_TRUE(analog.Is(InputChannel::Down));
  }
  InputChannel missing;
  const InputBindingList nowhere = Bind(InternedString::FromCString("NoSuchDevice"), {{KeyA}});
  missing.Rebind(&nowhere);
  ASSERT_EQ(missing.BindingCount(), 1);
  // A binding whose device isn't found is kept with a null device and never triggers.
  EXPECT_EQ(missing.BindingAt(0).device, nullptr);
  keyboardState.values[KeyA] = 1.0f;
  Frame();
  EXPECT_FALSE(missing.Is(InputChannel::Down));

  // Down, then rebound to a list without bindings: Released next update.
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{KeyA}});
  const InputBindingList empty;
  // KeyA is still held from the step above, so the first frame brings this channel down.
  channel.Rebind(&list);
  Frame();
  ASSERT_TRUE(channel.Is(InputChannel::Down));
  channel.Rebind(&empty);
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Released);
}

TEST_F(InputChannelTest, CombinationsOfMoreThanThreeCodesAreNotBound) {
  InputChannel channel;
  // Must exist before Rebind, which is where the refusal is reported.
  LogCapture log;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{1, 2, 3, 4}, {1, 2, 3}});
  channel.Rebind(&list);
  // The refused combination takes no slot, so the three-code one that follows it is binding 0.
  ASSERT_EQ(channel.BindingCount(), 1);
  EXPECT_EQ(channel.BindingAt(0).codeCount, 3);
  EXPECT_TRUE(log.Contains("refused")) << "refused with a report, not cut short";
}

TEST_F(InputChannelTest, ConsumeHoldsTheChannelUpUntilRelease) {
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{KeyA}});
  channel.Rebind(&list);
  keyboardState.values[KeyA] = 1.0f;
  Frame();
  ASSERT_TRUE(channel.Is(InputChannel::Down));
  // Consumed replaces Down and Pressed at once, without waiting for an update.
  channel.Consume();
  EXPECT_EQ(channel.flags, InputChannel::Consumed);
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(channel.flags, InputChannel::Consumed) << "frame " << i;
  }
  // Down was already gone, so letting go clears Consumed and gives no Released.
  keyboardState.values[KeyA] = 0.0f;
  Frame();
  EXPECT_EQ(channel.flags, 0u) << "the release ends the consumption";
  keyboardState.values[KeyA] = 1.0f;
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Down | InputChannel::Pressed);
}

TEST_F(InputChannelTest, ReenabledWhileHeldGoesDownWithoutPressed) {
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{KeyA}});
  channel.Rebind(&list);
  keyboardState.values[KeyA] = 1.0f;
  Frame();
  // Disabling clears flags and value immediately, and the next update reports no Released for it.
  channel.SetEnabled(false);
  EXPECT_EQ(channel.flags, 0u);
  EXPECT_EQ(channel.value, 0.0f);
  Frame();
  EXPECT_EQ(channel.flags, 0u);
  // The key was already strong in the previous frame, so there is no fresh edge to count as
  // Pressed.
  channel.SetEnabled(true);
  Frame();
  EXPECT_EQ(channel.flags, InputChannel::Down);
}

TEST_F(InputChannelTest, HoldLimitStopsTriggeringOnceTheHeldTimeExceedsIt) {
  InputChannel channel;
  const InputBindingList list = Bind(KeyboardDeviceName(), {{KeyA}});
  channel.Rebind(&list);
  channel.holdLimit = 0.25f;
  keyboardState.values[KeyA] = 1.0f;
  // The held time reaches 0.1, which is within 0.25, so the channel triggers and the time goes
  // back to 0.
  Frame(0.1f);
  EXPECT_TRUE(channel.Is(InputChannel::Down));
  EXPECT_EQ(channel.BindingAt(0).heldTime, 0.0f) << "a trigger under a hold limit restarts the time";
  // 0 + 0.3 exceeds 0.25, so nothing triggers and the time is not reset; the next 0.1 makes it
  // 0.4.
  Frame(0.3f);
  EXPECT_FALSE(channel.Is(InputChannel::Down));
  Frame(0.1f);
  EXPECT_FLOAT_EQ(channel.BindingAt(0).heldTime, 0.4f) << "keeps growing until the release";
  keyboardState.values[KeyA] = 0.0f;
  Frame(0.1f);
  EXPECT_EQ(channel.BindingAt(0).heldTime, 0.0f);
}

TEST_F(InputChannelTest, AWeakHeldCodeAgainstAStrongOneDisarmsUntilRelease) {
  // A code the device reports held while it reads weak, next to a strong
  // code that is not held: a partial chord.
  class StickyDevice : public InputDevice {
   public:
    StickyDevice() : InputDevice(InternedString::FromCString("Sticky")) {}
    // Code 1 counts as held whatever its value, which allows the held but weak state this test
    // needs.
    bool IsCodeDown(int32_t code) const override { return code == 1 || InputDevice::IsCodeDown(code); }
    void Set(int32_t code, float v) { SetValue(code, v); }
  };
  auto* sticky = new StickyDevice();
  system->Devices()->AddDevice(sticky);
  InputChannel channel;
  const InputBindingList list = Bind(sticky->Name(), {{1, 2}});
  channel.Rebind(&list);
  sticky->Set(1, 0.05f);  // held but weak
  sticky->Set(2, 0.3f);   // strong but not held
  // Update is called directly, so the values set by hand are read without stepping a frame.
  channel.Update(0.1f);
  EXPECT_EQ(channel.BindingAt(0).armed, 0);
  sticky->Set(1, 0.8f);
  channel.Update(0.1f);
  // Both codes are strong now, but the product 0.8 * 0.3 = 0.24 is forced to 0: no code has gone
  // from strong to weak, and only that arms the binding again.
  EXPECT_FALSE(channel.Is(InputChannel::Down)) << "disarmed: no value";
}

// The channel update against the plain form of its rule (every code read,
// the device asked for every code whether it holds it), over random
// combinations, device values, held codes, thresholds, hold limits and
// consumes.
TEST_F(InputChannelTest, UpdateMatchesThePlainRule) {
  class ScriptedDevice : public InputDevice {
   public:
    ScriptedDevice() : InputDevice(InternedString::FromCString("Scripted")) {}
    // The held state can be forced apart from the value, so a code may be held while weak, or
    // strong while not forced.
    bool IsCodeDown(int32_t code) const override { return held[code] || InputDevice::IsCodeDown(code); }
    // Writes the current and the previous value together, so any edge can be set up without
    // stepping frames.
    void Set(int32_t code, float cur, float prev) {
      values_[code] = cur;
      previousValues_[code] = prev;
    }
    bool held[8] = {};
  };
  struct ModelBinding {
    std::vector<int32_t> codes;
    float heldTime = 0.0f;
    uint8_t armed = 1;
  };
  struct Model {
    uint32_t flags = 0;
    float value = 0.0f;
    int32_t trigger = -1;
    float threshold = 0.0f, holdLimit = -1.0f;
    std::vector<ModelBinding> bindings;

    // Goes through the bindings in order and stops at the first that brings the channel down. Each
    // binding derives its strong, weak and edge facts from all its codes first, then its armed
    // state, held time and trigger.
    void Update(const InputDevice& d, float dt) {
      const float t = InputActivityThreshold;
      const bool wasDown = (flags & InputChannel::Down) != 0;
      value = 0.0f;
      // Only Consumed carries over. Down is remembered in wasDown and has to be earned again in
      // each update.
      flags &= InputChannel::Consumed;
      trigger = -1;
      for (size_t i = 0; i < bindings.size(); ++i) {
        ModelBinding& b = bindings[i];
        // Starts over for each binding, so the channel ends with the value of the last binding
        // looked at. A combination without codes keeps 1.
        value = 1.0f;
        bool anyDown = false, downAllStrong = true, upStrong = false, allPrevStrong = true, releasedEdge = false;
        float sum = 0.0f;
        for (int32_t code : b.codes) {
          const float cur = d.GetValue(code), prev = d.GetPreviousValue(code);
          const bool prevStrong = std::fabs(prev) >= t, curStrong = std::fabs(cur) >= t;
          if (d.IsCodeDown(code)) {
            anyDown = true;
            if (!curStrong) downAllStrong = false;
          } else if (curStrong) {
            upStrong = true;
          }
          allPrevStrong = allPrevStrong && prevStrong;
          if (prevStrong && !curStrong) releasedEdge = true;
          // The sign counts here, unlike in the strong tests, which take the magnitude: -0.4 is
          // strong yet makes the product 0. Once 0, the product stays 0 for the remaining codes.
          value = cur >= t ? cur * value : 0.0f;
          sum += cur;
        }
        bool rearm = true;
        // A partial chord: some held code is weak while a code that is not held is strong.
        if (anyDown && !downAllStrong && upStrong) {
          b.armed = 0;
          rearm = false;
        }
        // The sum is signed, so codes with opposite signs can cancel out and restart the time.
        b.heldTime = std::fabs(sum) >= t ? b.heldTime + dt : 0.0f;
        if (b.armed == 0) value = 0.0f;
        // The whole combination was strong and at least one code has let go. This ends a
        // consumption, and the binding cannot trigger in the same update.
        if (allPrevStrong && releasedEdge) {
          flags &= ~InputChannel::Consumed;
          b.heldTime = 0.0f;
        } else if (value > threshold) {
          if (holdLimit > 0.0f) {
            // Leaves the held time growing and also skips the re-arming below, then moves on to
            // the next binding.
            if (b.heldTime > holdLimit) continue;
            b.heldTime = 0.0f;
          }
          // A consumed channel gets this far without going down, but under a hold limit its held
          // time has already been reset.
          if ((flags & InputChannel::Consumed) == 0) {
            flags |= InputChannel::Down;
            // Pressed needs at least one code that was weak in the previous state. A combination
            // without codes has none, so it goes down without Pressed.
            if (!allPrevStrong) flags |= InputChannel::Pressed;
          }
        }
        // A release arms the binding again, unless this same update found the partial chord.
        if (releasedEdge) b.armed = rearm ? 1 : 0;
        if ((flags & InputChannel::Down) != 0) {
          trigger = static_cast<int32_t>(i);
          // Later bindings are not looked at, so their held time and armed state stay as they
          // were.
          break;
        }
      }
      if (wasDown && (flags & InputChannel::Down) == 0) {
        flags &= ~InputChannel::Pressed;
        flags |= InputChannel::Released;
      }
    }
  };

  auto* device = new ScriptedDevice();
  system->Devices()->AddDevice(device);
  // The fixed seed repeats the same rounds on every run, so the round and step in a failure
  // message lead back to the case.
  std::mt19937 random(7);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  const float values[] = {0.0f, 0.05f, 0.3f, 0.6f, 1.0f, -0.4f};
  // With -0.1 even a value of 0 is above the threshold, so a disarmed or idle binding can trigger
  // too.
  const float thresholds[] = {0.0f, 0.5f, -0.1f};
  for (int32_t round = 0; round < 300; ++round) {
    Model model;
    InputBindingList list;
    // All combinations go under one device entry, which keeps binding b of the channel and binding
    // b of the model the same.
    list.entries.push_back({device->Name(), {}});
    const int32_t bindingCount = 1 + pick(3);
    for (int32_t b = 0; b < bindingCount; ++b) {
      ModelBinding binding;
      // About one combination in eight has no codes, which covers the empty product.
      const int32_t codeCount = pick(8) == 0 ? 0 : 1 + pick(3);
      // A code may be drawn twice; it then counts twice in both product and sum, so 0.6 becomes
      // 0.36.
      for (int32_t k = 0; k < codeCount; ++k) binding.codes.push_back(pick(6));
      list.entries[0].combinations.push_back(binding.codes);
      model.bindings.push_back(binding);
    }
    InputChannel channel;
    channel.Rebind(&list);
    channel.threshold = model.threshold = thresholds[pick(3)];
    // With steps of 0.02, a limit of 0.05 is passed at the third step in a row that adds time
    // without a trigger: 0.06.
    channel.holdLimit = model.holdLimit = pick(3) == 0 ? 0.05f : -1.0f;
    for (int32_t step = 0; step < 20; ++step) {
      for (int32_t code = 0; code < 6; ++code) {
        device->Set(code, values[pick(6)], values[pick(6)]);
        device->held[code] = pick(4) == 0;
      }
      if (pick(6) == 0) {
        channel.Consume();
        // Consuming again changes nothing. Otherwise the value drops to 0, and Consumed is set
        // only if the channel was down; if not, the flags are just cleared.
        if ((model.flags & InputChannel::Consumed) == 0) {
          model.value = 0.0f;
          model.flags = (model.flags & InputChannel::Down) != 0 ? static_cast<uint32_t>(InputChannel::Consumed) : 0u;
        }
      }
      channel.Update(0.02f);
      model.Update(*device, 0.02f);
      ASSERT_EQ(channel.flags, model.flags) << "round " << round << " step " << step;
      // Compared exactly, so the model has to multiply and add in the same order as the channel.
      ASSERT_EQ(channel.value, model.value) << "round " << round << " step " << step;
      ASSERT_EQ(channel.triggerIndex, model.trigger) << "round " << round << " step " << step;
      // Covers the bindings after the triggering one as well, whose state must not have moved.
      for (int32_t b = 0; b < bindingCount; ++b) {
        ASSERT_EQ(channel.BindingAt(b).heldTime, model.bindings[static_cast<size_t>(b)].heldTime) << round;
        ASSERT_EQ(channel.BindingAt(b).armed, model.bindings[static_cast<size_t>(b)].armed) << round;
      }
    }
  }
}

TEST(CompareChordsTest, ClassifiesCodeSets) {
  const InternedString k = InternedString::FromCString("K");
  const InternedString l = InternedString::FromCString("L");
  const int32_t cs[] = {KeyCtrl, KeyS};
  const int32_t sc[] = {KeyS, KeyCtrl};
  const int32_t s[] = {KeyS};
  const int32_t a[] = {KeyA};
  struct Case {
    // The device pointers are null in every case, so only the device name can tell two devices
    // apart.
    InputBinding a, b;
    int32_t expected;
  } cases[] = {
      {{nullptr, k, cs, 2}, {nullptr, l, cs, 2}, 1},  // other device
      {{nullptr, k, cs, 2}, {nullptr, k, sc, 2}, 0},  // same set, any order
      {{nullptr, k, s, 1}, {nullptr, k, cs, 2}, 2},   // strict subset
      {{nullptr, k, cs, 2}, {nullptr, k, s, 1}, 3},   // strict superset
      {{nullptr, k, s, 1}, {nullptr, k, a, 1}, 1},    // unrelated
      {{nullptr, k, cs, 2}, {nullptr, k, a, 1}, 1},   // overlap without containment
  };
  for (const Case& c : cases) EXPECT_EQ(CompareChords(&c.a, &c.b), c.expected) << c.expected;
}

TEST_F(InputChannelTest, ChordResolutionResetsTheSmallerCombinationOnTheSameDevice) {
  InputChannel single;  // listed first: the kept list holds it when the chord comes
  InputChannel chord;
  InputChannel equal;
  InputChannel otherDevice;
  const InputBindingList sList = Bind(KeyboardDeviceName(), {{KeyS}});
  const InputBindingList chordList = Bind(KeyboardDeviceName(), {{KeyCtrl, KeyS}});
  const InputBindingList padList = Bind(XInputPadDeviceName(), {{KeyS}});
  single.Rebind(&sList);
  chord.Rebind(&chordList);
  equal.Rebind(&sList);
  otherDevice.Rebind(&padList);
  keyboardState.values[KeyCtrl] = 1.0f;
  keyboardState.values[KeyS] = 1.0f;
  // The same code is strong on the pad, so only the device separates this channel from the chord.
  padState.values[KeyS] = 1.0f;
  Frame();
  EXPECT_TRUE(chord.Is(InputChannel::Down));
  EXPECT_FALSE(single.Is(InputChannel::Down));
  EXPECT_FALSE(equal.Is(InputChannel::Down)) << "a subset of the chord, though equal to a reset channel";
  EXPECT_TRUE(otherDevice.Is(InputChannel::Down)) << "another device never competes";

  // The chord no longer triggers, and KeyS alone is enough for the two single-key channels to go
  // down in the same frame.
  keyboardState.values[KeyCtrl] = 0.0f;
  Frame();
  EXPECT_TRUE(single.Is(InputChannel::Down));
  EXPECT_TRUE(equal.Is(InputChannel::Down)) << "equal combinations stay down together";
}

// Which channels stay down when several triggered combinations of one device
// overlap, for channel lists in different orders: a combination inside
// another is reset, equal ones share their fate wherever they are listed,
// and a repeated code does not make a combination larger.
TEST_F(InputChannelTest, ChordResolutionDoesNotDependOnTheListOrder) {
  struct Case {
    const char* what;
    std::vector<std::vector<int32_t>> combinations;  // one channel each, in list order
    // Expected Down state, with one entry for each channel in the order of combinations.
    std::vector<bool> down;
  } cases[] = {
      {"equal keys listed before the chord", {{KeyS}, {KeyS}, {KeyCtrl, KeyS}}, {false, false, true}},
      {"equal keys listed after the chord", {{KeyCtrl, KeyS}, {KeyS}, {KeyS}}, {true, false, false}},
      {"a chord between equal keys", {{KeyS}, {KeyCtrl, KeyS}, {KeyS}}, {false, true, false}},
      {"nested chords", {{KeyA}, {KeyA, KeyS}, {KeyA, KeyS, KeyCtrl}}, {false, false, true}},
      {"overlap without containment", {{KeyCtrl, KeyS}, {KeyS, KeyA}, {KeyS}}, {true, true, false}},
      {"a repeated code", {{KeyS, KeyS}, {KeyS}}, {true, true}},
  };
  // All three keys stay held through every case, so each channel triggers by itself and the
  // overlap alone decides which stay down.
  keyboardState.values[KeyCtrl] = 1.0f;
  keyboardState.values[KeyS] = 1.0f;
  keyboardState.values[KeyA] = 1.0f;
  for (const Case& c : cases) {
    // Filled completely before Rebind takes the address of an element, since growing the vector
    // could move them.
    std::vector<InputBindingList> lists;
    for (const std::vector<int32_t>& combination : c.combinations) lists.push_back(Bind(KeyboardDeviceName(), {combination}));
    std::vector<std::unique_ptr<InputChannel>> channels;
    for (const InputBindingList& list : lists) {
      // Held by pointer so that a channel keeps its address while the vector grows; Frame updates
      // these channels without being given them.
      channels.push_back(std::make_unique<InputChannel>());
      channels.back()->Rebind(&list);
    }
    Frame();
    for (size_t i = 0; i < channels.size(); ++i)
      EXPECT_EQ(channels[i]->Is(InputChannel::Down), c.down[i]) << c.what << ", channel " << i;
  }
}

}  // namespace
}  // namespace engine
