#include "services/client/record_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/client/service_classes.h"

namespace engine {
namespace {

class RecordConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    const ServiceClassRow* rows = ServiceClassRows();
    for (int32_t i = 0; i < ServiceClassCount - 1; ++i) {
      ClassRef made = environment_.BuildClass(std::string("Test") + rows[i].name);
      DefineServiceClass(i, made.Get());
    }
  }
  void TearDown() override {
    for (int32_t i = 0; i < ServiceClassCount - 1; ++i) ServiceClassHandle(i)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // The pairs held by an array of pair objects.
  static std::vector<std::pair<int32_t, int32_t>> PairsOf(ScriptObject* arrayObject) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject));
    if (array == nullptr) return pairs;
    for (int32_t i = 0; i < array->Count(); ++i) {
      const ServiceRecord* record = RecordOf(array->At(i).AsObject());
      if (record != nullptr) pairs.emplace_back(record->Int(1), record->Int(2));
    }
    return pairs;
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

TEST_F(RecordConversionTest, RecordObjectsHoldTheirDefaultsOrACopy) {
  ClassHandle* handle = RecordClassHandle(0x0aa0ac0d);
  ASSERT_NE(handle, nullptr);
  ScriptRef byDefault;
  vm_.CreateObject(vm_.ObjectAllocator(), handle->Get(), &byDefault);
  ASSERT_NE(RecordOf(byDefault.Get()), nullptr);
  EXPECT_EQ(RecordOf(byDefault.Get())->Int(4), 0x7fffffff);

  ServiceRecord pair = PairRecord({3, 4});
  ScriptRef copied;
  ASSERT_TRUE(NewRecordObject(&copied, ValuePairClassHash, pair));
  pair.SetInt(1, 9);
  EXPECT_EQ(RecordOf(copied.Get())->Int(1), 3);
  // A record of another class, or a class not defined here, makes nothing.
  EXPECT_FALSE(NewRecordObject(&copied, 0x407483fb, pair));
  EXPECT_FALSE(NewRecordObject(&copied, 0x3a772515, ServiceRecord(FindServiceRecordClass(0x3a772515))));
  EXPECT_EQ(copied.Get(), nullptr);
}

TEST_F(RecordConversionTest, PairSummaryCountsAveragesAndKeepsEveryPair) {
  struct Case {
    std::vector<ServiceValuePair> pairs;
    int32_t zeros, others, average;
  } const cases[] = {
      {{{0, 10}, {0, 15}, {1, 99}}, 2, 1, 12},
      {{{1, 5}, {2, 6}}, 0, 2, 0},
      {{}, 0, 0, 0},
      {{{0, 2147483647}, {0, 2147483647}}, 2, 0, 2147483647},
      {{{0, -7}, {0, -8}}, 2, 0, -7},
  };
  for (const Case& c : cases) {
    const ServiceRecord record =
        PairSummaryRecord({c.pairs.data(), static_cast<int32_t>(c.pairs.size())});
    EXPECT_EQ(record.Int(1), c.zeros);
    EXPECT_EQ(record.Int(2), c.others);
    EXPECT_EQ(record.Int(3), c.average);
    ASSERT_NE(record.Object(4), nullptr);  // an empty list still gives an array
    EXPECT_EQ(PairsOf(record.Object(4)).size(), c.pairs.size());
  }
}

TEST_F(RecordConversionTest, PairListsKeepBothListsInOrderAndANegativeCountIsEmpty) {
  const ServiceValuePair first[] = {{1, 2}, {3, 4}};
  const ServiceValuePair second[] = {{5, 6}};
  const ServiceRecord record = PairListsRecord({first, 2}, 17, {second, -3});
  EXPECT_EQ(PairsOf(record.Object(1)), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(record.Int(2), 17);
  ASSERT_NE(record.Object(3), nullptr);
  EXPECT_TRUE(PairsOf(record.Object(3)).empty());
}

}  // namespace
}  // namespace engine
