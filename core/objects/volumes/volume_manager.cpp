/*
 * Tracks which sources stand inside which trigger volumes and reports the changes to the volume
 * components. Marking something dirty queues its id in a list of the calling thread; Run collects
 * the lists, first places dirty volumes in the grid, then tests the dirty sources and those in
 * changed cells. Links are stored on both sides, a slot in the volume's record and an entry in the
 * source's list, and LinkSource and UnlinkSource keep the two in step. Events may call back into
 * the manager and grow the record arrays, so references to records must not outlive an event.
 */
#include "core/objects/volumes/volume_manager.h"

#include <algorithm>
#include <new>

#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/transform_holder.h"
#include "engine/log.h"
#include "engine/thread_slot.h"

namespace engine {

namespace {
constexpr LogSite kRegistered(3, "volumes", "volume registered: {}");
constexpr LogSite kOutOfIds(4, "volumes", "no free volume or source id");

// A thread's dirty list. The slot's destructor runs with the thread walk
// locked (at thread exit or when the slot is freed): the ids still queued
// go to the manager's hand-over list, so a thread that ends before the
// manager's run loses nothing.
struct ThreadDirtyList {
  std::vector<int16_t>* handOver = nullptr;
  std::vector<int16_t> ids;
};

void HandOverIndexList(void* value) {
  auto* list = static_cast<ThreadDirtyList*>(value);
  list->handOver->insert(list->handOver->end(), list->ids.begin(), list->ids.end());
  delete list;
}

// The first free record, else a new one; -1 when the ids are used up.
template <class Record, class IsFree>
int16_t AllocateRecord(std::vector<Record>* records, IsFree isFree) {
  // Freed ids are reused lowest first. The caller sets the new record's fields, and until it does
  // so the record still counts as free.
  for (size_t i = 0; i < records->size(); ++i) {
    if (isFree((*records)[i])) return static_cast<int16_t>(i);
  }
  if (records->size() >= static_cast<size_t>(VolumeManager::MaxIds)) {
    kOutOfIds.Log();
    return -1;
  }
  records->emplace_back();
  return static_cast<int16_t>(records->size() - 1);
}

// Constant time, but the order changes: removing position 0 from {4, 7, 9} leaves {9, 7}. The list
// must not be empty.
template <class T>
void SwapRemove(std::vector<T>* list, size_t position) {
  (*list)[position] = list->back();
  list->pop_back();
}
}  // namespace

// The registered record points at the component directly, so UnregisterVolume has to come before
// destruction; the weak references in the groups are cut here.
TriggerVolume::~TriggerVolume() { WeakRefBlock::DetachTarget(&weakBlock_); }

namespace {
const char* const kManagerName = "";
}  // namespace

VolumeManager::VolumeManager() : JobNode(&kManagerName, 1, false) {
  SetMainThread();
  dirtySourceSlot_ = ThreadSlot::Allocate();
  dirtyVolumeSlot_ = ThreadSlot::Allocate();
  cellBuffer_.reserve(MaxCellBuffer);
}

VolumeManager::~VolumeManager() {
  for (SourceRecord& source : sources_) TransformAttachment::Release(source.attachment);
  // Freeing a slot passes queued ids to the hand-over lists, which are members, so it has to
  // happen while they still exist.
  if (dirtySourceSlot_ >= 0) ThreadSlot::Free(dirtySourceSlot_);
  if (dirtyVolumeSlot_ >= 0) ThreadSlot::Free(dirtyVolumeSlot_);
}

// Null for an id out of range, a free record and one that Reset left reserved. The pointer holds
// until the array next changes size.
const VolumeManager::VolumeRecord* VolumeManager::Volume(int16_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= volumes_.size()) return nullptr;
  const VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  return record.component != nullptr ? &record : nullptr;
}

const VolumeManager::SourceRecord* VolumeManager::Source(int16_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= sources_.size()) return nullptr;
  const SourceRecord& record = sources_[static_cast<size_t>(id)];
  return record.attachment != nullptr ? &record : nullptr;
}

// Gives the calling thread's list and creates it on first use. Null without a slot, or when the
// allocation or storing it in the slot fails; the callers then drop the mark.
std::vector<int16_t>* VolumeManager::ThreadList(int32_t slot) {
  if (slot < 0) return nullptr;
  auto* list = static_cast<ThreadDirtyList*>(ThreadSlot::Get(slot));
  if (list != nullptr) return &list->ids;
  list = new (std::nothrow) ThreadDirtyList();
  if (list == nullptr) return nullptr;
  list->handOver = slot == dirtySourceSlot_ ? &handedOverSources_ : &handedOverVolumes_;
  if (!ThreadSlot::Set(slot, list, HandOverIndexList)) {
    delete list;
    return nullptr;
  }
  return &list->ids;
}

// Moves the queued ids of all threads, ended ones included, into out. Duplicates stay in, so the
// update steps filter them.
void VolumeManager::TakeDirtyIds(int32_t slot, std::vector<int16_t>* out) {
  out->clear();
  if (slot < 0) return;
  std::vector<int16_t>& handedOver = slot == dirtySourceSlot_ ? handedOverSources_ : handedOverVolumes_;
  // Under the walk lock no thread ends, so no list is freed or handed over
  // while it is read.
  ThreadSlot::LockThreads();
  const int32_t threads = ThreadSlot::GetThreadCount();
  for (int32_t t = 0; t < threads; ++t) {
    auto* list = static_cast<ThreadDirtyList*>(ThreadSlot::GetForThread(slot, t));
    if (list == nullptr) continue;
    out->insert(out->end(), list->ids.begin(), list->ids.end());
    list->ids.clear();
  }
  out->insert(out->end(), handedOver.begin(), handedOver.end());
  handedOver.clear();
  ThreadSlot::UnlockThreads();
}

int16_t VolumeManager::RegisterVolume(TriggerVolume* component) {
  if (component == nullptr) return -1;
  const int16_t id =
      AllocateRecord(&volumes_, [](const VolumeRecord& r) { return r.component == nullptr && !r.reserved; });
  if (id < 0) return -1;
  VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  record.component = component;
  record.selector = selectors_.Intern(component->GetSelector());
  UpdateVolumeCells(id);
  const EngineString name = component->GetVolumeName();
  kRegistered.Log({name.View()});
  return id;
}

void VolumeManager::UnregisterVolume(int16_t id, bool notify) {
  // Clears the hold that Reset keeps for an id whose owner hasn't let go yet; without this the id
  // would stay blocked for new volumes.
  if (id >= 0 && static_cast<size_t>(id) < volumes_.size()) volumes_[static_cast<size_t>(id)].reserved = false;
  if (Volume(id) == nullptr) return;
  // Off the grid first, so an update that runs during the leave events can't link the volume
  // again.
  SetVolumeCells(id, {});
  // The leave events may reach code that registers volumes or adds sources
  // (the arrays may move): every record is found again after each one.
  for (size_t slot = 0; slot < volumes_[static_cast<size_t>(id)].slots.size(); ++slot) {
    const int16_t source = volumes_[static_cast<size_t>(id)].slots[slot];
    if (source < 0) continue;
    const SourceRecord& s = sources_[static_cast<size_t>(source)];
    auto at = std::find(s.volumes.begin(), s.volumes.end(), id);
    if (at != s.volumes.end()) UnlinkSource(id, source, static_cast<int32_t>(at - s.volumes.begin()), notify, notify);
  }
  VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  record.component = nullptr;
  record.selector = -1;
  record.cells.clear();
  record.slots.clear();
  record.freeSlots.clear();
}

void VolumeManager::MarkVolumeDirty(int16_t id) {
  if (id < 0) return;
  if (std::vector<int16_t>* list = ThreadList(dirtyVolumeSlot_)) list->push_back(id);
}

int32_t VolumeManager::RefreshVolume(int16_t id) {
  if (Volume(id) == nullptr) return -1;
  MarkVolumeDirty(id);
  VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  // The new selector counts at once for later tests, while the cells follow in the next Run.
  record.selector = selectors_.Intern(record.component->GetSelector());
  return record.selector;
}

int32_t VolumeManager::CountSourcesInside(int16_t id) const {
  const VolumeRecord* record = Volume(id);
  if (record == nullptr) return 0;
  // Slots {4, -1, 7} with one free slot give 3 - 1 = 2.
  return static_cast<int32_t>(record->slots.size() - record->freeSlots.size());
}

void VolumeManager::CollectSources(int16_t id, std::vector<int16_t>* out) const {
  out->clear();
  const VolumeRecord* record = Volume(id);
  if (record == nullptr) return;
  for (int16_t source : record->slots) {
    if (source >= 0) out->push_back(source);
  }
}

void VolumeManager::AddToGroups(TriggerVolume* component, std::span<const uint64_t> keys) {
  if (component == nullptr) return;
  for (uint64_t key : keys) {
    std::vector<WeakRef>* list = groups_.FindValue(key);
    if (list == nullptr) {
      U64WeakListMap::Iterator it = groups_.InsertDuplicate(key, {});
      if (it.node == nullptr) continue;
      list = &it.node->value;
    }
    WeakRef ref;
    ref.Assign(component);
    if (!ref.IsNull()) list->push_back(std::move(ref));
  }
}

int16_t VolumeManager::AddSource(TransformAttachment* attachment, std::span<const VolumeTypeId> chain,
                                 bool isListener, CompositeObject* target) {
  if (attachment == nullptr) return -1;
  SelectorMask mask;
  selectors_.Match(&mask, chain, isListener);
  // A source that no selector accepts takes no id, so nothing has to be removed for it later.
  if (!mask.Any()) return -1;
  const int16_t id = AllocateRecord(&sources_, [](const SourceRecord& r) { return r.attachment == nullptr && !r.reserved; });
  if (id < 0) return -1;
  SourceRecord& record = sources_[static_cast<size_t>(id)];
  // The record owns one count on the attachment, given back in RemoveSource, SetSourceAttachment,
  // Reset or the destructor.
  attachment->AddRef();
  record.attachment = attachment;
  record.target.Assign(target);
  record.mask = mask;
  record.cell = -1;
  record.cellPosition = -1;
  MarkSourceDirty(id);
  return id;
}

int16_t VolumeManager::AddListenerSource(int32_t viewIndex) {
  if (viewSource_ == nullptr) return -1;
  TransformAttachment* view = viewSource_(viewIndex);
  if (view == nullptr) return -1;
  const int16_t id = AllocateRecord(&sources_, [](const SourceRecord& r) { return r.attachment == nullptr && !r.reserved; });
  if (id < 0) {
    // Without a record to hold it, the count from the provider must be returned here.
    TransformAttachment::Release(view);
    return -1;
  }
  SourceRecord& record = sources_[static_cast<size_t>(id)];
  record.attachment = view;  // takes the provider's count
  selectors_.ListenerMask(&record.mask);
  record.cell = -1;
  record.cellPosition = -1;
  listenerSource_ = id;
  return id;
}

void VolumeManager::UpdateListenerSource() {
  // A listener added here isn't marked by AddListenerSource; falling through to the mark below
  // gets it placed in the same Run.
  if (listenerSource_ < 0) {
    AddListenerSource(0);
    if (listenerSource_ < 0) return;
  }
  const SourceRecord* record = Source(listenerSource_);
  if (record != nullptr && record->attachment->IsValid()) {
    MarkSourceDirty(listenerSource_);
    return;
  }
  // An expired view is dropped with its leave events; the next Run asks the provider again.
  RemoveSource(listenerSource_);
  listenerSource_ = -1;
}

void VolumeManager::SetSourceAttachment(int16_t id, TransformAttachment* attachment) {
  // A freed id stays free: an attachment there would make a source that no
  // owner knows and that no one removes.
  if (Source(id) == nullptr || attachment == nullptr) return;
  SourceRecord& record = sources_[static_cast<size_t>(id)];
  // The new count comes first: with the same attachment passed in and one count left, releasing
  // first would destroy it.
  attachment->AddRef();
  TransformAttachment::Release(record.attachment);
  record.attachment = attachment;
  MarkSourceDirty(id);
}

void VolumeManager::MarkSourceDirty(int16_t id) {
  if (id < 0) return;
  if (std::vector<int16_t>* list = ThreadList(dirtySourceSlot_)) list->push_back(id);
}

void VolumeManager::RemoveSource(int16_t id) {
  if (id >= 0 && static_cast<size_t>(id) < sources_.size()) sources_[static_cast<size_t>(id)].reserved = false;
  if (Source(id) == nullptr) return;
  // As in UnregisterVolume, the record is found again after each event.
  while (!sources_[static_cast<size_t>(id)].volumes.empty()) {
    const std::vector<int16_t>& volumes = sources_[static_cast<size_t>(id)].volumes;
    // Removing from the end keeps the other positions unchanged. The attachment and target stay
    // until the leave events are out, so handlers can still ask for them.
    const size_t last = volumes.size() - 1;
    UnlinkSource(volumes[last], id, static_cast<int32_t>(last), true, true);
  }
  MoveSourceToCell(id, -1);
  SourceRecord& record = sources_[static_cast<size_t>(id)];
  TransformAttachment::Release(record.attachment);
  record.attachment = nullptr;
  record.target.Release();
  record.mask.Clear();
}

CompositeObject* VolumeManager::GetSourceTarget(int16_t id) const {
  const SourceRecord* record = Source(id);
  return record != nullptr ? record->target.GetAs<CompositeObject>() : nullptr;
}

EngineString VolumeManager::GetSourceName(int16_t id) const {
  const SourceRecord* record = Source(id);
  if (record == nullptr || !record->attachment->IsValid()) return EngineString();
  const CompositeObject* target = record->target.GetAs<CompositeObject>();
  return target != nullptr ? target->GetName() : EngineString();
}

void VolumeManager::CollectSourceTargets(int16_t volume, std::vector<CompositeObject*>* out) const {
  out->clear();
  const VolumeRecord* record = Volume(volume);
  if (record == nullptr) return;
  for (int16_t source : record->slots) {
    if (CompositeObject* target = GetSourceTarget(source)) out->push_back(target);
  }
}

bool VolumeManager::IsObjectInside(const CompositeObject* object, int16_t volume) const {
  const TransformHolder* holder = ObjectTransformHolder(object);
  return holder != nullptr && holder->trackingId >= 0 && IsSourceInside(holder->trackingId, volume);
}

// Evaluates the attachment now, so the result can be ahead of the position used by the last Run.
bool VolumeManager::GetSourcePosition(int16_t id, Float3* out) const {
  const SourceRecord* record = Source(id);
  if (record == nullptr || !record->attachment->IsValid()) return false;
  Matrix4 matrix;
  if (!record->attachment->Evaluate(&matrix)) return false;
  *out = Float3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
  return true;
}

bool VolumeManager::IsSourceInside(int16_t source, int16_t volume) const {
  const SourceRecord* record = Source(source);
  if (record == nullptr || volume < 0) return false;
  return std::find(record->volumes.begin(), record->volumes.end(), volume) != record->volumes.end();
}

float VolumeManager::ComputeCellSize(float extent) { return std::max(extent * CellFactor, MinimumCellSize); }

void VolumeManager::FitGridToWorld(const VolumeBox& world) {
  // The largest of the three sizes serves all axes, so the cells are cubes and the flat axes of a
  // wide world get few of them.
  const float size = std::max({ComputeCellSize(world.max.x - world.min.x), ComputeCellSize(world.max.y - world.min.y),
                               ComputeCellSize(world.max.z - world.min.z)});
  grid_.Rebuild(world, size);
}

void VolumeManager::Reset() {
  // The listener goes first, while the volumes are still there to receive its leave events; the
  // other sources are dropped without events.
  RemoveSource(listenerSource_);
  listenerSource_ = -1;
  TakeDirtyIds(dirtyVolumeSlot_, &taken_);
  TakeDirtyIds(dirtySourceSlot_, &taken_);
  taken_.clear();
  changedCells_.clear();
  for (VolumeRecord& volume : volumes_) {
    // An id whose owner hasn't released it stays blocked, or it could go to a new owner and then
    // be removed by the old one. With ids 0 and 2 held out of four, record 3 is cut off, 1 stays
    // free for reuse and 2 stays blocked.
    const bool held = volume.component != nullptr || volume.reserved;
    volume = VolumeRecord();
    volume.reserved = held;
  }
  while (!volumes_.empty() && !volumes_.back().reserved) volumes_.pop_back();
  for (SourceRecord& source : sources_) {
    const bool held = source.attachment != nullptr || source.reserved;
    TransformAttachment::Release(source.attachment);
    source = SourceRecord();
    source.reserved = held;
  }
  while (!sources_.empty() && !sources_.back().reserved) sources_.pop_back();
  grid_.ClearCells();
  // The group map's node blocks stay for the next world; only the manager's
  // destruction frees them.
  groups_.ClearKeepBuckets();
  selectors_.Clear();
}

void VolumeManager::GrowMarks(std::vector<uint8_t>* marks, size_t count) {
  // Leaves longer lists alone; new marks are 0, and the users rely on all marks being 0 between
  // uses.
  if (marks->size() < count) marks->resize(count, 0);
}

void VolumeManager::Prepare() {
  // Makes this node wait for the entity worlds' end node, if there is one, and for the nodes given
  // to RunAfter.
  if (EntityWorldsEndNode != nullptr) CoreJobNode::AddDependency(this, EntityWorldsEndNode);
  for (CoreJobNode* node : runAfter_) CoreJobNode::AddDependency(this, node);
}

void VolumeManager::RunAfter(CoreJobNode* node) {
  if (node != nullptr && std::find(runAfter_.begin(), runAfter_.end(), node) == runAfter_.end()) {
    runAfter_.push_back(node);
  }
}

void VolumeManager::StopRunningAfter(CoreJobNode* node) {
  runAfter_.erase(std::remove(runAfter_.begin(), runAfter_.end(), node), runAfter_.end());
}

void VolumeManager::Run() {
  ++runs_;
  // Without cells the queued ids stay queued and are handled once a grid exists.
  if (!grid_.HasCells()) return;
  // Volumes go first: they fill changedCells_ and queue sources, which UpdateDirtySources takes up
  // in this same Run. The listener marks itself in between for the same reason.
  UpdateDirtyVolumes();
  UpdateListenerSource();
  UpdateDirtySources();
}

void VolumeManager::UpdateDirtyVolumes() {
  GrowMarks(&visitedVolumes_, volumes_.size());
  TakeDirtyIds(dirtyVolumeSlot_, &taken_);
  for (int16_t id : taken_) {
    // An id marked after Reset has shortened the array can be out of range; the marks below let
    // {3, 3, 5} update 3 and 5 once each.
    if (id < 0 || static_cast<size_t>(id) >= volumes_.size()) continue;
    if (visitedVolumes_[static_cast<size_t>(id)] != 0 || volumes_[static_cast<size_t>(id)].component == nullptr) continue;
    visitedVolumes_[static_cast<size_t>(id)] = 1;
    UpdateVolumeCells(id);
  }
  std::fill(visitedVolumes_.begin(), visitedVolumes_.end(), 0);
}

void VolumeManager::UpdateDirtySources() {
  GrowMarks(&visitedSources_, sources_.size());
  // Collects each id once into work_, before an event can change the lists it is read from.
  auto visit = [this](int16_t id) {
    if (id < 0 || static_cast<size_t>(id) >= sources_.size() || visitedSources_[static_cast<size_t>(id)] != 0) return;
    visitedSources_[static_cast<size_t>(id)] = 1;
    work_.push_back(id);
  };
  TakeDirtyIds(dirtySourceSlot_, &taken_);
  for (int16_t id : taken_) visit(id);
  for (int32_t cell : changedCells_) {
    if (cell >= grid_.CellCount()) continue;
    for (int16_t id : grid_.Cell(cell).sources) visit(id);
  }
  // Cleared before the updates, so cells that an event changes are kept for the next Run.
  changedCells_.clear();
  for (int16_t id : work_) visitedSources_[static_cast<size_t>(id)] = 0;
  for (int16_t id : work_) UpdateSource(id);
  work_.clear();
}

void VolumeManager::UpdateSource(int16_t id) {
  SourceRecord* record = &sources_[static_cast<size_t>(id)];
  if (record->attachment == nullptr) return;
  Matrix4 matrix;
  int32_t cell = -1;
  Float3 position{};
  if (record->attachment->Evaluate(&matrix)) {
    position = Float3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    // Stays -1 when the evaluation fails or the point is off the grid; the source then leaves all
    // its volumes.
    cell = grid_.CellOfPoint(position);
  }
  MoveSourceToCell(id, cell);
  matching_.clear();
  GrowMarks(&matched_, volumes_.size());
  if (cell >= 0) {
    // The cell narrows the search; Contains decides, as a volume's box can overlap the cell
    // without holding the point.
    for (int16_t v : grid_.Cell(cell).volumes) {
      const VolumeRecord& volume = volumes_[static_cast<size_t>(v)];
      if (volume.component == nullptr || !record->mask.Test(volume.selector)) continue;
      if (!volume.component->Contains(position)) continue;
      matching_.push_back(v);
      matched_[static_cast<size_t>(v)] = 1;
    }
  }
  // Backwards, since UnlinkSource moves the last entry into the gap. Linked to {2, 5, 7} with 5
  // and 9 matching: 7 leaves, 5 stays, 2 leaves, and 9 is entered in the loop below, so leave
  // events precede enter events.
  for (size_t i = record->volumes.size(); i-- > 0;) {
    // A leave event that unregistered another volume of this source has
    // shortened the list under the walk.
    if (i >= record->volumes.size()) continue;
    const int16_t v = record->volumes[i];
    if (matched_[static_cast<size_t>(v)] != 0) {
      matched_[static_cast<size_t>(v)] = 0;  // stays linked
    } else {
      // The event may reach script code that removes records; re-read.
      UnlinkSource(v, id, static_cast<int32_t>(i), true, true);
      record = &sources_[static_cast<size_t>(id)];
    }
  }
  for (int16_t v : matching_) {
    if (matched_[static_cast<size_t>(v)] == 0) continue;
    matched_[static_cast<size_t>(v)] = 0;
    LinkSource(v, id, true, true);
  }
}

void VolumeManager::LinkSource(int16_t volume, int16_t source, bool firstEvent, bool enterEvent) {
  VolumeRecord& v = volumes_[static_cast<size_t>(volume)];
  SourceRecord& s = sources_[static_cast<size_t>(source)];
  // With no free slot one is added and taken at once: an empty volume gets slot 0 as its first.
  if (v.freeSlots.empty()) {
    v.freeSlots.push_back(static_cast<int16_t>(v.slots.size()));
    v.slots.push_back(-1);
  }
  const int16_t slot = v.freeSlots.back();
  v.freeSlots.pop_back();
  v.slots[static_cast<size_t>(slot)] = source;
  s.volumes.push_back(volume);
  s.volumeSlots.push_back(slot);
  // Read before the events, which may move the records; v and s aren't used once the first event
  // is out.
  TriggerVolume* component = v.component;
  // Exactly one occupied slot means this source is the first inside.
  if (firstEvent && v.slots.size() - v.freeSlots.size() == 1) component->OnFirstSourceEntered();
  if (enterEvent) component->OnSourceEntered(static_cast<uint16_t>(source));
}

void VolumeManager::UnlinkSource(int16_t volume, int16_t source, int32_t position, bool lastEvent, bool leaveEvent) {
  VolumeRecord& v = volumes_[static_cast<size_t>(volume)];
  SourceRecord& s = sources_[static_cast<size_t>(source)];
  // volumes and volumeSlots run in parallel: the entry at position names the slot held in that
  // volume, so both are shortened the same way.
  const int16_t slot = s.volumeSlots[static_cast<size_t>(position)];
  v.freeSlots.push_back(slot);
  v.slots[static_cast<size_t>(slot)] = -1;
  SwapRemove(&s.volumes, static_cast<size_t>(position));
  SwapRemove(&s.volumeSlots, static_cast<size_t>(position));
  TriggerVolume* component = v.component;
  // Taken before the leave event, whose handler may change the slots.
  const bool empty = v.freeSlots.size() == v.slots.size();
  if (leaveEvent) component->OnSourceLeft(static_cast<uint16_t>(source));
  if (lastEvent && empty) component->OnLastSourceLeft();
}

void VolumeManager::MoveSourceToCell(int16_t source, int32_t cell) {
  SourceRecord& s = sources_[static_cast<size_t>(source)];
  if (cell == s.cell) return;
  if (s.cell >= 0 && s.cell < grid_.CellCount()) {
    std::vector<int16_t>& list = grid_.Cell(s.cell).sources;
    const size_t position = static_cast<size_t>(s.cellPosition);
    // The check skips a cell that was emptied and made again since. Taking 4 from {4, 9, 6} puts 6
    // in position 0, so source 6 must get its new position, or its own removal would miss.
    if (position < list.size() && list[position] == source) {
      const int16_t moved = list.back();
      list[position] = moved;
      list.pop_back();
      if (moved != source) sources_[static_cast<size_t>(moved)].cellPosition = static_cast<int16_t>(position);
    }
  }
  s.cell = -1;
  s.cellPosition = -1;
  if (cell < 0) return;
  std::vector<int16_t>& list = grid_.Cell(cell).sources;
  s.cell = cell;
  s.cellPosition = static_cast<int16_t>(list.size());
  list.push_back(source);
}

void VolumeManager::UpdateVolumeCells(int16_t id) {
  const VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  const VolumeSelectorTable::Entry* entry = selectors_.At(record.selector);
  // A selector that can match nothing keeps the volume off the grid.
  if (entry == nullptr || (entry->included.empty() && !entry->listener)) return;
  grid_.CollectBoxCells(record.component->GetBounds(), &cellBuffer_, MaxCellBuffer);
  SetVolumeCells(id, cellBuffer_);
}

void VolumeManager::InsertChangedCell(int32_t cell) {
  // Keeps the list sorted and free of duplicates: 5 goes between 2 and 7, a second 7 changes
  // nothing.
  auto at = std::lower_bound(changedCells_.begin(), changedCells_.end(), cell);
  if (at == changedCells_.end() || *at != cell) changedCells_.insert(at, cell);
}

void VolumeManager::SetVolumeCells(int16_t id, const std::vector<int32_t>& cells) {
  VolumeRecord& record = volumes_[static_cast<size_t>(id)];
  for (int32_t c : record.cells) {
    // Cells dropped by a smaller grid hold nothing any more.
    if (c >= grid_.CellCount()) continue;
    std::vector<int16_t>& list = grid_.Cell(c).volumes;
    auto at = std::find(list.begin(), list.end(), id);
    if (at != list.end()) SwapRemove(&list, static_cast<size_t>(at - list.begin()));
    // Old cells count as changed too, so sources standing there get the leave test.
    InsertChangedCell(c);
  }
  record.cells.clear();
  for (int32_t c : cells) {
    // The cell numbers must be valid for the present grid and free of repeats, as CollectBoxCells
    // gives them.
    grid_.Cell(c).volumes.push_back(id);
    record.cells.push_back(c);
    InsertChangedCell(c);
  }
  std::vector<int16_t>* dirty = ThreadList(dirtySourceSlot_);
  if (dirty == nullptr) return;
  for (int32_t c : record.cells) {
    for (int16_t source : grid_.Cell(c).sources) dirty->push_back(source);
  }
}

}  // namespace engine
