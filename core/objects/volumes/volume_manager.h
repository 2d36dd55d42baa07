#pragma once
// The trigger-volume manager: volumes and moving sources kept on a uniform
// grid. Once per frame Run relinks the sources that moved or that stand in
// cells whose volumes changed, and tells each volume when a source enters or
// leaves it: all leave events of a source before its enter events, leaves in
// reverse order of the source's list, a source that stays inside gets none.
//
// Ids are 16-bit, recycled lowest first, -1 means none everywhere. Every
// operation except the Mark* ones runs on the main thread; Mark* append to
// the calling thread's own list without a lock and Run gathers them (a
// thread that ends first hands its list over to the manager).
#include <cstdint>
#include <span>
#include <vector>

#include "core/jobs/job_node.h"
#include "core/objects/volumes/volume_grid.h"
#include "core/objects/volumes/volume_selectors.h"
#include "engine/weak_ref.h"
#include "engine/hash_map.h"

namespace engine {

class CompositeObject;
class TransformAttachment;

// What the manager needs of a volume; the volume component derives from it.
class TriggerVolume {
 public:
  virtual ~TriggerVolume();
  virtual void OnFirstSourceEntered() {}
  virtual void OnLastSourceLeft() {}
  virtual void OnSourceEntered(uint16_t /*source*/) {}
  virtual void OnSourceLeft(uint16_t /*source*/) {}
  // Whether a world position lies inside the volume.
  virtual bool Contains(const Float3& position) const = 0;
  virtual VolumeBox GetBounds() const = 0;
  // Null: a selector with no names.
  virtual const VolumeSelector* GetSelector() const = 0;
  virtual EngineString GetVolumeName() const { return EngineString(); }

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;
};

// Key groups: a 64-bit key (an interned name's address) to weak references
// of the volumes that carry it; keys may repeat.
using U64WeakListMap = HashMap<uint64_t, std::vector<WeakRef>, U64KeyHash>;

// An attachment that follows a view (count owned by the caller), or null
// when the view does not exist; provided by the module that owns views.
using VolumeViewSource = TransformAttachment* (*)(int32_t viewIndex);

// A job node of the main-thread queue (not on the per-frame list: the frame
// runs it when its owner submits it); its run is Run.
class VolumeManager : public JobNode {
 public:
  static constexpr int32_t MaxCellBuffer = 15000;
  static constexpr int32_t MaxIds = 0x7fff;
  // The cell size of a world: max over the axes of
  // max(extent x CellFactor, MinimumCellSize).
  static constexpr float CellFactor = 1.0f / 32.0f;
  static constexpr float MinimumCellSize = 8.0f;

  struct VolumeRecord {
    TriggerVolume* component = nullptr;  // null: free
    // Dropped by Reset while its owner still kept the id: not handed out
    // again until the owner lets it go.
    bool reserved = false;
    int32_t selector = -1;
    std::vector<int32_t> cells;
    std::vector<int16_t> slots;      // source per slot, -1 free
    std::vector<int16_t> freeSlots;  // stack
  };
  struct SourceRecord {
    TransformAttachment* attachment = nullptr;  // counted; null: free
    bool reserved = false;                      // as a volume record's
    WeakRef target;                             // the object the source stands for, if any
    SelectorMask mask;
    int32_t cell = -1;
    int16_t cellPosition = -1;
    std::vector<int16_t> volumes;
    std::vector<int16_t> volumeSlots;  // parallel to volumes
  };

  VolumeManager();
  ~VolumeManager() override;
  VolumeManager(const VolumeManager&) = delete;
  VolumeManager& operator=(const VolumeManager&) = delete;

  // False when the per-thread lists could not be set up; such a manager must
  // not be used.
  bool IsUsable() const { return dirtySourceSlot_ >= 0 && dirtyVolumeSlot_ >= 0; }

  VolumeSelectorTable& Selectors() { return selectors_; }
  VolumeGrid& GetGrid() { return grid_; }

  // Volumes.
  // -1 when every id is taken or the component is null.
  int16_t RegisterVolume(TriggerVolume* component);
  // Leaves every source the volume holds (events when `notify`) and frees
  // the id.
  void UnregisterVolume(int16_t id, bool notify);
  void MarkVolumeDirty(int16_t id);
  // Queues the volume and interns its selector again; the new index.
  int32_t RefreshVolume(int16_t id);
  int32_t CountSourcesInside(int16_t id) const;
  bool HasSourcesInside(int16_t id) const { return CountSourcesInside(id) > 0; }
  // The sources inside, in slot order (emptied first).
  void CollectSources(int16_t id, std::vector<int16_t>* out) const;
  void AddToGroups(TriggerVolume* component, std::span<const uint64_t> keys);
  const U64WeakListMap& Groups() const { return groups_; }

  // Sources.
  // A source that follows `attachment` (a count is taken) for an object of
  // the type chain; -1 when no selector matches or every id is taken.
  int16_t AddSource(TransformAttachment* attachment, std::span<const VolumeTypeId> chain, bool isListener,
                    CompositeObject* target = nullptr);
  // (An object's own source is made by its transform holder's SetTracked,
  // which keeps the id in the holder.)

  // The object a source stands for; null when it has none or it is gone.
  CompositeObject* GetSourceTarget(int16_t id) const;
  // The target's name while the source's attachment is valid, else empty.
  EngineString GetSourceName(int16_t id) const;
  // The live targets of the sources inside a volume, in slot order
  // (emptied first).
  void CollectSourceTargets(int16_t volume, std::vector<CompositeObject*>* out) const;
  // Whether the object's transform-holding part's source is inside.
  bool IsObjectInside(const CompositeObject* object, int16_t volume) const;
  // The listener source of a view, matched by every listener selector; -1
  // when the view does not exist.
  int16_t AddListenerSource(int32_t viewIndex);
  int16_t ListenerSource() const { return listenerSource_; }
  void SetViewSource(VolumeViewSource source) { viewSource_ = source; }
  // The live source follows `attachment` (a count is taken, the old one's
  // dropped) from its next evaluation, queued at once; nothing for a freed
  // id or a null attachment.
  void SetSourceAttachment(int16_t id, TransformAttachment* attachment);
  void MarkSourceDirty(int16_t id);
  // Leaves every volume (last first; a leave event each, last-left on the
  // volumes it empties), then frees the id.
  void RemoveSource(int16_t id);
  bool GetSourcePosition(int16_t id, Float3* out) const;
  bool IsSourceInside(int16_t source, int16_t volume) const;

  // Grid and lifetime.
  static float ComputeCellSize(float extent);
  static float ComputeVolumeCellSize(float extent) { return ComputeCellSize(extent); }
  void FitGridToWorld(const VolumeBox& world);
  void FitVolumeGridToWorld(const VolumeBox& world) { FitGridToWorld(world); }
  // Back to the just-built state; the grid keeps its dimensions but loses
  // its cells. Every volume and source is dropped without events (the
  // listener's leaves come first), but the ids their owners still hold stay
  // reserved until they unregister or remove them, so an owner that outlives
  // the reset cannot take down a volume or source of whoever came after it.
  void Reset();

  // The frame's run: nothing while the grid has no cells (queued work
  // waits).
  void Run() override;
  // How often Run was called since the manager was made, with or without
  // cells: owners that hand it per-frame work check it runs once a frame.
  int64_t RunCount() const { return runs_; }
  // Each frame, before it is submitted: the run follows the entity worlds'
  // end node, so it sees where this frame's updates moved the sources, and
  // every node added with RunAfter.
  void Prepare() override;
  // A frame node that moves sources of its own (a world's characters): the
  // run follows it from the next frame on. Linked in Prepare, so a frame
  // that does not submit the manager does not link to it. Changed only
  // outside a frame's graph; the node is taken out before it goes.
  void RunAfter(CoreJobNode* node);
  void StopRunningAfter(CoreJobNode* node);

  const VolumeRecord* Volume(int16_t id) const;
  const SourceRecord* Source(int16_t id) const;
  const std::vector<int32_t>& ChangedCells() const { return changedCells_; }

 private:
  std::vector<int16_t>* ThreadList(int32_t slot);
  // Moves the ids queued in every thread's list of the slot, and those
  // handed over by threads that ended, into `out` (emptied first).
  void TakeDirtyIds(int32_t slot, std::vector<int16_t>* out);
  void UpdateDirtyVolumes();
  void UpdateListenerSource();
  void UpdateDirtySources();
  void UpdateSource(int16_t id);
  void LinkSource(int16_t volume, int16_t source, bool firstEvent, bool enterEvent);
  void UnlinkSource(int16_t volume, int16_t source, int32_t position, bool lastEvent, bool leaveEvent);
  void MoveSourceToCell(int16_t source, int32_t cell);
  void UpdateVolumeCells(int16_t id);
  void SetVolumeCells(int16_t id, const std::vector<int32_t>& cells);
  void InsertChangedCell(int32_t cell);
  static void GrowMarks(std::vector<uint8_t>* marks, size_t count);

  U64WeakListMap groups_;
  VolumeGrid grid_;
  VolumeSelectorTable selectors_;
  std::vector<VolumeRecord> volumes_;
  std::vector<SourceRecord> sources_;
  int16_t listenerSource_ = -1;
  int64_t runs_ = 0;
  std::vector<CoreJobNode*> runAfter_;
  VolumeViewSource viewSource_ = nullptr;
  int32_t dirtySourceSlot_ = -1;
  int32_t dirtyVolumeSlot_ = -1;
  std::vector<int32_t> changedCells_;  // sorted, no duplicates
  // Ids left by threads that ended; changed only with the thread walk locked.
  std::vector<int16_t> handedOverSources_;
  std::vector<int16_t> handedOverVolumes_;

  // Scratch kept from frame to frame so a steady state allocates nothing.
  std::vector<int16_t> taken_;
  std::vector<uint8_t> visitedVolumes_;
  std::vector<uint8_t> visitedSources_;
  std::vector<uint8_t> matched_;
  std::vector<int16_t> work_;
  std::vector<int16_t> matching_;
  std::vector<int32_t> cellBuffer_;
};

}  // namespace engine
