/*
 * Records a frame's rendering passes and decides which of them run, on what images and behind
 * which barriers. AddPass fills the list, Compile settles a fate per pass in a forward and then a
 * backward walk and writes the transition list, and Execute replays that list in step with the
 * passes: layout moves, then buffer barriers, then the body. BeginFrame comes first in a frame,
 * since it throws away the passes, imports and image assignments of the last one. Image memory
 * outlives the frame, in a shared pool or as a target's own image, and a separate tracker orders
 * the buffers.
 */
#include "render/scenedraw/render_graph.h"

#include <algorithm>

#include "engine/log.h"

namespace engine {

namespace gpu = platform::gpu;

// The step's number picks a word and a bit in it: step 70 is bit 6 of word 1. fetch_or keeps the
// bits other threads set in the same word meanwhile; a number of Bits or more is ignored rather
// than written past the array.
void RenderStepSet::Note(RenderStep step) {
  const uint32_t bit = static_cast<uint32_t>(step);
  if (bit >= static_cast<uint32_t>(Bits)) return;
  words_[bit / 64].fetch_or(uint64_t{1} << (bit % 64), std::memory_order_relaxed);
}

bool RenderStepSet::Has(RenderStep step) const {
  const uint32_t bit = static_cast<uint32_t>(step);
  if (bit >= static_cast<uint32_t>(Bits)) return false;
  return (words_[bit / 64].load(std::memory_order_relaxed) & (uint64_t{1} << (bit % 64))) != 0;
}

bool RenderStepSet::Empty() const {
  for (const auto& word : words_) {
    if (word.load(std::memory_order_relaxed) != 0) return false;
  }
  return true;
}

// Unlike Take, this loses what the words held, a step noted just before included.
void RenderStepSet::Clear() {
  for (auto& word : words_) word.store(0, std::memory_order_relaxed);
}

RenderStepSet RenderStepSet::Take() {
  RenderStepSet taken;
  for (size_t i = 0; i < words_.size(); ++i) {
    taken.words_[i].store(words_[i].exchange(0, std::memory_order_acq_rel), std::memory_order_relaxed);
  }
  return taken;
}

// std::atomic has no copy, so the set needs one written by hand: the words start at zero and the
// assignment then fills them one by one.
RenderStepSet::RenderStepSet(const RenderStepSet& other) { *this = other; }

RenderStepSet& RenderStepSet::operator=(const RenderStepSet& other) {
  for (size_t i = 0; i < words_.size(); ++i) words_[i].store(other.words_[i].load(std::memory_order_relaxed));
  return *this;
}

// Only the state is zeroed. The entries stay, so a buffer seen in an earlier frame is not taken
// for a new one and does not get the first-sight barrier again.
void BufferOrder::BeginFrame() {
  for (Tracked& tracked : tracked_) tracked.written = tracked.visible = tracked.read = 0;
  issued_.clear();
  pass_ = -1;
}

// Example: after a write W, a read of kind A gets W and is then visible, so a second A gets 0,
// while a read of kind B still gets W. A write after them gets W, A and B together. A read with no
// write this frame gets 0.
uint32_t BufferOrder::Before(const Tracked& tracked, uint32_t use) {
  if ((use & gpu::BufferWrites) != 0) return tracked.written | tracked.read;
  return tracked.written != 0 && (use & ~tracked.visible) != 0 ? tracked.written : 0u;
}

// Asks without changing the tracked state, so it can be called before a pass is opened and Use
// called afterwards with the same list.
bool BufferOrder::Waits(const GraphBufferUse* uses, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) {
    const GraphBufferUse& use = uses[i];
    if (use.buffer == nullptr || !gpu::ValidBufferUses(use.use)) continue;
    auto it = std::find_if(tracked_.begin(), tracked_.end(),
                           [&use](const Tracked& tracked) { return tracked.buffer == use.buffer; });
    // An untracked buffer counts as waiting because Use would enter it as already written.
    if (it == tracked_.end() || Before(*it, use.use) != 0) return true;
  }
  return false;
}

bool BufferOrder::Use(const GraphBufferUse* uses, int32_t count) {
  buffers_.clear();
  before_.clear();
  after_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const GraphBufferUse& use = uses[i];
    if (use.buffer == nullptr || !gpu::ValidBufferUses(use.use)) continue;
    auto it = std::find_if(tracked_.begin(), tracked_.end(),
                           [&use](const Tracked& tracked) { return tracked.buffer == use.buffer; });
    if (it == tracked_.end()) {
      // New to the order: whatever wrote it before, the device's or an
      // earlier frame's, is waited for once.
      tracked_.push_back(Tracked{use.buffer, gpu::BufferWrites, 0, 0});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      it = tracked_.end() - 1;
    }
    Tracked& tracked = *it;
    // Worked out before the state below changes; afterwards the use would be found waiting for
    // itself.
    const uint32_t before = Before(tracked, use.use);
    // A use with any write bit takes this branch, even if it reads too. It starts a new history:
    // no read has waited for this write yet, and the older reads are covered by the barrier in
    // front of it.
    if ((use.use & gpu::BufferWrites) != 0) {
      tracked.written = use.use;
      tracked.visible = 0;
      tracked.read = 0;
    } else {
      tracked.visible |= use.use;
      tracked.read |= use.use;
    }
    if (before == 0) continue;
    // Logged ahead of the suppression check, so Issued tells what was decided and not what reached
    // the device.
    issued_.push_back(Barrier{pass_, use.buffer, before, use.use});
    if (suppressAll_ || use.buffer == suppressed_) continue;
    buffers_.push_back(use.buffer);
    before_.push_back(before);
    after_.push_back(use.use);
  }
  // Everything the list needs goes to the device in one call; when nothing waits, the device is
  // not called and the result is true.
  if (buffers_.empty()) return true;
  return device_->BarrierBuffers(buffers_.data(), before_.data(), after_.data(), static_cast<int32_t>(buffers_.size()));
}

RenderGraph::RenderGraph(gpu::Device* device) : device_(device), buffers_(device) {}

// Pool first, then the targets' own images. Imported images are not destroyed here, as they belong
// to someone else.
RenderGraph::~RenderGraph() {
  ReleaseImages();
  for (Declared& declared : targets_) ReleaseTarget(declared.target);
}

void RenderGraph::ReleaseTarget(GraphTarget target) {
  const int32_t found = Find(target);
  if (found < 0) return;
  Declared& declared = targets_[static_cast<size_t>(found)];
  if (declared.kept == nullptr) return;
  // The frame's pointer may be the same image; left set, ImageOf would hand out a destroyed one.
  if (declared.image == declared.kept) declared.image = nullptr;
  if (device_ != nullptr) device_->DestroyImage(declared.kept);
  declared.kept = nullptr;
}

void RenderGraph::ReleaseImages() {
  for (Pooled& pooled : pool_) {
    if (device_ != nullptr) device_->DestroyImage(pooled.image);
  }
  pool_.clear();
  // Pointers into the emptied pool must go too; a kept target falls back to its own image and the
  // others to null.
  for (Declared& declared : targets_) declared.image = declared.kept;
}

// A linear search, short because MaxTargets bounds the list. Targets are appended and not removed,
// so an index found once stays right.
int32_t RenderGraph::Find(GraphTarget target) const {
  for (size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].target == target) return static_cast<int32_t>(i);
  }
  return -1;
}

bool RenderGraph::DeclareTarget(GraphTarget target, const GraphTargetDesc& desc) {
  if (desc.levels < 1 || desc.levels > 16 || desc.divide < 1 || desc.divide > 16) return false;
  if (desc.size == GraphSize::Fixed && (desc.width < 1 || desc.height < 1)) return false;
  const int32_t found = Find(target);
  if (found >= 0) {
    // Replacing the description touches no image; Take compares against it when an image is next
    // asked for. The target limit below concerns new targets only.
    targets_[static_cast<size_t>(found)].desc = desc;
    return true;
  }
  if (static_cast<int32_t>(targets_.size()) >= MaxTargets) {
    LogDirect(0, 4, "render", "RenderGraph::DeclareTarget", "target %s (0x%x, %u) refused: the graph holds %d targets",
              desc.name, target.usage, target.id, MaxTargets);
    return false;
  }
  targets_.push_back(Declared{target, desc, nullptr, nullptr, nullptr, 0});
  return true;
}

// Call it after BeginFrame, which clears the imports, and before Compile, which reads them. The
// target has to be declared already.
bool RenderGraph::ImportImage(GraphTarget target, gpu::Image* image) {
  const int32_t found = Find(target);
  if (found < 0) return false;
  targets_[static_cast<size_t>(found)].imported = image;
  return true;
}

bool RenderGraph::SetSizes(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) {
  if (renderWidth < 1 || renderHeight < 1 || outputWidth < 1 || outputHeight < 1) return false;
  renderWidth_ = renderWidth, renderHeight_ = renderHeight;
  outputWidth_ = outputWidth, outputHeight_ = outputHeight;
  // Images of a size no class stands for any more go now, not after
  // UnusedFrames: a resize would otherwise hold both sizes for a while.
  for (auto it = pool_.begin(); it != pool_.end();) {
    int32_t w = it->width, h = it->height;
    // The image's class and divisor are resolved again under the new sizes. Going from 1920x1080
    // to 1280x720, a half-size render image of 960x540 now resolves to 640x360 and is freed. A
    // fixed image compares equal to itself and stays.
    if (it->size != GraphSize::Fixed) {
      GraphTargetDesc desc;
      desc.size = it->size;
      desc.divide = it->divide;
      Resolve(desc, &w, &h);
    }
    if (w != it->width || h != it->height) {
      for (Declared& declared : targets_) {
        if (declared.image == it->image) declared.image = nullptr;
      }
      device_->DestroyImage(it->image);
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

// Rounding up keeps the last odd row or column: 1081 divided by 2 gives (1081 + 1) / 2 = 541.
// Before SetSizes the sizes are 0 and so is the result, which Take turns into null.
void RenderGraph::Resolve(const GraphTargetDesc& desc, int32_t* width, int32_t* height) const {
  const int32_t d = std::max(desc.divide, 1);
  switch (desc.size) {
    case GraphSize::Render: *width = (renderWidth_ + d - 1) / d, *height = (renderHeight_ + d - 1) / d; return;
    case GraphSize::Output: *width = (outputWidth_ + d - 1) / d, *height = (outputHeight_ + d - 1) / d; return;
    case GraphSize::Fixed: *width = desc.width, *height = desc.height; return;
  }
}

// Picks an image in this order: the import, the target's own kept image, a free pooled one of the
// same shape, a new one. Null means no valid size or a failed creation.
gpu::Image* RenderGraph::Take(Declared& declared) {
  if (declared.imported != nullptr) return declared.imported;
  int32_t w = 0, h = 0;
  Resolve(declared.desc, &w, &h);
  if (w < 1 || h < 1) return nullptr;
  // Its layouts are the graph's to move: the device's uses of it move it nowhere.
  const uint32_t usage = gpu::Sampled | gpu::ExplicitLayouts |
                         (gpu::IsDepth(declared.desc.format) ? gpu::DepthTarget : gpu::ColourTarget);
  // A kept image is reused only while size, format and levels all match; otherwise it is
  // destroyed, with its contents, before the new one is made.
  if (declared.desc.kept) {
    gpu::Image* image = declared.kept;
    if (image != nullptr && device_->ImageWidth(image) == w && device_->ImageHeight(image) == h &&
        device_->ImageFormat(image) == declared.desc.format && declared.keptLevels == declared.desc.levels) {
      return image;
    }
    ReleaseTarget(declared.target);
    declared.kept = device_->CreateImage(declared.desc.format, w, h, declared.desc.levels, usage);
    declared.keptLevels = declared.desc.levels;
    if (declared.kept != nullptr) ++imagesMade_;
    declared.image = declared.kept;
    return declared.kept;
  }
  // The first free match is held as a fallback while the search goes on for the one this target
  // had last. With matches last used by A and then B, a request for B passes over A's and stops at
  // its own.
  Pooled* best = nullptr;
  for (Pooled& pooled : pool_) {
    if (pooled.taken || pooled.format != declared.desc.format || pooled.width != w || pooled.height != h ||
        pooled.levels != declared.desc.levels) {
      continue;
    }
    // The image it had last: what it holds stays where readers look.
    if (best == nullptr || pooled.last == declared.target) best = &pooled;
    if (pooled.last == declared.target) break;
  }
  if (best == nullptr) {
    gpu::Image* image = device_->CreateImage(declared.desc.format, w, h, declared.desc.levels, usage);
    if (image == nullptr) return nullptr;
    ++imagesMade_;
    pool_.push_back(Pooled{declared.desc.format, w, h, declared.desc.levels, declared.desc.size,
                           declared.desc.divide, image, frame_, declared.target, false});
    best = &pool_.back();
  }
  // Taken lasts for the rest of the frame, so two targets do not share an image within it, even
  // when their uses do not overlap.
  best->taken = true;
  best->lastFrame = frame_;
  best->last = declared.target;
  return best->image;
}

// Each image stays taken while the loop runs, so two targets of the same shape get two images, as
// they would in a frame.
bool RenderGraph::MakeImages(const std::vector<GraphTarget>& targets) {
  for (const GraphTarget& target : targets) {
    const int32_t found = Find(target);
    if (found < 0) return false;
    Declared& declared = targets_[static_cast<size_t>(found)];
    if (Take(declared) == nullptr) return false;
  }
  // Taken only to be made: the frame takes them again.
  for (Pooled& pooled : pool_) pooled.taken = false;
  return true;
}

void RenderGraph::Prune() {
  for (auto it = pool_.begin(); it != pool_.end();) {
    // An image last used in frame 10 is still held in frame 70 (a difference of 60) and freed at
    // the start of frame 71.
    if (frame_ - it->lastFrame > UnusedFrames) {
      device_->DestroyImage(it->image);
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
}

// EnableSteps and ImportImage belong after this call, which resets both. Declarations, sizes and
// the frame output carry over.
void RenderGraph::BeginFrame() {
  ++frame_;
  passes_.clear();
  fates_.clear();
  transitions_.clear();
  allSteps_ = true;
  buffers_.BeginFrame();
  for (Declared& declared : targets_) {
    declared.image = declared.kept;
    declared.imported = nullptr;
  }
  for (Pooled& pooled : pool_) pooled.taken = false;
  // By now no target points at a pooled image, so freeing one leaves no stale pointer.
  Prune();
}

RenderStepSet RenderGraph::TakeSteps() { return steps_.Take(); }

bool RenderGraph::AddPass(GraphPass pass) {
  if (static_cast<int32_t>(passes_.size()) >= MaxPasses) {
    LogDirect(0, 4, "render", "RenderGraph::AddPass", "pass %s refused: a frame holds %d passes", pass.name, MaxPasses);
    return false;
  }
  // Loads and scratch images are folded into the writes, without doubles, so Compile gives them
  // images and attachment uses without treating them apart.
  for (const std::vector<GraphTarget>* list : {&pass.loads, &pass.scratch}) {
    for (const GraphTarget& written : *list) {
      if (std::find(pass.writes.begin(), pass.writes.end(), written) == pass.writes.end()) {
        pass.writes.push_back(written);
      }
    }
  }
  // Compile indexes its tables with Find's result unchecked, and this check is what rules out -1
  // there. It runs after the folding so that loads and scratch are covered as well.
  for (const std::vector<GraphTarget>* list : {&pass.writes, &pass.reads}) {
    for (const GraphTarget& target : *list) {
      if (Find(target) < 0) {
        LogDirect(0, 4, "render", "RenderGraph::AddPass", "pass %s refused: target (0x%x, %u) is not declared",
                  pass.name, target.usage, target.id);
        return false;
      }
    }
  }
  passes_.push_back(std::move(pass));
  return true;
}

// With an empty set handed to EnableSteps, only passes that name no steps run.
bool RenderGraph::Enabled(const GraphPass& pass) const {
  if (allSteps_ || pass.steps.empty()) return true;
  return std::any_of(pass.steps.begin(), pass.steps.end(), [this](RenderStep step) { return frameSteps_.Has(step); });
}

bool RenderGraph::Compile() {
  const size_t count = passes_.size();
  fates_.assign(count, Fate::Disabled);
  transitions_.clear();
  // Forward: what each enabled pass reads must have been written by one
  // before it this frame.
  // A kept target's image holds what an earlier frame wrote.
  std::vector<bool> written(targets_.size(), false);
  for (size_t t = 0; t < targets_.size(); ++t) written[t] = targets_[t].desc.kept && targets_[t].kept != nullptr;
  for (size_t p = 0; p < count; ++p) {
    const GraphPass& pass = passes_[p];
    if (!Enabled(pass)) continue;
    fates_[p] = Fate::Kept;
    const GraphTarget* unwritten = nullptr;
    for (const std::vector<GraphTarget>* list : {&pass.reads, &pass.loads}) {
      for (const GraphTarget& read : *list) {
        if (unwritten == nullptr && !written[static_cast<size_t>(Find(read))]) unwritten = &read;
      }
    }
    // A refused pass does not mark its writes, so a later pass that depended on them alone is
    // refused in turn.
    if (unwritten != nullptr) {
      fates_[p] = Fate::Refused;
      const bool logged = std::find(lastRefused_.begin(), lastRefused_.end(), pass.name) != lastRefused_.end();
      if (!logged) {
        LogDirect(0, 4, "render", "RenderGraph::Compile",
                  "pass %s refused this frame: it reads %s (0x%x, %u), which no pass before it wrote", pass.name,
                  targets_[static_cast<size_t>(Find(*unwritten))].desc.name, unwritten->usage, unwritten->id);
      }
      continue;
    }
    // Marked after the pass's own reads were checked: a pass cannot satisfy a read with its own
    // write, unless it names the target as scratch, which is not checked.
    for (const GraphTarget& write : pass.writes) written[static_cast<size_t>(Find(write))] = true;
  }
  // Replaced only after the loop, which compares against the previous frame's names to log a
  // lasting refusal once.
  lastRefused_ = Refused();
  // Backward: a pass stays when a later kept pass reads what it writes.
  std::vector<bool> needed(targets_.size(), false);
  const int32_t output = Find(frameOutput_);
  if (output >= 0) needed[static_cast<size_t>(output)] = true;
  // Walking backward lets a drop spread: if C is dropped, B that fed only C finds no reader and
  // goes too. The condition tests before it decrements, so an unsigned index ends cleanly at 0 and
  // an empty list is skipped.
  for (size_t p = count; p-- > 0;) {
    if (fates_[p] != Fate::Kept) continue;
    const GraphPass& pass = passes_[p];
    bool used = pass.external;
    for (const GraphTarget& write : pass.writes) used = used || needed[static_cast<size_t>(Find(write))];
    if (!used) {
      fates_[p] = Fate::Dropped;
      continue;
    }
    // A mark is not taken back at a writer, so every earlier kept writer of the target stays,
    // including one that a later pass draws over. Being a kept target is no mark by itself: its
    // writer needs a later reader, the external flag or another needed write.
    for (const GraphTarget& read : pass.reads) needed[static_cast<size_t>(Find(read))] = true;
    for (const GraphTarget& load : pass.loads) needed[static_cast<size_t>(Find(load))] = true;
  }
  // Images for what the kept passes write, and the moves between uses: a
  // pass's uses of a target are what it samples and what it draws into
  // (both at once: read and drawn into by its passes); a use after a
  // write, the same or not, waits for it. An imported image is its
  // owner's, moved by the device on each use.
  std::vector<uint32_t> use(targets_.size(), 0);
  std::vector<uint32_t> passUses(targets_.size(), 0);
  bool any = false;
  for (size_t p = 0; p < count; ++p) {
    if (fates_[p] != Fate::Kept) continue;
    any = true;
    const GraphPass& pass = passes_[p];
    std::fill(passUses.begin(), passUses.end(), 0u);
    for (const std::vector<GraphTarget>* list : {&pass.reads, &pass.scratch}) {
      for (const GraphTarget& read : *list) passUses[static_cast<size_t>(Find(read))] |= gpu::Sampled;
    }
    for (const GraphTarget& write : pass.writes) {
      const size_t t = static_cast<size_t>(Find(write));
      Declared& declared = targets_[t];
      // The frame's first writer picks the image and later writers find it set. If Take fails it
      // stays null, and Execute stops at that pass.
      if (declared.image == nullptr) declared.image = Take(declared);
      passUses[t] |= gpu::IsDepth(declared.desc.format) ? gpu::DepthTarget : gpu::ColourTarget;
    }
    for (size_t t = 0; t < targets_.size(); ++t) {
      if (passUses[t] == 0 || targets_[t].imported != nullptr) continue;
      // Example for one colour target: draw, sample, sample, draw, draw gives moves before the
      // first, second, fourth and fifth. The third repeats a read and needs none; the fifth
      // repeats a draw but must wait for the one before it.
      const bool afterWrite = (use[t] & (gpu::ColourTarget | gpu::DepthTarget)) != 0;
      if (use[t] != passUses[t] || afterWrite) {
        transitions_.push_back(Transition{static_cast<int32_t>(p), targets_[t].target, passUses[t]});
      }
      use[t] = passUses[t];
    }
  }
  return any;
}

// Before Compile there are no fates, so nothing runs and the result is true. On failure the bodies
// that ran earlier in the loop are not undone.
bool RenderGraph::Execute() {
  size_t next = 0;
  std::vector<gpu::Image*> images;
  std::vector<uint32_t> uses;
  for (size_t p = 0; p < passes_.size() && p < fates_.size(); ++p) {
    if (fates_[p] != Fate::Kept) continue;
    images.clear();
    uses.clear();
    bool missing = false;
    // Compile appended the transitions in pass order, so one cursor moving forward serves the
    // whole frame.
    for (; next < transitions_.size() && transitions_[next].pass == static_cast<int32_t>(p); ++next) {
      gpu::Image* image = ImageOf(transitions_[next].target);
      missing = missing || image == nullptr;
      if (transitions_[next].target == suppressedTarget_) continue;
      images.push_back(image);
      uses.push_back(transitions_[next].use);
    }
    if (suppressBarriers_) {
      images.clear();
      uses.clear();
    }
    if (missing || !device_->TransitionImages(images.data(), uses.data(), static_cast<int32_t>(images.size()))) {
      // The device refused (lost) or had no memory for a target: the
      // passes that would read them do not run either.
      if (!device_->IsLost()) {
        LogDirect(0, 4, "render", "RenderGraph::Execute", "pass %s and those after it not run: %s",
                  passes_[p].name, missing ? "a target's image could not be made" : "the device refused a transition");
      }
      return false;
    }
    // Set before the pass's own barriers and left during its body, so barriers the body asks for
    // through Buffers are listed under this pass too.
    buffers_.SetPass(static_cast<int32_t>(p));
    const std::vector<GraphBufferUse>& buffers = passes_[p].buffers;
    if (!buffers_.Use(buffers.data(), static_cast<int32_t>(buffers.size()))) {
      if (!device_->IsLost()) {
        LogDirect(0, 4, "render", "RenderGraph::Execute", "pass %s and those after it not run: %s", passes_[p].name,
                  "the device refused a buffer barrier");
      }
      buffers_.SetPass(-1);
      return false;
    }
    // A pass may have no body; its transitions and barriers are still issued, and calling an empty
    // std::function would throw.
    if (passes_[p].body) passes_[p].body();
  }
  buffers_.SetPass(-1);
  return true;
}

gpu::Image* RenderGraph::ImageOf(GraphTarget target) const {
  const int32_t t = Find(target);
  return t >= 0 ? targets_[static_cast<size_t>(t)].image : nullptr;
}

bool RenderGraph::OutputWritten() const { return ImageOf(frameOutput_) != nullptr; }

// The fates never outnumber the passes, since BeginFrame clears both, so indexing the passes is in
// range. Before Compile the list is empty.
std::vector<std::string> RenderGraph::NamesOf(Fate fate) const {
  std::vector<std::string> names;
  for (size_t p = 0; p < fates_.size(); ++p) {
    if (fates_[p] == fate) names.emplace_back(passes_[p].name);
  }
  return names;
}

std::vector<std::string> RenderGraph::Kept() const { return NamesOf(Fate::Kept); }
std::vector<std::string> RenderGraph::Dropped() const { return NamesOf(Fate::Dropped); }
std::vector<std::string> RenderGraph::Refused() const { return NamesOf(Fate::Refused); }

// Goes by Compile's verdict: a kept pass counts even if Execute stopped before reaching it. Names
// are compared by their characters, not by pointer.
bool RenderGraph::Ran(const char* name) const {
  for (size_t p = 0; p < fates_.size(); ++p) {
    if (fates_[p] == Fate::Kept && std::string(passes_[p].name) == name) return true;
  }
  return false;
}

}  // namespace engine
