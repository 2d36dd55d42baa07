#include "services/client/service_records.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/script/script_environment.h"
#include "services/client/service_classes.h"

namespace engine {
namespace {

TEST(ServiceRecordsTest, DefaultsAreZeroFalseEmptyAndNullExceptTheNamedFields) {
  // {class, field} -> its default where it is not 0.
  const std::map<std::pair<uint32_t, int32_t>, int32_t> special = {
      {{0x0aa0ac0d, 4}, 0x7fffffff}, {{0x51170ca9, 2}, -1}, {{0x8f7e3681, 2}, -1}, {{0xbf94d655, 2}, -1},
      {{0xe41fa132, 4}, -1},         {{0x3a772515, 3}, -1}, {{0x3a772515, 8}, -1}, {{0x3a772515, 9}, -1},
      {{0x09332ee9, 2}, -1},         {{0x2abf8ed7, 4}, 1},
  };
  int32_t specialSeen = 0;
  for (int32_t c = 0; c < ServiceRecordClassCount(); ++c) {
    const RecordClassLayout* layout = ServiceRecordClassAt(c);
    SCOPED_TRACE(layout->name);
    EXPECT_EQ(FindServiceRecordClass(layout->nameHash), layout);
    const ServiceRecord record(layout);
    for (int32_t f = 1; f <= record.FieldCount(); ++f) {
      const auto it = special.find({layout->nameHash, f});
      const int32_t expected = it != special.end() ? it->second : 0;
      specialSeen += it != special.end() ? 1 : 0;
      switch (layout->fields[f - 1].kind) {
        case RecordFieldKind::Int32: EXPECT_EQ(record.Int(f), expected) << f; break;
        case RecordFieldKind::Bool: EXPECT_FALSE(record.Bool(f)) << f; break;
        case RecordFieldKind::String: EXPECT_TRUE(record.Text(f).empty()) << f; break;
        case RecordFieldKind::Object: EXPECT_EQ(record.Object(f), nullptr) << f; break;
      }
    }
  }
  EXPECT_EQ(specialSeen, static_cast<int32_t>(special.size()));
}

TEST(ServiceRecordsTest, SharedPropertiesAreBoundInTheirClasses) {
  std::map<uint32_t, int32_t> classesOf;
  int32_t properties = 0;
  for (int32_t c = 0; c < ServiceRecordClassCount(); ++c) {
    const RecordClassLayout* layout = ServiceRecordClassAt(c);
    for (int32_t f = 0; f < layout->fieldCount; ++f) {
      ++classesOf[layout->fields[f].property];
      properties += layout->fields[f].property != 0 ? 1 : 0;
    }
  }
  // The client's own classes bind 76, the request subsystem's ten 46.
  EXPECT_EQ(properties, 122);
  EXPECT_EQ(classesOf[0x63546e78], 9);
  EXPECT_EQ(classesOf[0xfbedaab0], 5);
  EXPECT_EQ(classesOf[0x4c124fc8], 5);
}

TEST(ServiceRecordsTest, TheClientsRecordClassesGiveEveryFieldAPropertyOfItsKind) {
  // The client's 24 record classes, in registration order: every field has
  // its property, two to five a class, 31 ints, 27 texts, 16 objects and 2
  // bools in all.
  int32_t byKind[4] = {};
  for (int32_t c = 0; c < ServiceClassCount - 1; ++c) {
    const RecordClassLayout* layout = FindServiceRecordClass(ServiceClassRows()[c].nameHash);
    ASSERT_NE(layout, nullptr) << c;
    SCOPED_TRACE(layout->name);
    EXPECT_GE(layout->fieldCount, 2);
    EXPECT_LE(layout->fieldCount, 5);
    for (int32_t f = 0; f < layout->fieldCount; ++f) {
      EXPECT_NE(layout->fields[f].property, 0u) << f;
      ++byKind[static_cast<int32_t>(layout->fields[f].kind)];
    }
  }
  EXPECT_EQ(byKind[static_cast<int32_t>(RecordFieldKind::Int32)], 31);
  EXPECT_EQ(byKind[static_cast<int32_t>(RecordFieldKind::String)], 27);
  EXPECT_EQ(byKind[static_cast<int32_t>(RecordFieldKind::Object)], 16);
  EXPECT_EQ(byKind[static_cast<int32_t>(RecordFieldKind::Bool)], 2);
}

TEST(ServiceRecordsTest, CopiesCountObjectFieldsOnceAndShareThem) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef arrayClass = environment.BuildClass("ArrayForTest");
  ScriptRef array;
  vm.CreateObject(vm.ObjectAllocator(), arrayClass, &array);
  ASSERT_TRUE(array);
  const int32_t before = array->refCount;
  {
    ServiceRecord record(FindServiceRecordClass(0xc31dcaf9));
    ASSERT_TRUE(record.SetText(1, "name"));
    ASSERT_TRUE(record.SetObject(2, array.Get()));
    EXPECT_FALSE(record.SetInt(2, 5));   // the field holds an object
    EXPECT_FALSE(record.SetText(3, "x"));  // beyond the record
    EXPECT_EQ(array->refCount, before + 1);
    ServiceRecord copy(record);
    EXPECT_EQ(array->refCount, before + 2);
    EXPECT_EQ(copy.Object(2), array.Get());
    EXPECT_EQ(copy.Text(1), "name");
    copy.SetText(1, "other");
    EXPECT_EQ(record.Text(1), "name");
  }
  EXPECT_EQ(array->refCount, before);
  array.Reset();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
