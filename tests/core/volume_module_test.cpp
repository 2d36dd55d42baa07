#include "core/objects/volumes/volume_module.h"

#include <gtest/gtest.h>

#include "core/entity/world_callbacks.h"

namespace engine {
namespace {

VolumeBox gWorld{{0, 0, 0}, {40, 40, 40}};
bool WorldBounds(VolumeBox* out) {
  *out = gWorld;
  return true;
}

TEST(VolumeModuleTest, FollowsTheWorldAndShutdownTakesTheCallbacksOut) {
  const int32_t readyBefore = WorldCallbackCount(WorldCallbackPoint::Ready);
  const int32_t unloadBefore = WorldCallbackCount(WorldCallbackPoint::Unload);
  SetVolumeWorldBoundsSource(WorldBounds);
  ASSERT_TRUE(InitVolumeModule());
  VolumeManager* manager = GetVolumeManager();
  ASSERT_NE(manager, nullptr);

  RunWorldCallbacks(WorldCallbackPoint::Ready);
  // A world smaller than minimum / factor on every axis gets the minimum cell.
  EXPECT_EQ(manager->GetGrid().CellsX(), CellsAlongAxis(40, VolumeManager::MinimumCellSize));
  EXPECT_TRUE(manager->GetGrid().HasCells());
  RunWorldCallbacks(WorldCallbackPoint::Unload);
  EXPECT_FALSE(manager->GetGrid().HasCells());
  gWorld = VolumeBox{{-1000, -1000, -1000}, {1000, 1000, 1000}};
  RunWorldCallbacks(WorldCallbackPoint::Ready);
  EXPECT_EQ(manager->GetGrid().CellsX(), CellsAlongAxis(2000, 2000 * VolumeManager::CellFactor));

  ShutdownVolumeModule();
  EXPECT_EQ(GetVolumeManager(), nullptr);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Ready), readyBefore);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloadBefore);
  RunWorldCallbacks(WorldCallbackPoint::Ready);  // nothing left to call
  ShutdownVolumeModule();                        // no manager: nothing
  SetVolumeWorldBoundsSource(nullptr);
}

}  // namespace
}  // namespace engine
