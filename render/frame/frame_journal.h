#pragma once
// The front end's journal of a frame: what its step sequence notes beside
// the drawing, in call order: markers around the sequence's passes, the
// pool targets it holds (names with a size and no pixels), the pass jobs it
// prepares, runs on the workers and finishes in order, and the views' and
// queues' syncs. It is no device: nothing of it is drawn, and the drawing
// device's own operations are not in it. The render graph decides which
// passes run; the journal lets a test or a tool read the sequence back
// (frame_record.h builds the tree of markers with the targets inside each)
// and checks each frame for unbalanced markers and targets left held.
//
// One global journal (GetFrameJournal), written from the render thread,
// which holds the render lock, and by the view preparation running beside
// the frame job (appends are made one at a time). Render-pass jobs record
// on workers into buffers of their own and enter the journal at
// RenderPassJob::Finish, so the recorded order is the finish order whatever
// order the workers ran in.
//
// Nothing here allocates once the event list, the pool and the job buffers
// have grown to the size a frame needs: later frames reuse that memory.
#include <cstdint>

#include "engine/array.h"
#include "engine/jobs/core_job.h"
#include "engine/sync.h"
#include "platform/render/render_device.h"
#include "platform/render/render_sync.h"

namespace engine {

class FrameJournal;
using platform::ClearRecord;
using platform::RenderEvent;
using platform::RenderEventKind;
using platform::RenderTargetSet;
using platform::Texture;

// What EndFrame reports about the frame just noted.
struct FrameReport {
  uint32_t frame = 0;
  int32_t events = 0;
  int32_t markers = 0;            // marker pairs (passes)
  int32_t unbalancedMarkers = 0;  // ends without a begin of that id, begins never ended
  int32_t targetsUsed = 0;        // distinct targets acquired in the frame
  int32_t acquires = 0;
  int32_t releases = 0;
  int32_t heldTargets = 0;        // still held at the end, retained ones excepted
  int32_t refusedReleases = 0;
  int32_t syncs = 0;
  int32_t jobsFinished = 0;
  int32_t openScopes = 0;         // the recorder context's scope depth left at the end
  bool Clean() const { return unbalancedMarkers == 0 && heldTargets == 0 && refusedReleases == 0 && openScopes == 0; }
};

// The sequence's targets: names with a size, no pixels.
class RenderTargetPool {
 public:
  explicit RenderTargetPool(FrameJournal* journal);
  ~RenderTargetPool();
  RenderTargetPool(const RenderTargetPool&) = delete;
  RenderTargetPool& operator=(const RenderTargetPool&) = delete;

  // The target for (usage flags, target id) under the current size key:
  // within a frame the same triple gives the same target; a target still
  // held from an earlier frame is not handed out again. Held targets stay
  // out until Release (each held acquire is one hold). Null only when memory
  // runs out.
  Texture* Acquire(uint32_t usageFlags, uint32_t targetId, bool held);
  // Gives one hold back. Null is ignored; a target without holds is refused
  // (noted, counted in the frame report) and nothing changes.
  void Release(Texture* target);

  // Size keys: a 64-bit key (width in the high half, height in the low half;
  // -1 for the base size). PushKey selects a key for the following acquires
  // (-1 selects the base size), PopKey ends it; AddKey and RemoveKey make a
  // key known and forget it.
  void PushKey(uint64_t key);
  void PopKey();
  void AddKey(uint64_t key);
  void RemoveKey(uint64_t key);
  bool HasKey(uint64_t key) const;
  int32_t KeyDepth() const { return keyStack_.count; }
  static uint64_t MakeKey(int32_t width, int32_t height) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
  }

  struct Size {
    int32_t width;
    int32_t height;
  };
  Size GetBaseSize() const { return {baseWidth_, baseHeight_}; }
  void SetBaseSize(int32_t width, int32_t height);

  // Starts a new frame of bindings ("the same id gives the same target").
  void BeginFrame(uint32_t frameSerial);

  // Marks a held target as kept into the next frame (or not).
  static void SetRetained(Texture* target, bool retained) {
    if (target != nullptr) target->retained = retained;
  }

  int32_t TargetCount() const { return targets_.count; }
  Texture* TargetAt(int32_t index) const;
  // Held, not retained targets (the frame report's count).
  int32_t CountHeld() const;
  // Targets handed out in the current frame.
  int32_t CountBound() const;
  int32_t refusedReleases = 0;

 private:
  FrameJournal* journal_;
  EngineArray targets_;   // Texture*
  EngineArray keyStack_;  // uint64_t
  EngineArray keys_;      // uint64_t: the known keys
  int32_t baseWidth_ = 1280;
  int32_t baseHeight_ = 720;
  uint32_t frame_ = 1;
  uint32_t nextSerial_ = 1;
};

// What a pass job notes: appended to the job's own buffer on the worker
// that runs it.
class PassRecorder {
 public:
  explicit PassRecorder(EngineArray* events) : events_(events) {}
  void Work(uint32_t tag, uint32_t index, uint32_t part);

 private:
  EngineArray* events_;
};

// A pass run by a job node: prepared with the pass context (and, by
// variant, an index, a slice, a target set or a cascade mask), submitted to
// a pool with a parallel byte, and finished later. Finish waits for the job
// and enters what it noted into the journal at that point, so the finish
// order is the GPU order. With no pool or a parallel byte of 0 the job runs
// on the submitting thread.
class RenderPassJob : public CoreJobNode {
 public:
  enum Variant : uint32_t { Plain = 1, Slice = 2, WithTargets = 3, Cascade = 4, Split = 5 };

  explicit RenderPassJob(uint32_t tag = 0);
  ~RenderPassJob() override;

  void Prepare(int32_t index, const RenderTargetSet* set, const void* passContext);
  void PrepareSlice(int32_t slice, int32_t sliceCount, const void* passContext);
  void PrepareWithTargets(int32_t index, const RenderTargetSet* set, const void* passContext);
  void PrepareCascade(bool first, uint32_t mask, const ClearRecord* clear, int32_t kind, const void* passContext);
  void PrepareSplit(int32_t index, const RenderTargetSet* set, const void* passContext, int32_t part,
                    int32_t partCount);
  // Submits the prepared job. False when it was not prepared since its last
  // finish (nothing runs).
  bool Submit(ThreadPool* pool, uint8_t parallel, CoreJobNode* predecessor);
  // Waits for the job and enters its events. False when it was not
  // submitted (nothing is entered).
  bool Finish();

  void Run() override;

  uint32_t Tag() const { return tag_; }
  bool IsPrepared() const { return prepared_; }
  bool IsPending() const { return pending_; }
  uint32_t variant = 0;
  int32_t index = 0;
  int32_t part = 0;
  int32_t partCount = 0;
  uint32_t mask = 0;
  int32_t kind = 0;
  bool first = false;
  RenderTargetSet targets;
  ClearRecord clear;
  const void* passContext = nullptr;

 protected:
  // The pass body; the default notes one JobWork event.
  virtual void RecordPass(PassRecorder& recorder);

 private:
  void Begin(uint32_t variantValue, const void* context);

  uint32_t tag_;
  bool prepared_ = false;
  bool pending_ = false;
  ThreadPool* pool_ = nullptr;
  EngineArray events_;  // RenderEvent
};

class FrameJournal : public platform::RenderEventList {
 public:
  explicit FrameJournal(int32_t width = 1280, int32_t height = 720);
  ~FrameJournal();
  FrameJournal(const FrameJournal&) = delete;
  FrameJournal& operator=(const FrameJournal&) = delete;

  RenderTargetPool* Pool() { return &pool_; }

  // Frame: BeginFrame empties the event list and starts new pool bindings;
  // EndFrame checks the frame (markers, held targets, and the scope depth
  // the caller's context was left at) and returns the report (logged when
  // the frame is not clean).
  void BeginFrame(uint32_t frameCounter);
  FrameReport EndFrame(int32_t openScopes = 0);
  const FrameReport& LastReport() const { return lastReport_; }
  uint32_t FrameCounter() const { return frameCounter_; }
  bool InFrame() const { return inFrame_; }

  void BeginMarker(uint32_t id);
  void EndMarker(uint32_t id);
  // The innermost marker still open (0: none).
  uint32_t OpenMarker() const;
  void BeginViews();
  void EndViews();
  void SyncBegin(int32_t queue, uint32_t side, uint32_t id);
  void SyncEnd(int32_t queue, uint32_t side, uint32_t id);
  void SyncFlush(int32_t queue, uint32_t a, uint32_t b);
  bool SecondQueueEnabled() const { return secondQueue_; }
  void SetSecondQueueEnabled(bool enabled) { secondQueue_ = enabled; }
  void SubmitWork(int32_t queue, bool flush);
  void SubmitSecondQueue(int32_t queue, int32_t value);
  void FlushView();

  // The front end's locks: the render lock around a frame's recording and
  // what joins it, the job lock the transparent effects' wait is taken
  // under, the device lock around the device's waits and resets.
  platform::NamedLock* RenderLock() { return &renderLock_; }
  platform::NamedLock* JobLock() { return &jobLock_; }
  platform::NamedLock* DeviceLock() { return &deviceLock_; }
  // The default depth target slot: the pool's depth target a view acquires
  // and gives back at its end, which its passes default to.
  Texture* defaultDepthTarget = nullptr;

 private:
  platform::NamedLock renderLock_{"render"};
  platform::NamedLock jobLock_{"render jobs"};
  platform::NamedLock deviceLock_{"render device"};
  RenderTargetPool pool_;
  EngineArray markerStack_;  // uint32_t: open marker ids
  Mutex markerLock_;
  FrameReport lastReport_;
  int32_t unbalanced_ = 0;
  uint32_t frameCounter_ = 0;
  uint32_t frameSerial_ = 0;
  bool inFrame_ = false;
  bool secondQueue_ = false;
};

// The journal's render lock held for a scope (none without a journal).
class JournalRenderLock {
 public:
  explicit JournalRenderLock(FrameJournal* journal)
      : lock_(journal != nullptr ? journal->RenderLock() : nullptr) {
    if (lock_ != nullptr) lock_->Lock();
  }
  ~JournalRenderLock() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  JournalRenderLock(const JournalRenderLock&) = delete;
  JournalRenderLock& operator=(const JournalRenderLock&) = delete;

 private:
  platform::NamedLock* lock_;
};

// A marker pair around a scope (none without a journal).
class JournalMarker {
 public:
  JournalMarker(FrameJournal* journal, uint32_t id) : journal_(journal), id_(id) {
    if (journal_ != nullptr) journal_->BeginMarker(id_);
  }
  ~JournalMarker() {
    if (journal_ != nullptr) journal_->EndMarker(id_);
  }
  JournalMarker(const JournalMarker&) = delete;
  JournalMarker& operator=(const JournalMarker&) = delete;

 private:
  FrameJournal* journal_;
  uint32_t id_;
};

// The global journal (null when none is installed); Set returns the one
// installed before.
FrameJournal* GetFrameJournal();
FrameJournal* SetFrameJournal(FrameJournal* journal);

}  // namespace engine
