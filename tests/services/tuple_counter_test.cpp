/*
 * Checks tuple counters from single additions up to service requests. The first cases work on a
 * counter alone: its sorted entries, its script-facing reads and its row encoding. The next ones
 * turn row bytes into counters and back through a pack, where blocks hold offsets into one shared
 * byte buffer. The last two send tables through the service API, whose calls and stored tables are
 * static state, so they reset it at the start and again at the end. There, requests settle when
 * the API is pumped.
 */
#include <cstring>
#include <vector>

#include "services/script/counter_service.h"
#include "services/script/tuple_counter.h"
#include "services/servicescript_fixture.h"
#include "platform/online/service_api.h"
#include "script/async/async_request.h"

namespace engine {
namespace {

// Builds one row as the blocks store it: two bytes an id and then eight for the count, low byte
// first. Row({1, 2}, 4) gives 01 00 02 00 04 and seven zeros, 12 bytes in all.
std::vector<uint8_t> Row(std::initializer_list<uint16_t> ids, int64_t count) {
  std::vector<uint8_t> bytes;
  for (uint16_t id : ids) {
    bytes.push_back(static_cast<uint8_t>(id));
    bytes.push_back(static_cast<uint8_t>(id >> 8));
  }
  // The count becomes unsigned before the shift, so a negative one such as -2 yields its two's
  // complement bytes (fe, then seven ff).
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(count) >> (8 * b)));
  return bytes;
}

TEST(TupleCounterTest, AddKeepsOneSortedEntryPerTuple) {
  TupleCounter counter;
  const std::vector<int32_t> a = {1, 2};
  const std::vector<int32_t> b = {1, 1};
  const std::vector<int32_t> prefix = {1};
  counter.Add(a, 5);
  counter.Add(a, 3);
  // Zero and negative amounts change nothing: 5 + 3 stays 8, and no second entry appears for the
  // tuple.
  counter.Add(a, 0);
  counter.Add(a, -4);
  ASSERT_EQ(counter.Entries().size(), 1u);
  EXPECT_EQ(counter.Entries()[0].count, 8);
  counter.Add(b, 1);
  counter.Add(prefix, 1);
  // The order is now {1}, {1, 1}, {1, 2}, so the tuple added first has moved to index 2. An index
  // held across an Add of a new tuple can go stale.
  ASSERT_EQ(counter.Entries().size(), 3u);
  EXPECT_EQ(counter.Entries()[0].tuple, prefix);  // a shorter prefix orders first
  EXPECT_EQ(counter.Entries()[1].tuple, b);
  EXPECT_EQ(counter.Find(a), 2);
  EXPECT_EQ(counter.Find(std::vector<int32_t>{9}), -1);

  TupleCount replacement{a, 1};
  // The second argument picks what happens when the tuple exists. With 1 the stored entry wins:
  // its index comes back and the count stays 8. With 0 the given entry replaces it, so the count
  // drops to 1 rather than adding up. An unknown value such as 7 is refused with -1.
  EXPECT_EQ(counter.Insert(TupleCount{a, 1}, 1), 2);
  EXPECT_EQ(counter.Entries()[2].count, 8);
  EXPECT_EQ(counter.Insert(std::move(replacement), 0), 2);
  EXPECT_EQ(counter.Entries()[2].count, 1);
  EXPECT_EQ(counter.Insert(TupleCount{a, 2}, 7), -1);
}

using TupleScriptTest = ServiceScriptTest;

TEST_F(TupleScriptTest, GetClampsCountsBeyond32BitsWithAnError) {
  TupleCounter counter;
  // Counts are kept in 64 bits while Get answers a 32-bit int, so 3000000000 comes back as
  // 2147483647 and an error is raised.
  counter.Add(std::vector<int32_t>{4}, 3000000000LL);
  const ScriptRef tuple = IntArray({4});
  EXPECT_EQ(counter.Get(GetScriptArray(tuple)), 2147483647);
  EXPECT_NE(vm_.GetError().code, 0);
  // Cleared so that the check below sees only what the missing tuple does: it reads as 0, which is
  // not an error.
  vm_.ClearError();
  const ScriptRef missing = IntArray({5});
  EXPECT_EQ(counter.Get(GetScriptArray(missing)), 0);
  EXPECT_EQ(vm_.GetError().code, 0);
}

TEST_F(TupleScriptTest, EncodingClampsIdsOutsideSixteenBits) {
  std::vector<uint8_t> bytes;
  const int32_t before = vm_.ErrorCount();
  // 70000 is above 65535 and becomes ff ff, -3 becomes 0, and 12 fits as 0c 00. The two clamped
  // ids raise one error each, and the row keeps its length.
  TupleCounter::EncodeTuple(std::vector<int32_t>{70000, -3, 12}, &bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xff, 0xff, 0, 0, 12, 0}));
  EXPECT_EQ(vm_.ErrorCount() - before, 2);
}

TEST(TupleCounterTest, BlocksSumEqualRowsAndSkipRowsOutsideThePack) {
  TupleCountBlock block;
  block.name = "hits";
  block.columnNames = {"a", "b"};
  std::vector<uint8_t> bytes = Row({1, 2}, 4);
  // Four rows of 12 bytes, 48 in all. The two {1, 2} rows merge into 4 + 6 = 10, while the rows
  // counting 0 and -2 make no entry, which leaves one.
  for (const auto& row : {Row({1, 2}, 6), Row({3, 3}, 0), Row({0, 1}, -2)}) bytes.insert(bytes.end(), row.begin(), row.end());
  block.rowCount = 4;
  TupleCounter counter;
  ASSERT_TRUE(TupleCounter::FromBlock(&counter, block, bytes));
  EXPECT_EQ(counter.name.View(), "hits");
  ASSERT_EQ(counter.Entries().size(), 1u);
  EXPECT_EQ(counter.Entries()[0].count, 10);

  // Counts that sum past 64 bits stop at the largest.
  std::vector<uint8_t> large = Row({7, 7}, INT64_MAX);
  // A separate vector, because inserting a vector's own range into itself is undefined.
  const std::vector<uint8_t> again = Row({7, 7}, INT64_MAX);
  large.insert(large.end(), again.begin(), again.end());
  block.rowCount = 2;
  // The counter is reused on purpose: loading replaces what it held. Were {1, 2} still there, it
  // would sort before {7, 7} and entry 0 would read 10.
  ASSERT_TRUE(TupleCounter::FromBlock(&counter, block, large));
  EXPECT_EQ(counter.Entries()[0].count, INT64_MAX);

  LogCapture log;
  struct Bad {
    int32_t offset;
    int32_t rows;
  };
  // Against the 48 bytes: a negative offset, a negative row count, 5 rows needing 60 bytes, 4 rows
  // from offset 10 ending at 58, and a row count whose byte size (times 12) overflows 32 bits.
  // Each must be refused, logged once, and leave the counter empty instead of holding the earlier
  // load.
  for (const Bad& bad : {Bad{-1, 1}, Bad{0, -1}, Bad{0, 5}, Bad{10, 4}, Bad{0, 0x7fffffff}}) {
    block.rowOffset = bad.offset;
    block.rowCount = bad.rows;
    EXPECT_FALSE(TupleCounter::FromBlock(&counter, block, bytes)) << bad.offset << " " << bad.rows;
    EXPECT_TRUE(counter.Entries().empty());
  }
  EXPECT_EQ(log.Count(), 5u);
}

TEST_F(TupleScriptTest, PacksKeepRowOffsetsAndLeaveOutEmptyAndDeadCounters) {
  Define(TupleCounterClassHash, "TestTupleCounter");
  CounterServiceOptions* options = CounterServiceOptions::Create();
  ScriptRef columns;
  NewScriptArray(&columns, ScriptType::String());
  GetScriptArray(columns)->PushBack(ScriptValue::FromString("x"));
  options->SetColumnNames(EngineString("first"), columns);
  options->SetColumnNames(EngineString("first"), columns);  // the second list replaces the first
  options->SetIntSetting(EngineString("version"), 3);

  TupleCounter first;
  first.name.Assign("first");
  first.Add(std::vector<int32_t>{1}, 2);
  first.Add(std::vector<int32_t>{2}, 3);
  TupleCounter empty;
  empty.name.Assign("empty");
  TupleCounter second = first;
  // Shares its name with the first counter, so it finds the same column list. Equal names are not
  // merged: the pack gets a block for each.
  second.name.Assign("first");
  // Rows are read back with one id per column name: a counter whose
  // tuples do not match them sends nothing.
  TupleCounter wide;
  wide.name.Assign("wide");
  wide.Add(std::vector<int32_t>{1, 2}, 1);
  ScriptRef counters;
  NewScriptArray(&counters, TupleCounterObjectType());
  for (const TupleCounter* c : {&first, &empty, &wide, &second, &first}) {
    ScriptRef object;
    ASSERT_TRUE(NewTupleCounterObject(&object, *c));
    GetScriptArray(counters)->PushBack(ScriptValue::FromObject(object.Get()));
  }
  // Killed only after it was pushed, so the array still refers to a dead object. With the null
  // pushed next, both must be passed over when the pack is built.
  vm_.KillObject(GetScriptArray(counters)->At(4).AsObject());
  GetScriptArray(counters)->PushBack(ScriptValue::FromObject(nullptr));
  const CounterPackContents contents = options->BuildPackContents(counters);
  ASSERT_EQ(contents.blocks.size(), 2u);
  EXPECT_EQ(contents.blocks[0].rowOffset, 0);
  // One id column makes a row of 2 + 8 = 10 bytes, so two rows end at 20. The counters left out
  // between these two take up no bytes.
  EXPECT_EQ(contents.blocks[1].rowOffset, 2 * 10);  // the first counter's row bytes
  EXPECT_EQ(contents.blocks[1].rowCount, 2);
  EXPECT_EQ(contents.blocks[0].columnNames, std::vector<std::string>{"x"});
  EXPECT_EQ(options->ColumnNames(EngineString("empty")), nullptr);
  EXPECT_TRUE(log_.Contains("does not match its column names"));
  ASSERT_EQ(contents.settings.size(), 1u);
  EXPECT_EQ(contents.settings[0].value, 3);

  // Read back, the pack gives the same counts.
  TupleCountPack pack;
  pack.blocks = contents.blocks;
  pack.bytes = contents.bytes;
  TupleCounterTable table;
  TupleCounterTable::FromPack(&table, pack);
  const ScriptArrayPayload* read = GetScriptArray(table.counters);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->Count(), 2);
  // Index 1 is the second block, and its entry 1 is tuple {2} with count 3, so the nonzero row
  // offset was honoured on reading.
  EXPECT_EQ(TupleCounterOf(read->At(1).AsObject())->Entries()[1].count, 3);
  CounterServiceOptions::Release(options);
}

TEST_F(TupleScriptTest, TablesTravelThroughTheServiceAndFailuresReachTheRequest) {
  using platform::CounterTableService;
  using platform::ServiceApi;
  ServiceApi::Reset();
  CounterTableService::ClearTables();
  const ClassRef asyncClass = environment_.BuildClass("TestAsyncRequest");
  RegisterAsyncRequestClass(asyncClass.Get());
  Define(TupleCounterClassHash, "TestTupleCounter");
  Define(TupleCounterTableClassHash, "TestTupleCounterTable");
  CounterServiceOptions* options = CounterServiceOptions::Create();

  TupleCounter counter;
  counter.name.Assign("c");
  // No column names are set for this counter, and a tuple of no ids matches that, so it is sent
  // where a longer tuple would be left out.
  counter.Add(std::vector<int32_t>{}, 7);
  TupleCounterTable table;
  table.name.Assign("t");
  ScriptRef counterObject;
  NewTupleCounterObject(&counterObject, counter);
  GetScriptArray(table.counters)->PushBack(ScriptValue::FromObject(counterObject.Get()));
  ScriptRef tables;
  NewScriptArray(&tables, TupleCounterTableObjectType());
  ScriptRef tableObject;
  NewTupleCounterTableObject(&tableObject, table);
  GetScriptArray(tables)->PushBack(ScriptValue::FromObject(tableObject.Get()));

  // Without the in-process tables the test answers.
  ScriptRef failed;
  options->SubmitTables(&failed, tables);
  // The call is failed by its index among the recorded calls. The request's state is looked at
  // only after the pump.
  ASSERT_TRUE(ServiceApi::Fail(static_cast<size_t>(ServiceApi::LastCallOf(platform::CounterOpSubmitTables)), 7, "down"));
  ServiceApi::Pump();
  ASSERT_NE(AsyncRequestOf(failed.Get()), nullptr);
  EXPECT_EQ(AsyncRequestOf(failed.Get())->Result()->State(), FutureState::Failed);

  CounterTableService::SetAnswering(true);
  ScriptRef submitted;
  options->SubmitTables(&submitted, tables);
  ScriptRef fetched;
  options->FetchTable(&fetched);
  // One pump settles both requests. The submit was issued first, so the fetch already finds its
  // table.
  ServiceApi::Pump();
  EXPECT_TRUE(AsyncRequestOf(submitted.Get())->Result()->Value().AsBool());
  const ScriptValue& value = AsyncRequestOf(fetched.Get())->Result()->Value();
  // A fetched table arrives as a plain array of counters, without the table object around it.
  const ScriptArrayPayload* counters = GetScriptArray(value.ToObjectRef());
  ASSERT_NE(counters, nullptr);
  ASSERT_EQ(counters->Count(), 1);
  const TupleCounter* read = TupleCounterOf(counters->At(0).AsObject());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name.View(), "c");
  ASSERT_EQ(read->Entries().size(), 1u);
  EXPECT_EQ(read->Entries()[0].count, 7);

  CounterTableService::SetAnswering(false);
  CounterTableService::ClearTables();
  // The request handles are dropped before the class behind them is released.
  failed.Reset();
  submitted.Reset();
  fetched.Reset();
  CounterServiceOptions::Release(options);
  ReleaseAsyncRequestClass(&environment_);
  ServiceApi::Reset();
}

TEST_F(TupleScriptTest, TheOptionAScriptSetsTravelsWithEveryLaterRequest) {
  using platform::ServiceApi;
  ServiceApi::Reset();
  const ClassRef asyncClass = environment_.BuildClass("TestAsyncRequest");
  RegisterAsyncRequestClass(asyncClass.Get());
  Define(TupleCounterTableClassHash, "TestTupleCounterTable");
  const ScriptRef service = New(Define(CounterServiceClassHash, "TestCounterService"));
  ScriptRef tables;
  NewScriptArray(&tables, TupleCounterTableObjectType());
  ScriptRef names;
  NewScriptArray(&names, ScriptType::String());
  ScriptValue result;
  auto lastNumbers = [](uint32_t operation) {
    const int64_t index = ServiceApi::LastCallOf(operation);
    // With no such call the answer is {-1}, which matches neither expected value, so the check
    // fails instead of indexing with a negative number.
    if (index < 0) return std::vector<int64_t>{-1};
    // The call index counts from the first recorded call, while the list may begin later. With
    // index 5 and first kept call 2, the element is 3.
    return ServiceApi::Calls()[static_cast<size_t>(index) - ServiceApi::FirstKeptCall()].numbers;
  };
  ScriptValue arrayArgument = ScriptValue::FromObject(tables.Get());
  ASSERT_TRUE(vm_.InvokeByHash(service.Get(), 0xce55216fu, 1, &arrayArgument, &result));
  // Before any option is set, the number sent is 0.
  EXPECT_EQ(lastNumbers(platform::CounterOpSubmitTables), std::vector<int64_t>{0});

  ScriptValue option = ScriptValue::FromInt(9);
  ASSERT_TRUE(vm_.InvokeByHash(service.Get(), 0x175c6982u, 1, &option, &result));
  // Submitted a second time, so that the last call of this operation is one made after the option
  // was set. The first one would still show 0.
  ASSERT_TRUE(vm_.InvokeByHash(service.Get(), 0xce55216fu, 1, &arrayArgument, &result));
  ASSERT_TRUE(vm_.InvokeByHash(service.Get(), 0xa23f69d0u, 0, nullptr, &result));
  ScriptValue namesArgument = ScriptValue::FromObject(names.Get());
  ASSERT_TRUE(vm_.InvokeByHash(service.Get(), 0x15d4310au, 1, &namesArgument, &result));
  for (uint32_t operation : {platform::CounterOpSubmitTables, platform::CounterOpFetchTable,
                             platform::CounterOpFetchTables}) {
    EXPECT_EQ(lastNumbers(operation), std::vector<int64_t>{9}) << operation;
  }
  // Emptied first, since it may still hold what the last call returned when the request class goes
  // away.
  result = ScriptValue();
  ReleaseAsyncRequestClass(&environment_);
  ServiceApi::Reset();
}

}  // namespace
}  // namespace engine
