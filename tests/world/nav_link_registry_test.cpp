/*
 * Tests how a link record becomes tagged user edges on a mesh layer, how unregistering cuts only
 * that link's edges, and how the registry and its state listener are emptied. Except in the last
 * test, NavWorldScope supplies a loaded mesh, and OnInstanceAdded runs on its instance before
 * links are registered. A link's id is its registry index and also the low part of the tag on its
 * edges and edge records, so the helpers find a link's work by tag. The tests create the link
 * records and release them themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/navmesh/navmesh.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_link_registry.h"

namespace engine {
namespace {

// A link from an edge across x at z = 1.5 to one at z = 5.5, in column x.
NavVolumeRecord* NewLink(float x) {
  NavVolumeRecord* link = NewNavRecord<NavVolumeRecord>();
  // Points 0 and 1 form one end edge, 2 and 3 the other. With x = 0.1 an edge runs from 0.1 to
  // 0.9, inside one unit cell, so each end lies on a single face.
  const float points[4][3] = {{x, 0, 1.5f}, {x + 0.8f, 0, 1.5f}, {x, 0, 5.5f}, {x + 0.8f, 0, 5.5f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
  return link;
}

// The user half-edges of layer 0 tagged `tag`: {connected, all}.
std::pair<int, int> TaggedEdges(nav::NavMeshLayer* layer, uint32_t tag) {
  int connected = 0, all = 0;
  // Starts behind the mesh's own edges. An edge without an opposite face still counts in the
  // second number, so a link shows {2, 2} while registered and {0, 2} once it is cut.
  for (int32_t e = layer->baseEdgeCount; e < layer->EdgeCount(); ++e) {
    const nav::NavEdge& edge = layer->Edge(e);
    const int32_t* words = NavGeometry::GetEdgeUserData(layer, e, false);
    if ((edge.flags & nav::UserEdgeFlag) == 0 || words == nullptr || static_cast<uint32_t>(*words) != tag) continue;
    ++all;
    connected += edge.oppositeFace != 0xffffffffu ? 1 : 0;
  }
  return {connected, all};
}

int RecordsTagged(uint32_t tag) {
  int n = 0;
  // The fifth word of a record holds the link's tag.
  for (const nav::NavLinkEdgeRecord& r : NavLinkRegistry::GetEdgeRecords()) n += r.words[4] == tag ? 1 : 0;
  return n;
}

TEST(NavLinkRegistry, LinksAddTaggedUserEdgesAndUnregisteringDisconnectsOnlyTheirOwn) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  NavLinks::OnInstanceAdded(scope.Instance());
  NavVolumeRecord* links[3] = {NewLink(0.1f), NewLink(2.1f), NewLink(4.1f)};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(NavLinkRegister(links[i]));
    EXPECT_EQ(links[i]->id, i);
    EXPECT_EQ(NavLinkRegistry::Get(i), links[i]);
  }
  EXPECT_FALSE(NavLinkRegister(links[0])) << "registered twice";
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TaggedEdges(scope.Layer(), 0x7f800000u | i), std::make_pair(2, 2)) << i;
    EXPECT_EQ(RecordsTagged(0x7f800000u | i), 2) << i;
  }

  // A running count, read just before the call to show that cutting a link costs one connection
  // update although it has two edges.
  const int32_t updates = nav::LayerConnectionUpdates();
  NavLinkUnregister(links[1]);
  EXPECT_FALSE(NavLinkIsRegistered(links[1]));
  EXPECT_EQ(nav::LayerConnectionUpdates(), updates + 1);
  EXPECT_EQ(TaggedEdges(scope.Layer(), 0x7f800001u), std::make_pair(0, 2));
  EXPECT_EQ(RecordsTagged(0x7f800001u), 0) << "every record of the link goes";
  EXPECT_EQ(TaggedEdges(scope.Layer(), 0x7f800000u), std::make_pair(2, 2));
  EXPECT_EQ(TaggedEdges(scope.Layer(), 0x7f800002u), std::make_pair(2, 2));
  EXPECT_EQ(NavLinkRegistry::Get(1), links[1]) << "the entry stays";
  // The record's id goes from 1 to 3, so an id or tag saved before unregistering no longer names
  // this registration.
  ASSERT_TRUE(NavLinkRegister(links[1]));
  EXPECT_EQ(links[1]->id, 3) << "indices are not reused";

  // The state listener keeps each changed index once, sorted.
  NavLinkMarkStateChanged(links[2], 1);
  NavLinkMarkStateChanged(links[2], 1);
  NavLinkMarkStateChanged(links[0], 2);
  const EngineArray& changed = NavLinkRegistry::Listener()->changed;
  ASSERT_EQ(changed.count, 2);
  EXPECT_EQ(ArrayAt<int32_t>(changed, 0), 0);
  EXPECT_EQ(ArrayAt<int32_t>(changed, 1), 2);
  // A path crossing link 2 uses a changed link; one crossing link 1 does not.
  nav::NavLibraryPath path;
  // One corner is enough: its flags carry a link's tag, and the listener's changed list is {0, 2}
  // at this point. Grow and Free are given the same element size.
  auto* corner = static_cast<nav::NavCorner*>(path.corners.Grow(sizeof(nav::NavCorner)));
  corner->flags = NavObjects::MakeLinkTag(1);
  EXPECT_FALSE(NavLinkRegistry::Listener()->PathUsesChanged(path));
  corner->flags = NavObjects::MakeLinkTag(2);
  EXPECT_TRUE(NavLinkRegistry::Listener()->PathUsesChanged(path));
  path.corners.Free(sizeof(nav::NavCorner));

  // A destroyed link leaves the registry; the instance's removal ends all.
  ReleaseNavRecord(&links[0]);
  EXPECT_EQ(NavLinkRegistry::Get(0), nullptr);
  EXPECT_EQ(RecordsTagged(0x7f800000u), 0);
  // Links 1 and 2 are still alive here, so their registration can be checked afterwards; they are
  // released with the registry already empty.
  NavLinks::OnInstanceRemoved(scope.Instance());
  EXPECT_FALSE(NavLinkIsRegistered(links[1]));
  EXPECT_FALSE(NavLinkIsRegistered(links[2]));
  EXPECT_EQ(NavLinkRegistry::Count(), 0);
  EXPECT_TRUE(NavLinkRegistry::GetEdgeRecords().empty());
  EXPECT_EQ(NavLinkRegistry::Listener(), nullptr);
  ReleaseNavRecord(&links[1]);
  ReleaseNavRecord(&links[2]);
}

TEST(NavLinkRegistry, LinksJoinTheirOwnFacesBeyondSixteenBitFaceIndices) {
  // A strip of 70,000 cells along x: the link's faces lie past 65,535.
  nav::NavMeshBuilder builder;
  // The floor is one cell deep, so a face's index equals its x cell: the ends at x 69000.5 and
  // 69004.5 lie on faces 69000 and 69004. Cut to 16 bits these would be 3464 and 3468, far down
  // the strip.
  BuildNavTestFloor(&builder, 70000, 1, 0.0f);
  builder.ComputeBounds(NavGridMargin);
  testing_nav::NavWorldScope scope(builder.Build());
  NavLinks::OnInstanceAdded(scope.Instance());
  NavVolumeRecord* link = NewNavRecord<NavVolumeRecord>();
  const float points[4][3] = {{69000.5f, 0, 0.1f}, {69000.5f, 0, 0.9f}, {69004.5f, 0, 0.1f}, {69004.5f, 0, 0.9f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
  ASSERT_TRUE(NavLinkRegister(link));
  nav::NavMeshLayer* layer = scope.Layer();
  std::vector<uint32_t> leadsTo;
  for (int32_t e = layer->baseEdgeCount; e < layer->EdgeCount(); ++e)
    if ((layer->Edge(e).flags & nav::UserEdgeFlag) != 0) leadsTo.push_back(layer->Edge(e).oppositeFace);
  EXPECT_EQ(leadsTo, (std::vector<uint32_t>{69004u, 69000u})) << "each end leads to the other's cell";
  NavLinks::OnInstanceRemoved(scope.Instance());
  ReleaseNavRecord(&link);
}

// Two unlinked unit quads at x 20..21, z 1..2 and z 5..6: a mesh of their own.
std::vector<uint8_t> FarQuads() {
  nav::NavMeshBuilder builder;
  // x 20 lies beyond the 8 by 8 floor, and the z ranges hold the ends of NewLink at 1.5 and 5.5,
  // so a link in column 20.1 finds its faces on this mesh alone.
  for (float z0 : {1.0f, 5.0f}) testing_nav::AddLooseQuad(&builder, 20.0f, z0);
  builder.ComputeBounds(NavGridMargin);
  return builder.Build();
}

TEST(NavLinkRegistry, LinksOnASecondLayerJoinThatLayersFaces) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  NavLinks::OnInstanceAdded(scope.Instance());
  const std::vector<uint8_t> bytes = FarQuads();
  nav::NavResourceBlobs blobs;
  ASSERT_TRUE(nav::ParseResource(bytes.data(), bytes.size(), &blobs));
  nav::NavLoadedContainer* container = nav::LoadObject(blobs.blobs[0].data(), blobs.blobs[0].size());
  ASSERT_NE(container, nullptr);
  auto* instance =
      new nav::NavMeshInstanceObject(static_cast<nav::NavMeshData*>(container->GetObject(nav::NavClass::Mesh)));
  ASSERT_TRUE(nav::AddMeshInstance(scope.Instance()->world, instance, nullptr, nullptr, 0));
  ASSERT_EQ(nav::GetLayerCount(scope.Table()), 2u);
  NavVolumeRecord* link = NewLink(20.1f);
  ASSERT_TRUE(NavLinkRegister(link));
  const uint32_t tag = NavObjects::MakeLinkTag(static_cast<uint32_t>(link->id));
  EXPECT_EQ(TaggedEdges(scope.Layer(1), tag), std::make_pair(2, 2)) << "joined on the layer its faces lie on";
  EXPECT_EQ(TaggedEdges(scope.Layer(0), tag), std::make_pair(0, 0));
  NavLinkUnregister(link);
  EXPECT_EQ(TaggedEdges(scope.Layer(1), tag), std::make_pair(0, 2)) << "and disconnected there";
  NavLinks::OnInstanceRemoved(scope.Instance());
  ReleaseNavRecord(&link);
  // The instance was built on mesh data from the container, so its reference is released first.
  nav::ReleaseLibraryReference(instance);
  nav::ReleaseLibraryReference(container);
}

TEST(NavLinkRegistry, WithoutALoadedMeshNothingIsRegistered) {
  // Takes the loaded world away for this test; the previous state is put back at the end.
  NavWorldState* previous = GetNavWorldState();
  SetNavWorldState(nullptr);
  NavVolumeRecord* link = NewLink(0.1f);
  EXPECT_FALSE(NavLinkRegister(link));
  EXPECT_EQ(link->id, -1);
  EXPECT_EQ(NavLinkRegistry::Count(), 0);
  EXPECT_FALSE(NavLinkSetEndObject(link, 0, ScriptRef())) << "a null end object is refused";
  ReleaseNavRecord(&link);
  SetNavWorldState(previous);
}

}  // namespace
}  // namespace engine
