#include "ui/request_callables.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// A cancelled load fails with code 0 and the fixed text, its names taken
// out of the set; a cancel without a record, or after the load settled,
// changes nothing and answers false.
TEST(RequestCallablesTest, ACancelFailsAPendingLoadOnceAndARemovalTakesItsName) {
  EXPECT_FALSE(PendingLoadCancel{}());
  PendingNameSet set;
  for (const char* name : {"hud.movie", "map.movie"}) set.Add(name);
  auto* record = new PendingLoadRecord;
  AsyncResult* made = AsyncResult::Create();
  record->result = made->Acquire();
  made->Release();
  AsyncResult* watched = record->result->Acquire();
  record->owner = &set;
  record->names = {"hud"};
  record->count = 2;
  const PendingLoadCancel cancel{record};
  EXPECT_FALSE(cancel());
  EXPECT_EQ(watched->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(watched->Code(), 0);
  EXPECT_EQ(watched->Text().View(), PendingLoadCancelledText);
  EXPECT_FALSE(set.Contains("hud"));
  EXPECT_EQ(record->count, 1);
  EXPECT_FALSE(cancel());
  EXPECT_EQ(record->count, 1);
  PendingLoadRecord::Release(record);
  watched->Release();

  PendingNameRemoval{&set, "map.movie"}();
  EXPECT_FALSE(set.Contains("map"));
  PendingNameRemoval{nullptr, "map"}();
}

}  // namespace
}  // namespace engine
