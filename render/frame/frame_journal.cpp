/*
 * Notes what a frame's step sequence does as a list of events and checks at the end that markers
 * and target holds balance. FrameJournal owns a RenderTargetPool, which hands out textures as
 * targets and appends an event for acquires, releases and key pushes and pops. A RenderPassJob
 * goes through a prepare call, Submit and Finish; its pass writes to a buffer of its own, which
 * Finish enters into the global journal. BeginFrame must come before the frame's events, since it
 * clears the list and starts new bindings, and EndFrame reads the events and the pool to make its
 * report.
 */
#include "render/frame/frame_journal.h"

#include <cstdio>
#include <new>

#include "engine/log.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t EventWord = ElementWordOf<RenderEvent>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t KeyWord = ElementWordOf<uint64_t>();
constexpr uint32_t MarkerWord = ElementWordOf<uint32_t>();

// Room for a typical frame from the start, so a first frame does not grow
// the list dozens of times.
constexpr int32_t InitialEvents = 1024;

FrameJournal* g_journal = nullptr;

const LogSite kUncleanFrame(4, "render", "frame {}: {} unbalanced markers, {} targets still held, {} refused releases");

Texture* NewTarget(uint32_t serial, uint32_t usage) {
  void* memory = EngineAlloc(sizeof(Texture), alignof(Texture));
  return memory != nullptr ? ::new (memory) Texture(serial, "pool target", usage) : nullptr;
}

// Undoes NewTarget: placement new on engine memory needs the destructor called by hand and then
// EngineFree, not delete.
void DeleteTarget(Texture* target) {
  if (target == nullptr) return;
  target->~Texture();
  EngineFree(target);
}

}  // namespace

// ---------------------------------------------------------------------------
// RenderTargetPool

RenderTargetPool::RenderTargetPool(FrameJournal* journal) : journal_(journal) {
  targets_.Reserve(64, PointerWord);
  keyStack_.Reserve(8, KeyWord);
}

RenderTargetPool::~RenderTargetPool() {
  for (int32_t i = 0; i < targets_.count; ++i) DeleteTarget(ArrayAt<Texture*>(targets_, i));
  targets_.Free();
  keyStack_.Free();
  keys_.Free();
}

Texture* RenderTargetPool::TargetAt(int32_t index) const {
  return index >= 0 && index < targets_.count ? ArrayAt<Texture*>(targets_, index) : nullptr;
}

void RenderTargetPool::SetBaseSize(int32_t width, int32_t height) {
  if (width > 0) baseWidth_ = width;
  if (height > 0) baseHeight_ = height;
}

// The pool starts at frame 1 and the journal's first serial is 1, so the first frame begun is 2,
// and targets bound before it do not count as bound in it.
void RenderTargetPool::BeginFrame(uint32_t frameSerial) { frame_ = frameSerial + 1; }

Texture* RenderTargetPool::Acquire(uint32_t usageFlags, uint32_t targetId, bool held) {
  // All bits set stands for the base size, both for an empty stack and for a pushed -1.
  const uint64_t key = keyStack_.count > 0 ? ArrayAt<uint64_t>(keyStack_, keyStack_.count - 1) : ~uint64_t{0};
  Texture* found = nullptr;
  Texture* spare = nullptr;
  // A match bound in this frame wins even when a free one came earlier, so the scan goes on after
  // the first spare. It is returned held or not; a match from an earlier frame qualifies only
  // without holds.
  for (int32_t i = 0; i < targets_.count; ++i) {
    Texture* target = ArrayAt<Texture*>(targets_, i);
    if (target->poolFlags != usageFlags || target->poolId != targetId || target->poolKey != key) continue;
    if (target->boundFrame == frame_) {
      found = target;
      break;
    }
    if (spare == nullptr && target->holdCount == 0) spare = target;
  }
  if (found == nullptr) found = spare;
  if (found == nullptr) {
    found = NewTarget(nextSerial_, usageFlags);
    if (found == nullptr) return nullptr;
    // The destructor deletes only what the list holds, so a target that cannot be listed is
    // deleted at once. The serial advances only after success, which leaves no gaps.
    if (targets_.Grow(PointerWord, &found) == nullptr) {
      DeleteTarget(found);
      return nullptr;
    }
    ++nextSerial_;
    found->pooled = true;
    found->poolFlags = usageFlags;
    found->poolId = targetId;
    found->poolKey = key;
    int32_t width = baseWidth_;
    int32_t height = baseHeight_;
    if (key != ~uint64_t{0}) {
      width = static_cast<int32_t>(key >> 32);
      height = static_cast<int32_t>(key & 0xffffffffu);
    }
    // Targets with the mip usage bit get a chain.
    int32_t levels = 1;
    if ((usageFlags & 0x20000u) != 0) {
      // Halves the longer side down to 1: 1280 gives 11 levels and 2048 gives 12, the cap for
      // anything larger.
      for (int32_t size = width > height ? width : height; size > 1 && levels < 12; size >>= 1) ++levels;
    }
    found->SetSize(width, height, levels, (usageFlags & 0x4000000u) != 0 ? 4 : 1);
  }
  // A retained mark left from an earlier frame ends when the target is first bound in a new one.
  if (found->boundFrame != frame_) found->retained = false;
  found->boundFrame = frame_;
  if (held) ++found->holdCount;

  RenderEvent event;
  event.kind = RenderEventKind::Acquire;
  event.a = usageFlags;
  event.b = targetId;
  event.c = held ? 1 : 0;
  event.serial = found->Serial();
  event.object = found;
  journal_->Append(event);
  return found;
}

void RenderTargetPool::Release(Texture* target) {
  if (target == nullptr) return;
  RenderEvent event;
  event.kind = RenderEventKind::Release;
  event.serial = target->Serial();
  event.object = target;
  // A refusal is still appended, with c set to 1, so the report's release count includes it as
  // well as its count of refused releases.
  if (!target->pooled || target->holdCount <= 0) {
    event.c = 1;
    ++refusedReleases;
  } else {
    --target->holdCount;
    if (target->holdCount == 0) target->retained = false;
  }
  event.a = target->poolFlags;
  event.b = target->poolId;
  journal_->Append(event);
}

void RenderTargetPool::PushKey(uint64_t key) {
  keyStack_.Grow(KeyWord, &key);
  journal_->AppendEvent(RenderEventKind::PushKey, static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key));
}

void RenderTargetPool::PopKey() {
  if (keyStack_.count > 0) --keyStack_.count;
  journal_->AppendEvent(RenderEventKind::PopKey);
}

// Kept without duplicates, so RemoveKey can stop at the first match. Acquire does not look at this
// list.
void RenderTargetPool::AddKey(uint64_t key) {
  if (!HasKey(key)) keys_.Grow(KeyWord, &key);
}

void RenderTargetPool::RemoveKey(uint64_t key) {
  for (int32_t i = 0; i < keys_.count; ++i) {
    if (ArrayAt<uint64_t>(keys_, i) == key) {
      keys_.RemoveAt(i, 1, KeyWord);
      return;
    }
  }
}

bool RenderTargetPool::HasKey(uint64_t key) const {
  for (int32_t i = 0; i < keys_.count; ++i) {
    if (ArrayAt<uint64_t>(keys_, i) == key) return true;
  }
  return false;
}

int32_t RenderTargetPool::CountBound() const {
  int32_t bound = 0;
  for (int32_t i = 0; i < targets_.count; ++i) bound += ArrayAt<Texture*>(targets_, i)->boundFrame == frame_ ? 1 : 0;
  return bound;
}

int32_t RenderTargetPool::CountHeld() const {
  int32_t held = 0;
  for (int32_t i = 0; i < targets_.count; ++i) {
    const Texture* target = ArrayAt<Texture*>(targets_, i);
    if (target->holdCount > 0 && !target->retained) ++held;
  }
  return held;
}

// ---------------------------------------------------------------------------
// Render-pass jobs

void PassRecorder::Work(uint32_t tag, uint32_t index, uint32_t part) {
  RenderEvent event;
  event.kind = RenderEventKind::JobWork;
  event.a = tag;
  event.b = index;
  event.c = part;
  events_->Grow(EventWord, &event);
}

RenderPassJob::RenderPassJob(uint32_t tag) : CoreJobNode(nullptr, -1), tag_(tag) { events_.Reserve(16, EventWord); }

RenderPassJob::~RenderPassJob() {
  // A worker may still be writing to events_, so the wait comes before the free.
  if (pending_ && pool_ != nullptr) pool_->WaitForNode(this);
  events_.Free();
}

// Resets the pass fields, so that a reused job carries nothing over from its last variant. The
// Prepare methods call it first and then fill in their own values; the other order would lose
// them. The event buffer keeps its memory.
void RenderPassJob::Begin(uint32_t variantValue, const void* context) {
  variant = variantValue;
  passContext = context;
  index = 0;
  part = 0;
  partCount = 0;
  mask = 0;
  kind = 0;
  first = false;
  targets = RenderTargetSet{};
  clear = ClearRecord{};
  events_.count = 0;
  prepared_ = true;
  if (FrameJournal* journal = GetFrameJournal()) {
    RenderEvent event;
    event.kind = RenderEventKind::JobPrepare;
    event.a = variantValue;
    event.object = this;
    journal->Append(event);
  }
}

void RenderPassJob::Prepare(int32_t jobIndex, const RenderTargetSet* set, const void* context) {
  Begin(Plain, context);
  index = jobIndex;
  if (set != nullptr) targets = *set;
}

void RenderPassJob::PrepareSlice(int32_t slice, int32_t sliceCount, const void* context) {
  Begin(Slice, context);
  index = slice;
  part = slice;
  partCount = sliceCount;
}

void RenderPassJob::PrepareWithTargets(int32_t jobIndex, const RenderTargetSet* set, const void* context) {
  Begin(WithTargets, context);
  index = jobIndex;
  if (set != nullptr) targets = *set;
}

void RenderPassJob::PrepareCascade(bool isFirst, uint32_t cascadeMask, const ClearRecord* clearRecord,
                                   int32_t passKind, const void* context) {
  Begin(Cascade, context);
  first = isFirst;
  mask = cascadeMask;
  kind = passKind;
  if (clearRecord != nullptr) clear = *clearRecord;
}

void RenderPassJob::PrepareSplit(int32_t jobIndex, const RenderTargetSet* set, const void* context,
                                 int32_t splitPart, int32_t splitCount) {
  Begin(Split, context);
  index = jobIndex;
  part = splitPart;
  partCount = splitCount;
  if (set != nullptr) targets = *set;
}

bool RenderPassJob::Submit(ThreadPool* pool, uint8_t parallel, CoreJobNode* predecessor) {
  if (!prepared_ || pending_) return false;
  if (FrameJournal* journal = GetFrameJournal()) {
    RenderEvent event;
    event.kind = RenderEventKind::JobSubmit;
    event.a = parallel;
    event.b = predecessor != nullptr ? 1 : 0;
    event.object = this;
    journal->Append(event);
  }
  pending_ = true;
  if (pool != nullptr && parallel != 0) {
    Reset();
    // The dependency is added before the pool gets the node, as a worker could otherwise start it
    // ahead of its predecessor.
    if (predecessor != nullptr) CoreJobNode::AddDependency(this, predecessor);
    // If the pool refuses the node, control falls through and the job runs on this thread.
    if (pool->Submit(this)) {
      pool_ = pool;
      return true;
    }
  }
  // Run here and now; entered at Finish like the others.
  pool_ = nullptr;
  submitted = 1;
  Run();
  return true;
}

void RenderPassJob::Run() {
  PassRecorder recorder(&events_);
  RecordPass(recorder);
}

void RenderPassJob::RecordPass(PassRecorder& recorder) {
  recorder.Work(tag_, static_cast<uint32_t>(index), static_cast<uint32_t>(part));
}

bool RenderPassJob::Finish() {
  if (!pending_) return false;
  // pool_ is null when the job ran inside Submit, so there is nothing to wait for. Otherwise the
  // wait must come first, since the worker may write to events_ until then.
  if (pool_ != nullptr) pool_->WaitForNode(this);
  pool_ = nullptr;
  pending_ = false;
  prepared_ = false;
  if (FrameJournal* journal = GetFrameJournal()) {
    RenderEvent event;
    event.kind = RenderEventKind::JobFinish;
    // Here a tells how many events the job noted; AppendRange enters them next. The default
    // RecordPass gives 1.
    event.a = static_cast<uint32_t>(events_.count);
    event.b = tag_;
    event.object = this;
    journal->Append(event);
    journal->AppendRange(events_);
  }
  events_.count = 0;
  return true;
}

// ---------------------------------------------------------------------------
// FrameJournal

FrameJournal::FrameJournal(int32_t width, int32_t height) : RenderEventList(InitialEvents), pool_(this) {
  markerStack_.Reserve(32, MarkerWord);
  pool_.SetBaseSize(width, height);
}

FrameJournal::~FrameJournal() {
  // Keeps GetFrameJournal from returning a journal that is gone, but leaves another one installed
  // since then in place.
  if (g_journal == this) g_journal = nullptr;
  markerStack_.Free();
}

void FrameJournal::BeginFrame(uint32_t frameCounter) {
  frameCounter_ = frameCounter;
  // Pool bindings follow this count, not the caller's number, so a repeated frameCounter still
  // starts a new frame.
  ++frameSerial_;
  ClearEvents();
  markerStack_.count = 0;
  unbalanced_ = 0;
  pool_.refusedReleases = 0;
  pool_.BeginFrame(frameSerial_);
  inFrame_ = true;
}

FrameReport FrameJournal::EndFrame(int32_t openScopes) {
  inFrame_ = false;
  FrameReport report;
  report.frame = frameCounter_;
  report.events = EventCount();
  report.openScopes = openScopes;
  const RenderEvent* events = Events();
  for (int32_t i = 0; i < EventCount(); ++i) {
    switch (events[i].kind) {
      case RenderEventKind::BeginMarker: ++report.markers; break;
      case RenderEventKind::Acquire: ++report.acquires; break;
      case RenderEventKind::Release: ++report.releases; break;
      // A sync counts at its begin and at its end, so a full pair adds 2; SyncFlush is not
      // counted.
      case RenderEventKind::SyncBegin:
      case RenderEventKind::SyncEnd: ++report.syncs; break;
      case RenderEventKind::JobFinish: ++report.jobsFinished; break;
      default: break;
    }
  }
  // Markers still on the stack were never ended; unbalanced_ holds the mismatches that EndMarker
  // found.
  report.unbalancedMarkers = unbalanced_ + markerStack_.count;
  report.heldTargets = pool_.CountHeld();
  report.targetsUsed = pool_.CountBound();
  report.refusedReleases = pool_.refusedReleases;
  lastReport_ = report;
  if (report.unbalancedMarkers + report.heldTargets + report.refusedReleases > 0) {
    char frame[16];
    char markers[16];
    char held[16];
    char refused[16];
    std::snprintf(frame, sizeof(frame), "%u", report.frame);
    std::snprintf(markers, sizeof(markers), "%d", report.unbalancedMarkers);
    std::snprintf(held, sizeof(held), "%d", report.heldTargets);
    std::snprintf(refused, sizeof(refused), "%d", report.refusedReleases);
    kUncleanFrame.Log({frame, markers, held, refused});
  }
  return report;
}

void FrameJournal::BeginMarker(uint32_t id) {
  {
    // The lock covers only the stack and is released before AppendEvent, so it is not held during
    // the append.
    MutexLock hold(markerLock_);
    markerStack_.Grow(MarkerWord, &id);
  }
  AppendEvent(RenderEventKind::BeginMarker, id);
}

void FrameJournal::EndMarker(uint32_t id) {
  AppendEvent(RenderEventKind::EndMarker, id);
  MutexLock hold(markerLock_);
  // The innermost open marker of that id closes; any opened after it were
  // never closed.
  for (int32_t i = markerStack_.count - 1; i >= 0; --i) {
    if (ArrayAt<uint32_t>(markerStack_, i) == id) {
      // With 1, 2, 3 open, ending 1 finds i = 0, adds 3 - 1 - 0 = 2 for markers 2 and 3, and
      // empties the stack.
      unbalanced_ += markerStack_.count - 1 - i;
      markerStack_.count = i;
      return;
    }
  }
  // No open marker has this id, so the end itself counts as one mismatch and the stack stays as it
  // is.
  ++unbalanced_;
}

uint32_t FrameJournal::OpenMarker() const {
  return markerStack_.count > 0 ? ArrayAt<uint32_t>(markerStack_, markerStack_.count - 1) : 0;
}

void FrameJournal::BeginViews() { AppendEvent(RenderEventKind::BeginViews); }

void FrameJournal::EndViews() { AppendEvent(RenderEventKind::EndViews); }

void FrameJournal::SyncBegin(int32_t queue, uint32_t side, uint32_t id) {
  AppendEvent(RenderEventKind::SyncBegin, static_cast<uint32_t>(queue), side, id);
}

void FrameJournal::SyncEnd(int32_t queue, uint32_t side, uint32_t id) {
  AppendEvent(RenderEventKind::SyncEnd, static_cast<uint32_t>(queue), side, id);
}

void FrameJournal::SyncFlush(int32_t queue, uint32_t a, uint32_t b) {
  AppendEvent(RenderEventKind::SyncFlush, static_cast<uint32_t>(queue), a, b);
}

void FrameJournal::SubmitWork(int32_t queue, bool flush) {
  AppendEvent(RenderEventKind::SubmitWork, static_cast<uint32_t>(queue), 0, flush ? 1 : 0);
}

void FrameJournal::SubmitSecondQueue(int32_t queue, int32_t value) {
  AppendEvent(RenderEventKind::SubmitSecondQueue, static_cast<uint32_t>(queue), static_cast<uint32_t>(value));
}

void FrameJournal::FlushView() { AppendEvent(RenderEventKind::PerViewFlush); }

// The acquire load pairs with the exchange in SetFrameJournal: a thread that sees the new pointer
// also sees what was written to the journal before it was installed.
FrameJournal* GetFrameJournal() { return __atomic_load_n(&g_journal, __ATOMIC_ACQUIRE); }

// Ownership does not pass: the journal must stay alive while it is installed, and the one returned
// is not deleted. Passing null uninstalls the current one.
FrameJournal* SetFrameJournal(FrameJournal* journal) {
  return __atomic_exchange_n(&g_journal, journal, __ATOMIC_ACQ_REL);
}

}  // namespace engine
