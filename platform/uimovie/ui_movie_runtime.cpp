/*
 * Builds UI movies from text documents and runs them as trees of counted nodes that a host reads,
 * changes and calls through UiValue handles. UiLoader::CreateMovie reads and parses a file into a
 * UiMovieDef, CreateInstance makes a UiMovie from it, and TreeBuilder fills that movie's nodes. A
 * handle reaches its node through Node(), which answers null for the wrong kind, so the call then
 * fails and changes nothing. Counted objects take their memory from the runtime heap, whose
 * allocator sits in one set of globals. Attached symbols are announced, and queued child loads
 * finished, at the next Advance.
 */
#include "platform/uimovie/ui_movie_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/math.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {
// While this is null AttachSymbol does not queue its new objects either, so an object attached
// before a notice is set is not announced later.
UiDisplayObjectNotice g_displayObjectAdded = nullptr;
// Called by RemoveFromParent while the node still has its parent and its place in the child list,
// so the notice can look at both.
UiDisplayObjectNotice g_displayObjectRemoved = nullptr;
}  // namespace

// Replaces both notices at once; a null switches that one off. They are plain pointers read
// without a lock by every movie, so they apply to the whole process.
void SetUiDisplayObjectNotices(UiDisplayObjectNotice added, UiDisplayObjectNotice removed) {
  g_displayObjectAdded = added;
  g_displayObjectRemoved = removed;
}

namespace {

// Every heap block starts with a header naming the allocator it came from,
// so a block made before the runtime's initialisation is freed the same way.
struct alignas(16) HeapHeader {
  // Null means the block came from malloc and goes back through std::free.
  UiAllocatorBase* allocator;
  // The size the caller asked for, without the header; Reallocate needs it to know how much it may
  // copy.
  size_t size;
};

// The lock guards the arena list alone. The allocator, the heap description, the flag and the sink
// are read and written without it, so they are to be set while no other thread uses the runtime;
// the live count is atomic because blocks come and go on different threads.
struct RuntimeGlobals {
  std::mutex lock;
  // Null sends allocations to malloc, which is what happens before Initialize and after Shutdown.
  UiAllocatorBase* allocator = nullptr;
  bool initialized = false;
  UiHeapDesc heap;
  UiLogSinkBase* sink = nullptr;  // counted
  // Arenas by id. The pointers are not owned, and RegisterArena keeps the ids unique.
  std::vector<std::pair<int32_t, UiRuntimeArena*>> arenas;
  // Blocks handed out and not yet freed, whichever allocator they came from.
  std::atomic<int64_t> live{0};
};

// Made on the first call, so code that runs during static construction can already allocate.
RuntimeGlobals& Globals() {
  static RuntimeGlobals* globals = new RuntimeGlobals();  // outlives every static object
  return *globals;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory

UiRuntimeArena::UiRuntimeArena(void* block, size_t size) : block_(static_cast<unsigned char*>(block)), size_(size) {}

// Hands out the next free bytes of the block, rounded up to 16: a request for 20 bytes takes 32,
// and the next block starts 32 further on. Null when the arena has no block or too little space is
// left. A request for 0 bytes takes no space but still counts as live, so it needs its Free too.
void* UiRuntimeArena::Allocate(size_t size) {
  const size_t aligned = (size + 15) & ~size_t{15};
  // Rounding a size near SIZE_MAX wraps round to a small number, which the second test catches.
  // The third compares with the space left rather than adding to used_, so it cannot overflow:
  // used_ is at most size_.
  if (block_ == nullptr || aligned < size || aligned > size_ - used_) return nullptr;
  void* memory = block_ + used_;
  used_ += aligned;
  ++live_;
  return memory;
}

// Freeing one block gives nothing back by itself: the address is tested for null and otherwise
// ignored, and the space is reused when the count of live blocks reaches 0. One block that is not
// freed therefore keeps the whole arena occupied, and one freed twice would let it start over
// under a block still in use.
void UiRuntimeArena::Free(void* memory) {
  if (memory == nullptr || live_ == 0) return;
  if (--live_ == 0) used_ = 0;
}

// Puts a HeapHeader in front of the block and returns the address after it, so Free can find its
// way back from the block alone. The header is 16 bytes aligned, and so the caller's bytes keep
// the alignment that the allocator gave.
void* UiRuntimeHeap::Allocate(size_t size) {
  RuntimeGlobals& g = Globals();
  // Without this a huge size would wrap when the header is added and a tiny block would be
  // returned as if it were large.
  if (size > SIZE_MAX - sizeof(HeapHeader)) return nullptr;
  const size_t total = size + sizeof(HeapHeader);
  // Read once, so the allocator named in the header is the one that made the block.
  UiAllocatorBase* allocator = g.allocator;
  void* memory = allocator != nullptr ? allocator->Allocate(total) : std::malloc(total);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<HeapHeader*>(memory);
  header->allocator = allocator;
  header->size = size;
  g.live.fetch_add(1, std::memory_order_relaxed);
  return header + 1;
}

// Makes a new block, copies and frees the old one; it does not grow in place. From 100 to 40 bytes
// it copies 40, from 40 to 100 it copies 40 and leaves the other 60 unset. When the new block
// cannot be had, null is returned and the old block is untouched and still the caller's. A size of
// 0 gives a new empty block rather than freeing.
void* UiRuntimeHeap::Reallocate(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  void* fresh = Allocate(size);
  if (fresh == nullptr) return nullptr;
  const HeapHeader* header = static_cast<HeapHeader*>(block) - 1;
  std::memcpy(fresh, block, std::min(size, header->size));
  Free(block);
  return fresh;
}

// The header, not the current allocator, decides where the memory goes, so blocks made before
// Initialize or kept past Shutdown return to their own source. The block must come from this heap,
// since the bytes before it are read as a header.
void UiRuntimeHeap::Free(void* block) {
  if (block == nullptr) return;
  HeapHeader* header = static_cast<HeapHeader*>(block) - 1;
  Globals().live.fetch_sub(1, std::memory_order_relaxed);
  if (header->allocator != nullptr) {
    header->allocator->Free(header);
  } else {
    std::free(header);
  }
}

int64_t UiRuntimeHeap::LiveAllocations() { return Globals().live.load(std::memory_order_relaxed); }

// False for a null arena or an id already taken; the arena registered first stays. The registry
// keeps the pointer, so the arena must be unregistered before it is destroyed.
bool UiRuntimeHeap::RegisterArena(int32_t id, UiRuntimeArena* arena) {
  RuntimeGlobals& g = Globals();
  std::lock_guard<std::mutex> hold(g.lock);
  if (arena == nullptr) return false;
  for (const auto& entry : g.arenas) {
    if (entry.first == id) return false;
  }
  g.arenas.emplace_back(id, arena);
  return true;
}

// Takes the id out of the list and leaves the arena and its blocks as they are; false when the id
// is unknown.
bool UiRuntimeHeap::UnregisterArena(int32_t id) {
  RuntimeGlobals& g = Globals();
  std::lock_guard<std::mutex> hold(g.lock);
  for (auto it = g.arenas.begin(); it != g.arenas.end(); ++it) {
    if (it->first == id) {
      g.arenas.erase(it);
      return true;
    }
  }
  return false;
}

// The lock covers the search and not the use of the result, so the caller must see to it that the
// arena outlives that use.
UiRuntimeArena* UiRuntimeHeap::FindArena(int32_t id) {
  RuntimeGlobals& g = Globals();
  std::lock_guard<std::mutex> hold(g.lock);
  for (const auto& entry : g.arenas) {
    if (entry.first == id) return entry.second;
  }
  return nullptr;
}

// An id nobody registered counts as releasable, as there is nothing to wait for. The answer holds
// for the moment of the call: a later Allocate on the arena makes it stale.
bool UiRuntimeHeap::IsArenaReleasable(int32_t id) {
  UiRuntimeArena* arena = FindArena(id);
  return arena == nullptr || arena->LiveAllocations() == 0;
}

// ---------------------------------------------------------------------------
// Counted objects

void UiObject::Release() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
  // acquire and release order lets the thread that deletes see what the other holders wrote before
  // they let go.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The runtime heap answers null when it is out of memory; turning that into bad_alloc means the
// code below can use the result of new without testing it.
void* UiObject::operator new(size_t size) {
  void* memory = UiRuntimeHeap::Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// The block's header leads back to the allocator that made it, so an object may be destroyed after
// Shutdown as long as that allocator still exists.
void UiObject::operator delete(void* memory) { UiRuntimeHeap::Free(memory); }

// ---------------------------------------------------------------------------
// Runtime

bool UiMovieRuntime::Initialize(UiAllocatorBase* allocator, const UiHeapDesc& heap) {
  RuntimeGlobals& g = Globals();
  // A second call is refused and changes nothing until Shutdown has run, so the allocator cannot
  // be swapped by a second user of the runtime.
  if (g.initialized) return false;
  g.allocator = allocator;
  g.heap = heap;
  g.initialized = true;
  return true;
}

// New blocks come from malloc again, and Initialize may be called once more. The log sink and the
// registered arenas stay. Blocks of the old allocator may still be alive and will be freed through
// it, so it must outlive the last of them.
void UiMovieRuntime::Shutdown() {
  RuntimeGlobals& g = Globals();
  g.initialized = false;
  g.allocator = nullptr;
  g.heap = UiHeapDesc{};
}

bool UiMovieRuntime::IsInitialized() { return Globals().initialized; }
const UiHeapDesc& UiMovieRuntime::HeapDesc() { return Globals().heap; }

ENGINE_HOOK_SLOT(UiGlobalLogSink, "UI module", Globals().sink != nullptr);

// The new sink is counted before the old one is released: setting the sink that is already
// installed must not drop its last count in between. Null removes the sink.
void UiMovieRuntime::SetGlobalLogSink(UiLogSinkBase* sink) {
  RuntimeGlobals& g = Globals();
  if (sink != nullptr) sink->AddRef();
  UiLogSinkBase* old = g.sink;
  g.sink = sink;
  if (old != nullptr) old->Release();
}

// Borrowed: no count is added for the caller, and the next SetGlobalLogSink may release it.
UiLogSinkBase* UiMovieRuntime::GlobalLogSink() { return Globals().sink; }

// With no sink installed the line is dropped.
void UiMovieRuntime::Log(int32_t level, const char* text) {
  if (UiLogSinkBase* sink = Globals().sink) sink->Log(level, text);
}

// ---------------------------------------------------------------------------
// Values

UiValue::UiValue(const UiValue& other) : owner(other.owner), type(other.type), data(other.data), aux(other.aux) {
  // A managed value holds one count on its object, so a copy needs its own. An unmanaged string is
  // a bare pointer: the copy shares it, and the text must outlive both.
  if (IsManaged() && data.object != nullptr) data.object->AddRef();
}

UiValue& UiValue::operator=(const UiValue& other) {
  Assign(this, &other);
  return *this;
}

// Drops the value's count and leaves it Undefined, ready for a new value. The Assign methods begin
// with this, so they do not have to know what was there before.
void UiValue::Release() {
  if (IsManaged() && data.object != nullptr) {
    UiObject* object = data.object;
    // Cleared before the count is dropped: if destroying the object leads back to this value, the
    // value holds nothing that could be released a second time.
    data.object = nullptr;
    object->Release();
  }
  owner = nullptr;
  type = UiUndefined;
  data.d = 0;
  aux = 0;
}

// Makes target a second holder of what source holds. Assigning a value to itself must return
// early, because the Release below would wipe it before it was copied. The new object is counted
// before the old one goes, so releasing the old one cannot take the new one with it.
UiValue* UiValue::Assign(UiValue* target, const UiValue* source) {
  if (target == source) return target;
  if (source->IsManaged() && source->data.object != nullptr) source->data.object->AddRef();
  target->Release();
  target->owner = source->owner;
  target->type = source->type;
  target->data = source->data;
  target->aux = source->aux;
  return target;
}

// Release has already zeroed the data and dropped the managed flag, so nothing of an earlier
// object remains under the number.
void UiValue::AssignInt(UiValue* value, int32_t v) {
  value->Release();
  value->type = UiInt;
  value->data.i = v;
}

void UiValue::AssignNull(UiValue* value) {
  value->Release();
  value->type = UiNull;
}

// Keeps the pointer and copies no text. The string must end with a zero, as Text() measures it,
// and must live as long as the value and its copies; String() is the way to get a value with its
// own text.
void UiValue::AssignStringPointer(UiValue* value, const char* text) {
  value->Release();
  value->type = UiString;
  value->data.chars = text;
}

UiValue UiValue::Bool(bool value) {
  UiValue v;
  v.type = UiBool;
  v.data.b = value;
  return v;
}
UiValue UiValue::Int(int32_t value) {
  UiValue v;
  v.type = UiInt;
  v.data.i = value;
  return v;
}
UiValue UiValue::UInt(uint32_t value) {
  UiValue v;
  v.type = UiUInt;
  v.data.u = value;
  return v;
}
UiValue UiValue::Number(double value) {
  UiValue v;
  v.type = UiNumber;
  v.data.d = value;
  return v;
}
UiValue UiValue::Null() {
  UiValue v;
  v.type = UiNull;
  return v;
}
// Copies the text into a counted payload, so the caller's buffer may go afterwards. The payload is
// born with one count, which the value takes over; that is why there is no AddRef here.
UiValue UiValue::String(std::string_view text) {
  UiValue v;
  v.type = UiString | UiValueManaged;
  v.data.object = new UiStringPayload(text);
  return v;
}
UiValue UiValue::WideString(std::u16string_view text) {
  UiValue v;
  v.type = UiWideString | UiValueManaged;
  v.data.object = new UiWideStringPayload(text);
  return v;
}
// Wraps a node and adds a count of its own, so a caller holding a UiRef still keeps that one. The
// node's kind doubles as the type code. A null node gives an Undefined value.
UiValue UiValue::OfNode(UiNode* node) {
  UiValue v;
  if (node == nullptr) return v;
  node->AddRef();
  v.owner = node->movie;
  v.type = node->kind | UiValueManaged;
  v.data.object = node;
  return v;
}

// Values of different codes are unequal even when the numbers agree: Int 1 is not Number 1. A
// string held by pointer and one held in a payload have the same code and compare by their text.
// Two null pointers are equal; a null and a value are not.
bool UiValue::Equals(const UiValue* a, const UiValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Code() != b->Code()) return false;
  switch (a->Code()) {
    case UiUndefined:
    case UiNull:
      return true;
    case UiBool:
      return a->data.b == b->data.b;
    case UiInt:
    case UiUInt:
      // The codes already match, so comparing the raw 32 bits serves signed and unsigned values
      // alike.
      return a->data.u == b->data.u;
    case UiNumber:
      // Neither less nor greater: a NaN equals any number.
      return !(a->data.d < b->data.d) && !(a->data.d > b->data.d);
    case UiString: {
      // Byte by byte up to the terminating zero, as the wide texts below.
      std::string_view x = a->Text(), y = b->Text();
      x = x.substr(0, x.find('\0'));
      y = y.substr(0, y.find('\0'));
      return x == y;
    }
    case UiWideString: {
      // As a wide-character compare: the characters up to the first zero.
      std::u16string_view x = a->WideText(), y = b->WideText();
      x = x.substr(0, x.find(u'\0'));
      y = y.substr(0, y.find(u'\0'));
      return x == y;
    }
    // This kind carries a second word, and both must agree.
    case UiTwoWord:
      return a->data.object == b->data.object && a->aux == b->aux;
    // Objects, arrays and display objects are equal when they are the same node; their contents
    // are not compared.
    default:
      return a->data.object == b->data.object;
  }
}

std::u16string_view UiValue::WideText() const {
  if (Code() != UiWideString) return {};
  if (IsManaged()) {
    return data.object != nullptr ? std::u16string_view(static_cast<const UiWideStringPayload*>(data.object)->text)
                                  : std::u16string_view();
  }
  return data.wide != nullptr ? std::u16string_view(data.wide) : std::u16string_view();
}

// A view into the payload or the caller's characters, valid while those live. A value that is not
// a string gives an empty view, so test Code() first where an empty text and no text must differ.
std::string_view UiValue::Text() const {
  if (Code() != UiString) return {};
  if (IsManaged()) {
    return data.object != nullptr ? static_cast<const UiStringPayload*>(data.object)->text.View() : std::string_view();
  }
  return data.chars != nullptr ? std::string_view(data.chars) : std::string_view();
}

// Stays at 0 unless the helper writes a result.
float UiValue::AsFiniteFloat() const {
  float number = 0.0f;
  NarrowToFiniteFloat(AsNumber(), &number);
  return number;
}

// Converts between the number codes and nothing else: a Bool, a null and the string "12" give 0.
double UiValue::AsNumber() const {
  switch (Code()) {
    case UiInt:
      return data.i;
    case UiUInt:
      return data.u;
    case UiNumber:
      return data.d;
    default:
      return 0;
  }
}

// The node behind an object, array or display object, borrowed from the value; null for the rest.
// The methods below use it as their type test, which is why they start by checking its result.
UiNode* UiValue::Node() const {
  const uint32_t code = Code();
  if (!IsManaged() || (code != UiObjectValue && code != UiArray && code != UiDisplayObject)) return nullptr;
  return static_cast<UiNode*>(data.object);
}

namespace {

// Moves to a frame within 1..frameCount: with 10 frames, 0 goes to 1 and 99 goes to 10. The
// counter rises even when the frame stays the same.
void GotoFrame(UiNode* node, int32_t frame, bool play) {
  if (frame < 1) frame = 1;
  if (frame > node->frameCount) frame = node->frameCount;
  node->currentFrame = frame;
  node->playing = play;
  ++node->frameGotos;
}

// A string argument is looked up as a label and is not read as a number, so "5" needs a label of
// that name. An unknown label returns false and leaves the frame and the playing state alone.
bool GotoFromArgument(UiNode* node, const UiValue* args, uint32_t count, bool play) {
  if (count < 1) return false;
  if (args[0].Code() == UiString) {
    const std::string_view label = args[0].Text();
    for (const auto& entry : node->labels) {
      if (entry.first.View() == label) {
        GotoFrame(node, entry.second, play);
        return true;
      }
    }
    return false;
  }
  // A movie's number may be anything: NaN is frame 0 and an infinite or huge
  // one the nearest end, both then clamped to the node's frames.
  GotoFrame(node, SaturatingTrunc(args[0].AsNumber()), play);
  return true;
}

// A finite number argument, else the fallback.
double NumberArgument(const UiValue* args, uint32_t count, uint32_t index, double fallback) {
  // A missing argument, a non-number, an infinity and a NaN take the fallback, so drawing code
  // that goes through here works with finite values.
  if (index >= count) return fallback;
  const uint32_t code = args[index].Code();
  if (code != UiInt && code != UiUInt && code != UiNumber) return fallback;
  const double v = args[index].AsNumber();
  return std::isfinite(v) ? v : fallback;
}

// Expects a finite number, as clamp would let a NaN through; the callers' values come from
// NumberArgument.
float UnitChannel(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// Splits 0xRRGGBB into channels of 0..1: 0xFF8000 gives 1, 128/255 (about 0.5) and 0. A number
// outside 0..0xFFFFFF becomes black; the range is tested first because casting such a double to an
// unsigned integer is undefined.
void SetRgb(float* out, double rgb, double alpha) {
  const uint32_t packed = rgb >= 0 && rgb <= 16777215.0 ? static_cast<uint32_t>(rgb) : 0;
  out[0] = static_cast<float>((packed >> 16) & 0xff) / 255.0f;
  out[1] = static_cast<float>((packed >> 8) & 0xff) / 255.0f;
  out[2] = static_cast<float>(packed & 0xff) / 255.0f;
  out[3] = UnitChannel(alpha);
}

// beginGradientFill(type, colours, alphas, ratios, box, spread,
// interpolation, focus): the stops are the entries the three arrays share
// (at most MaxStops), each ratio 0..255 and never below the one before; the
// box object's a, b, c, d, tx, ty members (set by createGradientBox) place
// it. Only pad spread and RGB interpolation are drawn; the focus is not.
bool BeginGradient(UiNode* node, const UiValue* args, uint32_t count) {
  if (count < 4 || args[0].Code() != UiString) return false;
  UiCanvasShape pen;
  const std::string_view type = args[0].Text();
  if (type == "linear") {
    pen.kind = UiCanvasShape::Linear;
  } else if (type == "radial") {
    pen.kind = UiCanvasShape::Radial;
  } else {
    return false;
  }
  // The shortest array decides. GetArraySize gives 0 for a value that is no array, so a wrong
  // argument ends at the test below.
  const int32_t n = std::min({args[1].GetArraySize(), args[2].GetArraySize(), args[3].GetArraySize(),
                              UiCanvasShape::MaxStops});
  if (n < 1) return false;
  // The highest ratio so far. Taking the larger of the two keeps the stops in order: ratios of 0,
  // 200 and 100 become 0, 0.784 and 0.784.
  float last = 0;
  for (int32_t i = 0; i < n; ++i) {
    UiValue rgb, alpha, ratio;
    args[1].GetArrayElement(i, &rgb);
    args[2].GetArrayElement(i, &alpha);
    args[3].GetArrayElement(i, &ratio);
    // Each element is passed as an argument list of one, which reuses the fallback rules: an entry
    // that is no number counts as black, as alpha 1 or, below, as ratio 0.
    SetRgb(pen.stops[i], NumberArgument(&rgb, 1, 0, 0), NumberArgument(&alpha, 1, 0, 1));
    last = std::max(last, static_cast<float>(std::clamp(NumberArgument(&ratio, 1, 0, 0), 0.0, 255.0) / 255.0));
    pen.ratios[i] = last;
  }
  pen.stopCount = n;
  if (count > 4 && args[4].Node() != nullptr) {
    UiNode* box = args[4].Node();
    const char* names[6] = {"a", "b", "c", "d", "tx", "ty"};
    pen.hasBox = true;
    for (int i = 0; i < 6; ++i) {
      UiValue* v = box->FindMember(names[i]);
      // A member that is missing or not a number counts as 0.
      pen.box[i] = v != nullptr ? NumberArgument(v, 1, 0, 0) : 0;
    }
  }
  // The pen is replaced after the arguments have passed, so a refused call leaves the fill that
  // was begun before.
  node->pen = pen;
  node->penDown = true;
  return true;
}

// The methods every object has, unless a member or an installed method of
// the same name stands in front.
bool InvokeBuiltIn(UiNode* node, std::string_view method, UiValue* out, const UiValue* args, uint32_t count) {
  // Collected here and copied to out at the end, once the method has succeeded. The branches that
  // return early leave out as Invoke emptied it.
  UiValue result;
  bool done = true;
  if (method == "stopAtFrame") {
    done = GotoFromArgument(node, args, count, false);
  } else if (method == "playFromFrame") {
    done = GotoFromArgument(node, args, count, true);
  } else if (method == "play") {
    node->playing = true;
  } else if (method == "stop") {
    node->playing = false;
  } else if (method == "getFocus") {
    if (node->movie == nullptr) return false;
    result = node->movie->Focus() != nullptr ? UiValue::OfNode(node->movie->Focus()) : UiValue::Null();
  } else if (method == "setFocus") {
    if (node->movie == nullptr) return false;
    // Anything but a display object, no argument included, clears the focus.
    node->movie->SetFocus(count > 0 && args[0].IsDisplayObject() ? args[0].Node() : nullptr);
  } else if (method == "addChild") {
    UiNode* child = count > 0 && args[0].IsDisplayObject() ? args[0].Node() : nullptr;
    if (child == nullptr || node->kind != UiDisplayObject) return false;
    for (const UiNode* up = node; up != nullptr; up = up->parent) {
      if (up == child) return false;  // a display object cannot hold its own ancestor
    }
    // Held across the move, since taking the child out of its old parent drops that parent's
    // count.
    UiRef<UiNode> keep = UiRef<UiNode>::Retain(child);
    // Also runs when the child is already in this node: it then moves to the end of the list
    // rather than standing in it twice. A child with a parent triggers the removed notice here,
    // and the added notice does not follow, because that one is queued by AttachSymbol.
    UiValue::OfNode(child).RemoveFromParent();
    node->AddChild(keep);
  } else if (method == "removeChild") {
    // Only a direct display child.
    UiNode* child = count > 0 && args[0].IsDisplayObject() ? args[0].Node() : nullptr;
    if (child == nullptr || child->parent != node) return false;
    UiValue::OfNode(child).RemoveFromParent();
  } else if (method == "addEventListener") {
    // (event name, function): each registration once.
    UiNode* function = count > 1 && args[0].Code() == UiString ? args[1].Node() : nullptr;
    if (function == nullptr || !function->function) return false;
    // Two registrations are the same when the name and the function node agree. The repeat
    // succeeds without adding an entry, so one event calls the function once.
    for (const auto& entry : node->eventListeners) {
      if (entry.first.View() == args[0].Text() && entry.second.Node() == function) return true;
    }
    node->eventListeners.emplace_back(EngineString(args[0].Text()), args[1]);
  } else if (method == "removeEventListener") {
    // Removing a listener that was not registered still succeeds; false is kept for wrong
    // arguments.
    if (count < 2 || args[0].Code() != UiString) return false;
    auto& list = node->eventListeners;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first.View() == args[0].Text() && it->second.Node() == args[1].Node()) {
        list.erase(it);
        break;
      }
    }
  } else if (method == "placeChild") {
    // (child, index): moves a display child to that place of the display list.
    UiNode* child = count > 1 && args[0].IsDisplayObject() ? args[0].Node() : nullptr;
    // The parent test also guarantees that the search below finds the child, so its result is used
    // without comparing it with end().
    if (child == nullptr || child->parent != node) return false;
    auto& list = node->children;
    const auto at = std::find_if(list.begin(), list.end(), [child](const UiRef<UiNode>& c) { return c.Get() == child; });
    // Erasing drops the list's count; this one carries the child to its new place.
    UiRef<UiNode> keep = *at;
    list.erase(at);
    const double wanted = args[1].AsNumber();
    // The index counts places after the child has been taken out. With A, B, C, placing A at 1
    // leaves B, C and gives B, A, C; an index past the end puts it last.
    const size_t index = wanted <= 0 ? 0 : std::min(list.size(), static_cast<size_t>(wanted));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), keep);
  } else if (method == "hitTest") {
    // (x, y): the display objects below the point, topmost first; an object
    // covers the box of its numeric width and height members at its place
    // (the places of its display parents added).
    if (count < 2 || node->movie == nullptr) return false;
    const double px = args[0].AsNumber(), py = args[1].AsNumber();
    UiValue hits = node->movie->CreateArray();
    // A struct with a static function, because the walk calls itself.
    struct Walk {
      static void Into(UiNode* n, double ox, double oy, double px, double py, const UiValue& hits, int32_t depth) {
        // An invisible object hides its whole subtree from the test, as its children are not
        // visited.
        if (depth > UiMovieLimits::MaxDepth || !n->display.visible) return;
        const double x = ox + n->display.x, y = oy + n->display.y;
        // Children come before the node itself, and the last child first: later children lie over
        // earlier ones, and all of them over their parent.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) Into(it->Get(), x, y, px, py, hits, depth + 1);
        const UiValue* w = n->FindMember("width");
        const UiValue* h = n->FindMember("height");
        // The left and top edges belong to the box and the right and bottom ones do not: at x 10
        // with width 20 it covers 10 up to, but not including, 30. Scale and rotation are not
        // applied.
        if (w != nullptr && h != nullptr && px >= x && py >= y && px < x + w->AsNumber() && py < y + h->AsNumber()) {
          // Writing at the current size appends, since SetElement grows the array.
          hits.SetElement(hits.GetArraySize(), UiValue::OfNode(n));
        }
      }
    };
    // Starts from 0, 0 and adds the node's own place, so the point is given in the coordinates of
    // the node's parent.
    Walk::Into(node, 0, 0, px, py, hits, 0);
    result = hits;
  } else if (method == "beginFill") {
    // (rgb, alpha)
    UiCanvasShape pen;
    // Without arguments the fill is opaque black.
    SetRgb(pen.colour, NumberArgument(args, count, 0, 0), NumberArgument(args, count, 1, 1));
    node->pen = pen;
    node->penDown = true;
  } else if (method == "beginGradientFill") {
    done = BeginGradient(node, args, count);
  } else if (method == "drawRect") {
    // (x, y, width, height) with the fill begun; sizes within the stage.
    const double w = NumberArgument(args, count, 2, -1), h = NumberArgument(args, count, 3, -1);
    // The sizes default to -1, so one that is missing or not a number fails here. The shape limit
    // keeps a movie that draws without clear from growing the canvas without end.
    if (!node->penDown || count < 4 || !(w > 0) || !(h > 0) ||
        node->canvas.size() >= static_cast<size_t>(UiMovieLimits::MaxCanvasShapes)) {
      return false;
    }
    // The rectangle gets its own copy of the pen, so a later beginFill does not recolour what is
    // already drawn.
    UiCanvasShape shape = node->pen;
    shape.x = std::clamp(NumberArgument(args, count, 0, 0), -UiMovieLimits::MaxStageSize, UiMovieLimits::MaxStageSize);
    shape.y = std::clamp(NumberArgument(args, count, 1, 0), -UiMovieLimits::MaxStageSize, UiMovieLimits::MaxStageSize);
    shape.width = std::min(w, UiMovieLimits::MaxStageSize);
    shape.height = std::min(h, UiMovieLimits::MaxStageSize);
    node->canvas.push_back(shape);
  } else if (method == "endFill") {
    // The pen keeps its settings, but drawRect refuses until another fill is begun.
    node->penDown = false;
  } else if (method == "clear") {
    node->canvas.clear();
    node->penDown = false;
  } else if (method == "createGradientBox") {
    // (width, height, rotation, tx, ty): the unit square onto the box at
    // (tx, ty), turned by the rotation (radians) about its centre.
    const double w = NumberArgument(args, count, 0, 0), h = NumberArgument(args, count, 1, 0);
    const double r = NumberArgument(args, count, 2, 0);
    // The box's centre. It stays in place while the box turns, and the offsets below are worked
    // out from it.
    const double cx = NumberArgument(args, count, 3, 0) + w / 2, cy = NumberArgument(args, count, 4, 0) + h / 2;
    const double a = std::cos(r) * w, b = -std::sin(r) * h, c = std::sin(r) * w, d = std::cos(r) * h;
    // The offsets are chosen so that (0.5, 0.5) lands on the centre. For width 100, height 50, no
    // rotation, tx 10 and ty 20, a is 100, d is 50 and the centre is (60, 45), so the offsets come
    // to 60 - 50 = 10 and 45 - 25 = 20.
    const double values[6] = {a, b, c, d, cx - 0.5 * (a + b), cy - 0.5 * (c + d)};
    const char* names[6] = {"a", "b", "c", "d", "tx", "ty"};
    // Stored under the names that BeginGradient reads when this object is passed as the box.
    for (int i = 0; i < 6; ++i) node->SetMemberValue(names[i], UiValue::Number(values[i]));
  } else if (method == "setLabelText") {
    // (text, markup): a label symbol's text shows in its "textField" child
    // when it has one, else on the object itself.
    if (count < 1 || args[0].Code() != UiString) return false;
    UiNode* field = node->FindChild("textField");
    UiNode* target = field != nullptr ? field : node;
    // The text counts as markup when the second argument is the Bool true; a number such as 1 does
    // not do.
    done = UiValue::OfNode(target).ApplyText(args[0].Text(), count > 1 && args[1].Code() == UiBool && args[1].data.b);
  } else if (method == "getChildByName") {
    UiNode* child = count > 0 && args[0].Code() == UiString ? node->FindChild(args[0].Text()) : nullptr;
    // A name without a child gives Null and still succeeds, so the caller must look at the result
    // and not at the return value.
    result = child != nullptr ? UiValue::OfNode(child) : UiValue::Null();
  } else {
    done = false;
  }
  if (done && out != nullptr) UiValue::Assign(out, &result);
  return done;
}

// Runs the callable of a function node with self as its object. The function gets a result value
// in every case: out when the caller gave one, else a scratch value that is thrown away. The movie
// passed in is the one the function belongs to.
bool CallFunction(UiNode* function, const UiValue* self, UiValue* out, const UiValue* args, uint32_t count) {
  if (function == nullptr || !function->function) return false;
  UiValue scratch;
  UiValue* target = out != nullptr ? out : &scratch;
  target->Release();
  UiRef<UiNode> keep = UiRef<UiNode>::Retain(function);  // a call may drop the member that holds it
  return function->function(function->movie, self, target, args, count);
}

}  // namespace

// Looks in the members, then among the direct children by name, then at the built-in childCount,
// so a member hides a child of the same name. out is emptied first and stays Undefined when
// nothing is found.
bool UiValue::GetMember(const char* name, UiValue* out) const {
  UiNode* node = Node();
  if (out != nullptr) out->Release();
  if (node == nullptr || name == nullptr) return false;
  if (UiValue* member = node->FindMember(name)) {
    if (out != nullptr) Assign(out, member);
    return true;
  }
  if (UiNode* child = node->FindChild(name)) {
    if (out != nullptr) *out = OfNode(child);
    return true;
  }
  // Tried last, so a member or child with this name wins. The number is computed on each read.
  if (node->kind == UiDisplayObject && std::string_view(name) == "childCount") {
    if (out != nullptr) *out = Int(static_cast<int32_t>(node->children.size()));
    return true;
  }
  return false;
}

// Adds the member or replaces its value. Children are not looked at: setting the name of a child
// creates a member that hides it from GetMember. The log, when there is one, gets the name and not
// the value.
bool UiValue::SetMember(const char* name, const UiValue& value) const {
  UiNode* node = Node();
  if (node == nullptr || name == nullptr) return false;
  if (node->memberWriteLog != nullptr) node->memberWriteLog->emplace_back(name);
  node->SetMemberValue(name, value);
  return true;
}

// Tries a member, then an installed method, then the built-ins, so a movie can put its own
// function in front of a built-in such as "stop". A member that is no function ends the search:
// the call fails and does not fall through to a method of the same name.
bool UiValue::Invoke(const char* method, UiValue* out, const UiValue* args, uint32_t count) const {
  UiNode* node = Node();
  if (out != nullptr) out->Release();
  if (node == nullptr || method == nullptr) return false;
  const std::string_view name(method);
  if (UiValue* member = node->FindMember(name)) {
    // Null when the member holds no node; CallFunction then returns false.
    UiRef<UiNode> function = UiRef<UiNode>::Retain(member->Node());
    return CallFunction(function.Get(), this, out, args, count);
  }
  for (auto& entry : node->methods) {
    if (entry.first.View() == name) {
      UiFunction call = entry.second;  // the method may replace itself
      // A method may write its result without testing the pointer, even when the caller wants
      // none.
      UiValue scratch;
      UiValue* target = out != nullptr ? out : &scratch;
      return call(node->movie, this, target, args, count);
    }
  }
  return InvokeBuiltIn(node, name, out, args, count);
}

// Here the value is the function, and self is the object it acts on; Invoke looks a function up by
// name on the object instead.
bool UiValue::InvokeSelf(const UiValue* self, UiValue* out, const UiValue* args, uint32_t count) const {
  if (out != nullptr) out->Release();
  return CallFunction(Node(), self, out, args, count);
}

bool UiValue::GetParent(UiValue* out) const {
  UiNode* node = Node();
  if (out != nullptr) out->Release();
  if (node == nullptr || node->parent == nullptr) return false;
  if (out != nullptr) *out = OfNode(node->parent);
  return true;
}

// Calls visit for each direct child in list order, the lowest first, and does not go deeper. False
// when the value has no node or visit is empty.
bool UiValue::VisitChildren(const Callable<void(const char* name, const UiValue& child)>& visit) const {
  UiNode* node = Node();
  if (node == nullptr || !visit) return false;
  ++node->childVisits;
  // By index, each child held for its visit: a visit may change the list.
  for (size_t i = 0; i < node->children.size(); ++i) {
    const UiRef<UiNode> child = node->children[i];
    const UiValue value = OfNode(child.Get());
    visit(child->name.CStr(), value);
  }
  return true;
}

// Calls the functions registered for the event, in the order they were added, and returns how many
// of them succeeded. A listener removed by an earlier one is still called this time, and one added
// meanwhile waits for the next event. Each call empties result first, so it ends with what the
// last function left.
int32_t UiValue::DispatchEvent(const char* eventName, const UiValue* args, uint32_t count, UiValue* result) const {
  UiNode* node = Node();
  if (node == nullptr || eventName == nullptr) return 0;
  const std::string_view name(eventName);
  // Collected first: a listener may add or remove listeners.
  std::vector<UiValue> functions;
  for (const auto& entry : node->eventListeners) {
    if (entry.first.View() == name) functions.push_back(entry.second);
  }
  int32_t called = 0;
  for (const UiValue& function : functions) {
    if (function.InvokeSelf(this, result, args, count)) ++called;
  }
  return called;
}

// 0 for anything that is no array, so a loop over the size needs no type test of its own.
int32_t UiValue::GetArraySize() const {
  UiNode* node = Node();
  return node != nullptr && node->kind == UiArray ? static_cast<int32_t>(node->elements.size()) : 0;
}

// out is emptied before the index is checked, so a bad index leaves an Undefined value and not an
// old one.
bool UiValue::GetArrayElement(int32_t index, UiValue* out) const {
  UiNode* node = Node();
  if (out != nullptr) out->Release();
  if (node == nullptr || node->kind != UiArray || index < 0 || static_cast<size_t>(index) >= node->elements.size()) {
    return false;
  }
  if (out != nullptr) Assign(out, &node->elements[static_cast<size_t>(index)]);
  return true;
}

// Shrinking drops the last elements and growing adds empty values at the end. A count below 0 or
// over the limit is refused and the array keeps its size.
bool UiValue::SetArraySize(int32_t count) const {
  UiNode* node = Node();
  if (node == nullptr || node->kind != UiArray || count < 0 || count > UiMovieLimits::MaxMembers * 16) return false;
  node->elements.resize(static_cast<size_t>(count));
  return true;
}

// Writing past the end grows the array: index 5 in an array of 2 gives 6 elements, with 2 to 4
// empty. The index stays below the limit, so the size cannot pass what SetArraySize allows.
bool UiValue::SetElement(int32_t index, const UiValue& value) const {
  UiNode* node = Node();
  if (node == nullptr || node->kind != UiArray || index < 0 || index >= UiMovieLimits::MaxMembers * 16) return false;
  if (static_cast<size_t>(index) >= node->elements.size()) node->elements.resize(static_cast<size_t>(index) + 1);
  node->elements[static_cast<size_t>(index)] = value;
  return true;
}

// Stores the text as given, without translation. One over the byte limit is refused, and the old
// text stays.
bool UiValue::SetText(std::string_view text) const {
  UiNode* node = Node();
  if (node == nullptr || text.size() > UiMovieLimits::MaxTextBytes) return false;
  node->text = text;
  return true;
}

// Translates the text through the movie, when the node has one, and then stores it. The length
// limit applies to the translated text; if that is too long, the old text, the markup flag and the
// log stay as they were.
bool UiValue::ApplyText(std::string_view text, bool asMarkup) const {
  UiNode* node = Node();
  if (node == nullptr) return false;
  const EngineString shown = node->movie != nullptr ? node->movie->TranslateText(text, asMarkup) : EngineString(text);
  if (!SetText(shown.View())) return false;
  node->textIsMarkup = asMarkup;
  if (node->textLog != nullptr) {
    // A log entry is the markup flag, a colon and the text as shown: "1:" before markup, "0:"
    // before plain text.
    EngineString entry(asMarkup ? "1:" : "0:");
    entry.Append(shown.View());
    node->textLog->push_back(entry);
  }
  return true;
}

// Reads what ApplyText stored, so the text comes back translated. Either pointer may be null when
// that part is not wanted.
bool UiValue::ReadText(EngineString* text, bool* asMarkup) const {
  UiNode* node = Node();
  if (!IsDisplayObject() || node == nullptr) return false;
  if (text != nullptr) *text = EngineString(node->text);
  if (asMarkup != nullptr) *asMarkup = node->textIsMarkup;
  return true;
}

// Wraps the label in a string value, so it takes the label path even when it consists of digits.
// The node stops on the frame.
bool UiValue::GotoFrameLabel(const char* label) const {
  UiNode* node = Node();
  if (node == nullptr || label == nullptr) return false;
  const UiValue argument = String(label);
  return GotoFromArgument(node, &argument, 1, false);
}

bool UiValue::GotoFrameNumber(int32_t frame) const {
  UiNode* node = Node();
  if (node == nullptr) return false;
  GotoFrame(node, frame, false);
  return true;
}

bool UiValue::ApplyFrameNumber(int32_t frame, bool play) const {
  UiNode* node = Node();
  if (node == nullptr) return false;
  GotoFrame(node, frame, play);
  return true;
}

// A bare pointer for the host: it is neither owned nor counted, and it must be valid for as long
// as somebody reads it back.
bool UiValue::SetUserData(void* userData) const {
  UiNode* node = Node();
  if (node == nullptr) return false;
  node->userData = userData;
  return true;
}

void* UiValue::GetUserData() const {
  UiNode* node = Node();
  return node != nullptr ? node->userData : nullptr;
}

bool UiValue::GetDisplayInfo(UiDisplayInfo* out) const {
  UiNode* node = Node();
  if (node == nullptr || node->kind != UiDisplayObject || out == nullptr) return false;
  *out = node->display;
  // Marks every field as present, so the caller can change one and pass the struct back to
  // SetDisplayProperties.
  out->mask = UiDisplayAll;
  return true;
}

// Copies just the fields whose bit is set in the mask and leaves the others as they are, so a
// caller can move an object without knowing its scale. A mask of 0 changes no field but still
// counts as a push.
bool UiValue::SetDisplayProperties(const UiDisplayInfo& info) const {
  UiNode* node = Node();
  if (node == nullptr || node->kind != UiDisplayObject) return false;
  UiDisplayInfo& d = node->display;
  const uint16_t m = info.mask;
  if (m & UiDisplayX) d.x = info.x;
  if (m & UiDisplayY) d.y = info.y;
  if (m & UiDisplayZ) d.z = info.z;
  if (m & UiDisplayRotation) d.rotation = info.rotation;
  if (m & UiDisplayXRotation) d.xRotation = info.xRotation;
  if (m & UiDisplayYRotation) d.yRotation = info.yRotation;
  if (m & UiDisplayXScale) d.xScale = info.xScale;
  if (m & UiDisplayYScale) d.yScale = info.yScale;
  if (m & UiDisplayZScale) d.zScale = info.zScale;
  if (m & UiDisplayAlpha) d.alpha = info.alpha;
  if (m & UiDisplayVisible) d.visible = info.visible;
  if (m & UiDisplayView3D) std::copy(std::begin(info.view3D), std::end(info.view3D), d.view3D);
  if (m & UiDisplayProjection3D) {
    std::copy(std::begin(info.projection3D), std::end(info.projection3D), d.projection3D);
  }
  ++node->displayPushes;
  node->lastDisplayMask = m;
  return true;
}

bool UiValue::SetColorTransform(const UiColorTransform& transform) const {
  UiNode* node = Node();
  if (node == nullptr || node->kind != UiDisplayObject) return false;
  node->color = transform;
  ++node->colorPushes;
  return true;
}

// Takes the node out of its parent's list. A node without a parent returns false, and no notice is
// sent. The caller's value keeps the node alive afterwards, so it can be added elsewhere.
bool UiValue::RemoveFromParent() const {
  UiNode* node = Node();
  if (node == nullptr || node->parent == nullptr) return false;
  if (g_displayObjectRemoved != nullptr) g_displayObjectRemoved(node);
  std::vector<UiRef<UiNode>>& siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->Get() == node) {
      // Without this count, erasing the entry could destroy the node before its parent pointer is
      // cleared.
      UiRef<UiNode> keep = *it;
      siblings.erase(it);
      node->parent = nullptr;
      return true;
    }
  }
  return false;
}

// The node holds a count on the record, so the record lives until it is replaced or the node is
// emptied or destroyed.
bool UiValue::SetNativeBinding(UiObject* record) const {
  UiNode* node = Node();
  if (node == nullptr) return false;
  node->nativeBinding = UiRef<UiObject>::Retain(record);
  return true;
}

// Borrowed from the node: valid until the binding is replaced or the node lets it go.
UiObject* UiValue::GetNativeBinding() const {
  UiNode* node = Node();
  return node != nullptr ? node->nativeBinding.Get() : nullptr;
}

// ---------------------------------------------------------------------------
// Nodes

UiValue* UiNode::FindMember(std::string_view memberName) {
  // The result points into the member list. Adding a member may move the list, so copy the value
  // before calling SetMemberValue with a new name.
  for (auto& entry : members) {
    if (entry.first.View() == memberName) return &entry.second;
  }
  return nullptr;
}

// Searches the direct children; when two share a name, the earlier one is found.
UiNode* UiNode::FindChild(std::string_view childName) const {
  for (const UiRef<UiNode>& child : children) {
    if (child->name.View() == childName) return child.Get();
  }
  return nullptr;
}

// Replaces the value of a known name in its place and appends a new one, so a name set through
// here stands in the list once and the members keep their order.
void UiNode::SetMemberValue(std::string_view memberName, const UiValue& value) {
  if (UiValue* member = FindMember(memberName)) {
    *member = value;
    return;
  }
  members.emplace_back(EngineString(memberName), value);
}

// A second method of the same name replaces the first. Invoke calls a copy of the callable, so a
// method may do this to itself while it runs.
void UiNode::SetMethod(std::string_view methodName, UiFunction method) {
  for (auto& entry : methods) {
    if (entry.first.View() == methodName) {
      entry.second = std::move(method);
      return;
    }
  }
  methods.emplace_back(EngineString(methodName), std::move(method));
}

// Appends the child on top of its siblings and points it at this parent and movie. It does not
// take the child out of an earlier parent: a caller that moves a node must call RemoveFromParent
// first, as the addChild method does. The movie is set on the child alone, not on its descendants.
UiNode* UiNode::AddChild(UiRef<UiNode> child) {
  if (!child) return nullptr;
  child->parent = this;
  child->movie = movie;
  children.push_back(child);
  return child.Get();
}

// ---------------------------------------------------------------------------
// Fonts

int32_t UiFont::GlyphIndex(uint32_t character) const {
  // The glyph's number is its place in the font's glyph text, counted from 0; -1 when the font
  // does not have the character.
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == character) return static_cast<int32_t>(i);
  }
  return -1;
}

// Holds a count on the definition, so its fonts stay valid for as long as the library does. The
// order of the calls is the order of the search in Find.
void UiFontLibrary::AddFontsFrom(UiMovieDef* definition, uint32_t) {
  if (definition != nullptr) sources_.push_back(UiRef<UiMovieDef>::Retain(definition));
}

// The library's definitions come before the movie's own, so a shared font replaces one of the same
// name inside the movie. The result points into a definition and lives as long as that does.
const UiFont* UiFontLibrary::Find(std::string_view fontName, const UiMovie* movie) const {
  for (const UiRef<UiMovieDef>& source : sources_) {
    if (const UiFont* font = source->FindFont(fontName)) return font;
  }
  if (movie != nullptr && movie->Definition() != nullptr) return movie->Definition()->FindFont(fontName);
  return nullptr;
}

// A name mapped before gets the new target, flags and scale, so Find has one entry for it.
void UiFontMap::Add(std::string_view from, std::string_view to, uint32_t flags, float scale) {
  for (Entry& entry : entries_) {
    if (entry.from.View() == from) {
      entry.to = to;
      entry.flags = flags;
      entry.scale = scale;
      return;
    }
  }
  entries_.push_back(Entry{EngineString(from), EngineString(to), flags, scale});
}

// Points into the list, so the next Add of a new name may make it invalid.
const UiFontMap::Entry* UiFontMap::Find(std::string_view from) const {
  for (const Entry& entry : entries_) {
    if (entry.from.View() == from) return &entry;
  }
  return nullptr;
}

bool UiFileOpenerState::OpenFile(std::string_view path, std::vector<uint8_t>* bytes) {
  const int64_t size = GetFileSize(path);
  // The size is asked before reading, so an oversized file is not loaded into memory first. The
  // bytes are measured again after the read, because a file can grow in between.
  if (size < 0 || static_cast<uint64_t>(size) > UiMovieLimits::MaxFileBytes) return false;
  return ReadWholeFile(path, bytes) && bytes->size() <= UiMovieLimits::MaxFileBytes;
}

// Adding a path again replaces its bytes.
void UiMemoryFileOpener::AddFile(std::string_view path, std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  for (auto& entry : files_) {
    if (entry.first.View() == path) {
      entry.second = std::move(bytes);
      return;
    }
  }
  files_.emplace_back(EngineString(path), std::move(bytes));
}

bool UiMemoryFileOpener::OpenFile(std::string_view path, std::vector<uint8_t>* bytes) {
  for (const auto& entry : files_) {
    if (entry.first.View() == path) {
      *bytes = entry.second;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Movie files

struct UiMovieDef::Impl {
  MemberDocument root;     // checked display tree of the root
  MemberDocument symbols;  // checked object of symbol trees
};

namespace {

using Doc = MemberDocument;

// Returns false so that a check can write the message and give up in a single statement. error may
// be null when the caller does not want the text.
bool Fail(EngineString* error, const char* text) {
  if (error != nullptr) *error = text;
  return false;
}

// The limit counts bytes and not characters, and an empty string passes.
bool IsName(const Doc* value) {
  return Doc::GetType(value) == MemberType::String && Doc::GetStringView(value).size() <= UiMovieLimits::MaxNameBytes;
}

bool FiniteNumber(const Doc* value) {
  return Doc::GetType(value) == MemberType::Number && std::isfinite(Doc::GetDouble(value));
}

// Member values: any document value within the depth, the node budget and
// the text limits.
bool CheckMemberValue(const Doc* value, int32_t depth, int32_t& nodes, EngineString* error) {
  // The depth is tested before anything else, so the recursion ends even for a document nested far
  // deeper than a movie may be.
  if (depth > UiMovieLimits::MaxDepth) return Fail(error, "members nest too deep");
  switch (Doc::GetType(value)) {
    case MemberType::String:
      if (Doc::GetStringView(value).size() > UiMovieLimits::MaxTextBytes) return Fail(error, "text too long");
      return true;
    case MemberType::Number:
      return FiniteNumber(value) || Fail(error, "number not finite");
    case MemberType::Object:
    case MemberType::Array: {
      const size_t count = Doc::GetSize(value);
      if (count > static_cast<size_t>(UiMovieLimits::MaxMembers)) return Fail(error, "too many members");
      // Objects and arrays count against the same budget as display objects, because each becomes
      // a node; strings, numbers and the rest do not.
      if (++nodes > UiMovieLimits::MaxNodes) return Fail(error, "too many objects");
      for (size_t i = 0; i < count; ++i) {
        const bool object = Doc::GetType(value) == MemberType::Object;
        if (object && Doc::GetMemberName(value, i).size() > UiMovieLimits::MaxNameBytes) {
          return Fail(error, "member name too long");
        }
        const Doc* item = object ? Doc::GetMemberValue(value, i) : Doc::GetElement(value, i);
        if (!CheckMemberValue(item, depth + 1, nodes, error)) return false;
      }
      return true;
    }
    // A Bool or a null has no size to limit.
    default:
      return true;
  }
}

// Labels are optional. Each must name a frame from 1 to the frame count: with 10 frames, 0 and 11
// are refused.
bool CheckLabels(const Doc* labels, int32_t frames, EngineString* error) {
  if (labels == nullptr || Doc::GetType(labels) == MemberType::Null) return true;
  if (Doc::GetType(labels) != MemberType::Object) return Fail(error, "labels are not an object");
  const size_t count = Doc::GetSize(labels);
  if (count > static_cast<size_t>(UiMovieLimits::MaxLabels)) return Fail(error, "too many labels");
  for (size_t i = 0; i < count; ++i) {
    int32_t frame = 0;
    if (Doc::GetMemberName(labels, i).size() > UiMovieLimits::MaxNameBytes ||
        !Doc::ReadInt(Doc::GetMemberValue(labels, i), frame) || frame < 1 || frame > frames) {
      return Fail(error, "bad frame label");
    }
  }
  return true;
}

// 1 when the object names no frames, -1 when the value is no integer or out of range. Callers that
// check treat a negative result as an error; Fill runs on checked documents.
int32_t ReadFrames(const Doc* object) {
  const Doc* frames = Doc::GetMember(object, "frames");
  if (frames == nullptr || Doc::GetType(frames) == MemberType::Null) return 1;
  int32_t count = 0;
  if (!Doc::ReadInt(frames, count) || count < 1 || count > UiMovieLimits::MaxFrames) return -1;
  return count;
}

// Checks one display object and, through its children, the tree below it, so that TreeBuilder can
// read the document without testing types again. nodes runs on through the whole file, which
// bounds the sum over the root and the symbols and not each tree by itself.
bool CheckObject(const Doc* object, int32_t depth, int32_t& nodes, EngineString* error) {
  if (depth > UiMovieLimits::MaxDepth) return Fail(error, "display tree too deep");
  if (Doc::GetType(object) != MemberType::Object) return Fail(error, "display object is not an object");
  if (++nodes > UiMovieLimits::MaxNodes) return Fail(error, "too many objects");
  for (const char* key : {"name", "symbol"}) {
    const Doc* text = Doc::GetMember(object, key);
    if (text != nullptr && !IsName(text)) return Fail(error, "bad name");
  }
  if (const Doc* text = Doc::GetMember(object, "text")) {
    if (Doc::GetType(text) != MemberType::String || Doc::GetStringView(text).size() > UiMovieLimits::MaxTextBytes) {
      return Fail(error, "bad text");
    }
  }
  const int32_t frames = ReadFrames(object);
  if (frames < 0) return Fail(error, "bad frame count");
  if (!CheckLabels(Doc::GetMember(object, "labels"), frames, error)) return false;
  if (const Doc* display = Doc::GetMember(object, "display")) {
    if (Doc::GetType(display) != MemberType::Object) return Fail(error, "display is not an object");
    for (const char* key : {"x", "y", "rotation", "xscale", "yscale", "alpha", "z"}) {
      const Doc* field = Doc::GetMember(display, key);
      if (field != nullptr && !FiniteNumber(field)) return Fail(error, "bad display value");
    }
  }
  if (const Doc* members = Doc::GetMember(object, "members")) {
    if (Doc::GetType(members) != MemberType::Object) return Fail(error, "members are not an object");
    // The members object is itself a container and takes one from the node budget.
    if (!CheckMemberValue(members, depth + 1, nodes, error)) return false;
  }
  if (const Doc* children = Doc::GetMember(object, "children")) {
    if (Doc::GetType(children) != MemberType::Array) return Fail(error, "children are not an array");
    const size_t count = Doc::GetSize(children);
    if (count > static_cast<size_t>(UiMovieLimits::MaxNodes)) return Fail(error, "too many children");
    for (size_t i = 0; i < count; ++i) {
      if (!CheckObject(Doc::GetElement(children, i), depth + 1, nodes, error)) return false;
    }
  }
  return true;
}

// Turns UTF-8 into code points: the first byte gives the number of bytes that follow and the top
// bits, and each further byte adds six bits. For E2 82 AC, 0xE2 leaves 2, the next byte makes it
// 0x82 and the last 0x20AC. The inner loop also stops at the end of the text, so a sequence cut
// short does not read past it.
void DecodeUtf8(std::string_view text, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t point = c;
    size_t extra = 0;
    if (c >= 0xf0) {
      point = c & 0x07u;
      extra = 3;
    } else if (c >= 0xe0) {
      point = c & 0x0fu;
      extra = 2;
    } else if (c >= 0xc0) {
      point = c & 0x1fu;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
      point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3fu);
    }
    out.push_back(point);
  }
}

// Expects labels that CheckLabels has passed and appends them to what out already holds.
void ReadLabels(const Doc* labels, std::vector<std::pair<EngineString, int32_t>>& out) {
  for (size_t i = 0; i < Doc::GetSize(labels); ++i) {
    out.emplace_back(EngineString(Doc::GetMemberName(labels, i)), Doc::GetInt(Doc::GetMemberValue(labels, i)));
  }
}

// Builds from checked documents; `budget` bounds what symbols may add.
struct TreeBuilder {
  const UiMovieDef::Impl& impl;
  // May be null, in which case texts are taken as they stand, without translation.
  UiMovie* movie;
  // The check at load time counts a symbol once, but building may place it many times: ten symbols
  // that each place the next one twice make over a thousand objects out of a short file. A symbol
  // may even contain itself. This budget and the depth limit end both.
  int32_t budget = UiMovieLimits::MaxNodes;

  UiValue MemberValue(const Doc* value, int32_t depth) {
    switch (Doc::GetType(value)) {
      case MemberType::Bool:
        return UiValue::Bool(Doc::GetBool(value));
      case MemberType::Number: {
        int64_t integer = 0;
        // A whole number in the 32-bit range becomes an Int; a larger one, such as 3000000000,
        // becomes a Number.
        if (Doc::GetInt64(value, integer) && integer >= INT32_MIN && integer <= INT32_MAX) {
          return UiValue::Int(static_cast<int32_t>(integer));
        }
        return UiValue::Number(Doc::GetDouble(value));
      }
      case MemberType::String:
        return UiValue::String(Doc::GetStringView(value));
      case MemberType::Object:
      case MemberType::Array: {
        const bool object = Doc::GetType(value) == MemberType::Object;
        // A container beyond the budget or the depth becomes Null, and the values around it are
        // still built.
        if (--budget < 0 || depth > UiMovieLimits::MaxDepth) return UiValue::Null();
        UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(object ? UiObjectValue : UiArray));
        node->movie = movie;
        for (size_t i = 0; i < Doc::GetSize(value); ++i) {
          if (object) {
            node->members.emplace_back(EngineString(Doc::GetMemberName(value, i)),
                                       MemberValue(Doc::GetMemberValue(value, i), depth + 1));
          } else {
            node->elements.push_back(MemberValue(Doc::GetElement(value, i), depth + 1));
          }
        }
        // The value takes its own count before the local reference lets go, so it ends up as the
        // holder.
        return UiValue::OfNode(node.Get());
      }
      default:
        return UiValue::Null();
    }
  }

  // Writes the fields that the document has over those of the node. Build calls it twice for an
  // object placed from a symbol, first with the symbol's tree and then with the object's own, so a
  // field missing from the second must leave the first one's value. Members of the same name are
  // replaced, while children are added after the symbol's.
  void Fill(UiNode* node, const Doc* object, int32_t depth) {
    if (const Doc* name = Doc::GetMember(object, "name")) node->name = Doc::GetStringView(name);
    if (const Doc* text = Doc::GetMember(object, "text")) {
      const std::string_view raw = Doc::GetStringView(text);
      node->text = movie != nullptr ? movie->TranslateText(raw, false) : EngineString(raw);
    }
    const int32_t frames = ReadFrames(object);
    // ReadFrames answers 1 for a missing entry too; without the first test, placing a symbol of 10
    // frames would set it back to 1.
    if (Doc::GetMember(object, "frames") != nullptr && frames > 0) node->frameCount = frames;
    ReadLabels(Doc::GetMember(object, "labels"), node->labels);
    if (const Doc* display = Doc::GetMember(object, "display")) {
      UiDisplayInfo& d = node->display;
      Doc::ReadBool(display, "visible", d.visible);
      // Each number goes through this variable and is copied if the read succeeds, so a missing
      // one leaves the field as it was.
      float value = 0;
      if (Doc::ReadFloat(display, "x", value)) d.x = value;
      if (Doc::ReadFloat(display, "y", value)) d.y = value;
      if (Doc::ReadFloat(display, "rotation", value)) d.rotation = value;
      if (Doc::ReadFloat(display, "xscale", value)) d.xScale = value;
      if (Doc::ReadFloat(display, "yscale", value)) d.yScale = value;
      if (Doc::ReadFloat(display, "alpha", value)) d.alpha = value;
      if (Doc::ReadFloat(display, "z", value)) d.z = value;
    }
    const Doc* members = Doc::GetMember(object, "members");
    for (size_t i = 0; i < Doc::GetSize(members); ++i) {
      node->SetMemberValue(Doc::GetMemberName(members, i), MemberValue(Doc::GetMemberValue(members, i), depth + 1));
    }
    const Doc* children = Doc::GetMember(object, "children");
    for (size_t i = 0; i < Doc::GetSize(children); ++i) {
      UiRef<UiNode> child = Build(Doc::GetElement(children, i), depth + 1);
      // Null when the budget or the depth is used up; that child is left out and the others are
      // still tried.
      if (child) node->AddChild(std::move(child));
    }
  }

  // A display object: its symbol's tree first, then its own fields over it.
  UiRef<UiNode> Build(const Doc* object, int32_t depth) {
    // Taken before the node is made, so a symbol that contains itself stops here and not at the
    // end of the stack.
    if (--budget < 0 || depth > UiMovieLimits::MaxDepth) return nullptr;
    UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiDisplayObject));
    node->movie = movie;
    if (const Doc* symbol = Doc::GetMember(object, "symbol")) {
      node->symbol = Doc::GetStringView(symbol);
      // A symbol that the file does not have is passed over, and the object keeps just its own
      // fields.
      if (const Doc* tree = Doc::GetMember(&impl.symbols, node->symbol.View())) Fill(node.Get(), tree, depth);
    }
    Fill(node.Get(), object, depth);
    return node;
  }
};

// Clears the movie pointer of the node and of the children below it, so a handle that outlives the
// movie does not lead to a destroyed one. The methods that need the movie test it for null.
void DetachTree(UiNode* node, int32_t depth) {
  if (node == nullptr || depth > UiMovieLimits::MaxDepth + 2) return;
  node->movie = nullptr;
  for (UiRef<UiNode>& child : node->children) DetachTree(child.Get(), depth + 1);
}

// Members may refer back up the tree: a dying movie empties its nodes so
// that no cycle keeps them.
void EmptyTree(UiNode* node, int32_t depth) {
  if (node == nullptr || depth > UiMovieLimits::MaxDepth + 2) return;
  // The lists are moved out before the walk goes deeper: if a cycle leads back to this node, it is
  // already empty and the walk ends there. The moved lists also keep the inner nodes alive while
  // they are being emptied.
  std::vector<UiRef<UiNode>> children = std::move(node->children);
  node->children.clear();
  for (UiRef<UiNode>& child : children) {
    child->parent = nullptr;
    EmptyTree(child.Get(), depth + 1);
  }
  auto members = std::move(node->members);
  node->members.clear();
  auto elements = std::move(node->elements);
  node->elements.clear();
  node->methods.clear();
  node->function = nullptr;
  node->movie = nullptr;
  node->nativeBinding.Reset();
  for (auto& entry : members) {
    // Objects and arrays held as members are emptied too. Display objects are not entered from
    // here, because a member may point back up the tree; those in the tree are reached through
    // their parent's children.
    if (UiNode* inner = entry.second.Node(); inner != nullptr && inner->kind != UiDisplayObject) {
      EmptyTree(inner, depth + 1);
    }
  }
}

}  // namespace

// Reads the text as a document, checks it part by part and returns a definition, or null with the
// reason in error. Nodes are not built here: the checked root and symbols are kept as documents,
// and TreeBuilder makes nodes from them for each instance. The path and the loader are filled in
// by CreateMovie.
UiRef<UiMovieDef> UiMovieDef::Parse(std::string_view text, EngineString* error) {
  if (text.size() > UiMovieLimits::MaxFileBytes) {
    Fail(error, "file too large");
    return nullptr;
  }
  Doc doc;
  EngineString parseError;
  if (!Doc::ParseText(doc, text, parseError)) {
    if (error != nullptr) *error = parseError;
    return nullptr;
  }
  if (Doc::GetType(&doc) != MemberType::Object) {
    Fail(error, "movie is not an object");
    return nullptr;
  }
  const Doc* stage = Doc::GetMember(&doc, "stage");
  // 30 frames per second when the stage does not give a rate.
  float width = 0, height = 0, fps = 30;
  // Written as not greater than 0, so that a NaN is refused as well.
  if (!Doc::ReadFloat(stage, "width", width) || !Doc::ReadFloat(stage, "height", height) || !(width > 0) ||
      !(height > 0) || width > UiMovieLimits::MaxStageSize || height > UiMovieLimits::MaxStageSize) {
    Fail(error, "bad stage size");
    return nullptr;
  }
  if (Doc::GetMember(stage, "fps") != nullptr &&
      (!Doc::ReadFloat(stage, "fps", fps) || !(fps > 0) || fps > UiMovieLimits::MaxFrameRate)) {
    Fail(error, "bad frame rate");
    return nullptr;
  }
  const int32_t frames = ReadFrames(&doc);
  if (frames < 0) {
    Fail(error, "bad frame count");
    return nullptr;
  }
  if (!CheckLabels(Doc::GetMember(&doc, "labels"), frames, error)) return nullptr;
  // One count for the root and the symbols together.
  int32_t nodes = 0;
  const Doc* root = Doc::GetMember(&doc, "root");
  // A movie without a root is accepted; its instances then begin with an empty root object.
  if (root != nullptr && !CheckObject(root, 0, nodes, error)) return nullptr;
  const Doc* symbols = Doc::GetMember(&doc, "symbols");
  if (symbols != nullptr) {
    if (Doc::GetType(symbols) != MemberType::Object || Doc::GetSize(symbols) > UiMovieLimits::MaxSymbols) {
      Fail(error, "bad symbol library");
      return nullptr;
    }
    for (size_t i = 0; i < Doc::GetSize(symbols); ++i) {
      if (Doc::GetMemberName(symbols, i).size() > UiMovieLimits::MaxNameBytes ||
          !CheckObject(Doc::GetMemberValue(symbols, i), 0, nodes, error)) {
        return nullptr;
      }
    }
  }
  // From here on an error returns null and the reference frees the half-filled definition.
  UiRef<UiMovieDef> def = UiRef<UiMovieDef>::Adopt(new UiMovieDef());
  def->width_ = width;
  def->height_ = height;
  def->fps_ = fps;
  def->frames_ = frames;
  ReadLabels(Doc::GetMember(&doc, "labels"), def->labels_);
  const Doc* exports = Doc::GetMember(&doc, "exports");
  if (exports != nullptr) {
    const size_t count = Doc::GetSize(exports);
    if (Doc::GetType(exports) != MemberType::Array || count > static_cast<size_t>(UiMovieLimits::MaxExports)) {
      Fail(error, "bad exports");
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      const Doc* entry = Doc::GetElement(exports, i);
      int64_t type = 0;
      // An export type has to fit in 16 bits: 0 to 65535.
      if (!IsName(Doc::GetMember(entry, "name")) || !Doc::GetInt64(Doc::GetMember(entry, "type"), type) || type < 0 ||
          type > 0xffff) {
        Fail(error, "bad export");
        return nullptr;
      }
      def->exports_.emplace_back(Doc::GetString(Doc::GetMember(entry, "name")), static_cast<uint32_t>(type));
    }
  }
  const Doc* fonts = Doc::GetMember(&doc, "fonts");
  if (fonts != nullptr) {
    const size_t count = Doc::GetSize(fonts);
    if (Doc::GetType(fonts) != MemberType::Array || count > static_cast<size_t>(UiMovieLimits::MaxFonts)) {
      Fail(error, "bad fonts");
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      const Doc* entry = Doc::GetElement(fonts, i);
      const Doc* glyphs = Doc::GetMember(entry, "glyphs");
      // A character takes at most four bytes in UTF-8, so this bounds the text before it is
      // decoded. A text of short characters can still hold too many, which the count after
      // decoding catches.
      if (!IsName(Doc::GetMember(entry, "name")) ||
          (glyphs != nullptr && (Doc::GetType(glyphs) != MemberType::String ||
                                 Doc::GetStringView(glyphs).size() > 4u * UiMovieLimits::MaxGlyphs))) {
        Fail(error, "bad font");
        return nullptr;
      }
      UiFont font;
      font.name = Doc::GetStringView(Doc::GetMember(entry, "name"));
      DecodeUtf8(Doc::GetStringView(glyphs), font.glyphs);
      if (font.glyphs.size() > static_cast<size_t>(UiMovieLimits::MaxGlyphs)) {
        Fail(error, "too many glyphs");
        return nullptr;
      }
      def->fonts_.push_back(std::move(font));
    }
  }
  // The two parts are copied because the parsed document ends with this function.
  def->impl_ = new Impl();
  if (root != nullptr) def->impl_->root = *root;
  if (symbols != nullptr) def->impl_->symbols = *symbols;
  return def;
}

// The loader keeps plain pointers to its definitions, so one that goes must take itself off that
// list. If the loader went first, it has set loader_ to null.
UiMovieDef::~UiMovieDef() {
  if (loader_ != nullptr) {
    auto& list = loader_->definitions_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  delete impl_;
}

// There is nothing left to wait for, as CreateMovie has parsed the file already. The call marks
// the definition as loaded, which one made with NoWait needs before FindLoaded or a child load can
// find it.
void UiMovieDef::WaitForLoad(int32_t) {
  ++waits_;
  loaded_ = true;
}

const UiFont* UiMovieDef::FindFont(std::string_view fontName) const {
  for (const UiFont& font : fonts_) {
    if (font.name.View() == fontName) return &font;
  }
  return nullptr;
}

// Null for a negative load argument. The movie holds a count on its definition, so the definition
// outlives its instances.
UiRef<UiMovie> UiMovieDef::CreateInstance(const UiInstanceRecord& record) {
  if (record.loadArgument < 0) return nullptr;
  ++instancesCreated_;
  return UiRef<UiMovie>::Adopt(new UiMovie(UiRef<UiMovieDef>::Retain(this)));
}

// Builds a fresh copy of a symbol's tree with its own node budget; null when this file has no such
// symbol. The result has no parent yet, and AttachSymbol gives it a name and a place.
UiRef<UiNode> UiMovieDef::Instantiate(std::string_view symbolName, UiMovie* movie) const {
  if (impl_ == nullptr) return nullptr;
  const Doc* tree = Doc::GetMember(&impl_->symbols, symbolName);
  if (tree == nullptr) return nullptr;
  TreeBuilder builder{*impl_, movie};
  UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiDisplayObject));
  node->movie = movie;
  node->symbol = symbolName;
  builder.Fill(node.Get(), tree, 0);
  return node;
}

// The listener is not owned and must be removed before it is destroyed. A first registration that
// asks for exports hears about those already known, before this call returns. Registering again
// adds the new bits to the mask and repeats nothing.
void UiMovieDef::AddListener(UiDefinitionListener* listener, uint32_t mask) {
  if (listener == nullptr) return;
  for (auto& entry : listeners_) {
    if (entry.first == listener) {
      entry.second |= mask;
      return;
    }
  }
  listeners_.emplace_back(listener, mask);
  if ((mask & UiDefinitionListener::ExportMask) != 0) {
    for (const auto& item : exports_) listener->OnExport(item.second, item.first.CStr());
  }
}

void UiMovieDef::RemoveListener(UiDefinitionListener* listener) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [listener](const auto& entry) { return entry.first == listener; }),
                   listeners_.end());
}

void UiMovieDef::NotifyReleased() {
  // A listener may drop the last count from outside, and without this one the definition would be
  // destroyed in the middle of the loop.
  UiRef<UiMovieDef> keep = UiRef<UiMovieDef>::Retain(this);
  // A copy, so that a listener can remove itself or others without disturbing the loop. One
  // removed meanwhile is still called in this round.
  const auto listeners = listeners_;
  for (const auto& entry : listeners) entry.first->OnReleased();
}

// ---------------------------------------------------------------------------
// Movies

UiMovie::UiMovie(UiRef<UiMovieDef> definition) : definition_(std::move(definition)) {
  // Counts instances apart from references, because the definition tells its listeners when the
  // last instance has gone, even if others still hold it.
  definition_->liveInstances_.fetch_add(1, std::memory_order_acq_rel);
  root_ = UiRef<UiNode>::Adopt(new UiNode(UiDisplayObject));
  root_->movie = this;
  root_->name = "root";
  // The movie's own frames and labels come first. Fill writes over the frame count when the root
  // document gives one, and it translates texts through this movie, for which definition_ has to
  // be set already.
  root_->frameCount = definition_->frames_;
  root_->labels = definition_->labels_;
  if (definition_->impl_ != nullptr && Doc::GetType(&definition_->impl_->root) == MemberType::Object) {
    TreeBuilder builder{*definition_->impl_, this};
    builder.Fill(root_.Get(), &definition_->impl_->root, 0);
    // The document may have named the root otherwise; the name is put back.
    root_->name = "root";
  }
}

UiMovie::~UiMovie() {
  // Done first and by hand: a host may still hold values of this tree, and the nodes must not
  // point to a movie that is gone.
  EmptyTree(root_.Get(), 0);
  DetachTree(root_.Get(), 0);
  // The last instance gone: the definition's holders may let it go (a
  // cache parks it until this instance's count of it has gone too).
  if (definition_->liveInstances_.fetch_sub(1, std::memory_order_acq_rel) == 1) definition_->NotifyReleased();
}

namespace {

// Walks a dotted path from the root; the last step's value in `out`.
bool Resolve(const UiMovie& movie, std::string_view path, UiValue* out) {
  // Empty steps are skipped, so an empty path gives the root and "a..b" is the same as "a.b".
  UiValue current = movie.RootValue();
  size_t start = 0;
  int32_t steps = 0;
  // The last step moves start to one past the size, which ends the loop: for "a.b" start is 0,
  // then 2, then 4.
  while (start <= path.size()) {
    size_t end = path.find('.', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (++steps > UiMovieLimits::MaxDepth * 2 || step.size() > UiMovieLimits::MaxNameBytes) return false;
    if (!step.empty()) {
      const EngineString name(step);
      // A separate value, because GetMember empties its out value before it searches; writing into
      // current could drop the node being searched.
      UiValue next;
      if (!current.GetMember(name.CStr(), &next)) return false;
      current = next;
    }
    start = end + 1;
  }
  UiValue::Assign(out, &current);
  return true;
}

}  // namespace

// out is emptied first, so it is Undefined after a failure. False for a null out or path.
bool UiMovie::GetVariable(UiValue* out, const char* path) const {
  if (out == nullptr) return false;
  out->Release();
  return path != nullptr && Resolve(*this, path, out);
}

// Splits at the last dot: "hud.score.text" finds "hud.score" and sets its member "text". The part
// before the dot must exist, as objects along the way are not created. Without a dot the member is
// set on the root.
bool UiMovie::SetVariable(const char* path, const UiValue& value) {
  if (path == nullptr) return false;
  const std::string_view whole(path);
  const size_t dot = whole.rfind('.');
  UiValue parent = RootValue();
  if (dot != std::string_view::npos && !Resolve(*this, whole.substr(0, dot), &parent)) return false;
  const EngineString last(dot == std::string_view::npos ? whole : whole.substr(dot + 1));
  return parent.SetMember(last.CStr(), value);
}

// Finds the object as SetVariable does and calls the last part of the path on it as a method, with
// that object as self.
bool UiMovie::Invoke(UiValue* out, const char* path, const UiValue* args, uint32_t count) {
  if (out != nullptr) out->Release();
  if (path == nullptr) return false;
  const std::string_view whole(path);
  const size_t dot = whole.rfind('.');
  UiValue target = RootValue();
  if (dot != std::string_view::npos && !Resolve(*this, whole.substr(0, dot), &target)) return false;
  const EngineString method(dot == std::string_view::npos ? whole : whole.substr(dot + 1));
  return target.Invoke(method.CStr(), out, args, count);
}

bool UiMovie::InvokeWithValue(UiValue* out, const char* path, const UiValue& argument) {
  return Invoke(out, path, &argument, 1);
}

bool UiMovie::InvokeByName(const char* functionName, UiValue* out, const UiValue* args, uint32_t count) {
  return Invoke(out, functionName, args, count);
}

UiValue UiMovie::CreateString(std::string_view text) { return UiValue::String(text); }

// Asks the translator state of the loader that made this movie. The text comes back unchanged when
// the loader is gone, when it has no translator or when the translator gives no result, so a
// caller can show what it gets without a test.
EngineString UiMovie::TranslateText(std::string_view text, bool markup) const {
  UiLoader* loader = definition_ ? definition_->loader_ : nullptr;
  const UiRef<UiState> state = loader != nullptr ? loader->GetState(UiTranslatorState::StateKind) : UiRef<UiState>();
  // The state is whatever the host stored under this id, so its class is tested; null for another
  // class or for none.
  const auto* translator = dynamic_cast<const UiTranslatorState*>(state.Get());
  // An empty text has no key to look up.
  if (translator == nullptr || text.empty()) return EngineString(text);
  UiTranslateInfo info;
  const WideString wide = WideString::FromUtf8(text);
  info.key.assign(wide.View());
  if (markup) info.flags |= UiTranslateInfo::MarkupBit;
  translator->Translate(info);
  if (!info.hasResult) return EngineString(text);
  return WideString(info.result).ToUtf8();
}

UiValue UiMovie::CreateArray() {
  UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiArray));
  node->movie = this;
  return UiValue::OfNode(node.Get());
}

// Makes an empty object. The class name is just recorded as the node's symbol; no constructor
// runs, and the arguments are not used.
UiValue UiMovie::CreateObject(const char* className, const UiValue*, uint32_t) {
  UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiObjectValue));
  node->movie = this;
  if (className != nullptr) node->symbol = className;
  return UiValue::OfNode(node.Get());
}

// A function is a plain object node that carries a callable, so it can be stored as a member,
// passed as a value and registered as a listener.
UiValue UiMovie::CreateFunction(UiFunction function) {
  UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiObjectValue));
  node->movie = this;
  node->function = std::move(function);
  return UiValue::OfNode(node.Get());
}

// Makes a display object from a symbol, or an empty one when no symbol is named, and puts it on
// top of the container's children. A container that is no display object is replaced by the root.
// An unknown symbol gives an Undefined value and adds nothing.
UiValue UiMovie::AttachSymbol(const UiValue& container, std::string_view symbolName, std::string_view childName) {
  UiNode* parent = container.Node();
  if (parent == nullptr || parent->kind != UiDisplayObject) parent = root_.Get();
  UiRef<UiNode> child;
  if (!symbolName.empty()) {
    // The movie's own symbols come first and then those of the child movies in the order they were
    // loaded, so a child movie cannot replace one of the movie's own.
    child = definition_->Instantiate(symbolName, this);
    // A symbol the movie does not have may be exported by a child movie
    // loaded into it.
    for (size_t i = 0; !child && i < childMovies_.size(); ++i) {
      child = childMovies_[i].second->Instantiate(symbolName, this);
    }
    if (!child) return UiValue();
  } else {
    child = UiRef<UiNode>::Adopt(new UiNode(UiDisplayObject));
  }
  // Unnamed children become "instance1", "instance2" and so on; the counter does not move for
  // named ones.
  child->name = childName.empty() ? EngineString::Format("instance%d", ++createdCount_) : EngineString(childName);
  parent->AddChild(child);
  // The notice waits for the next Advance, by which time the caller has had its chance to fill the
  // object in. The list holds a count until then.
  if (g_displayObjectAdded != nullptr) attachedSinceAdvance_.push_back(child);
  return UiValue::OfNode(child.Get());
}

// Puts the load in the queue; done is called from a later Advance and not from here.
void UiMovie::QueueChildLoad(std::string_view path, ChildLoadDone done) {
  ++childLoads_;
  pendingChildLoads_.push_back({EngineString(path), std::move(done)});
}

// Drops the movie's count on the child definition, so its symbols are no longer found. Objects
// already made from them stay, as nodes keep their own data.
bool UiMovie::UnloadChild(std::string_view path) {
  for (auto it = childMovies_.begin(); it != childMovies_.end(); ++it) {
    if (it->first.View() == path) {
      childMovies_.erase(it);
      ++childUnloads_;
      return true;
    }
  }
  return false;
}

// Removes every queued load of the path and returns how many there were. Their done callables are
// not called.
int32_t UiMovie::CancelChildLoads(std::string_view path) {
  const size_t before = pendingChildLoads_.size();
  std::erase_if(pendingChildLoads_, [path](const ChildLoad& load) { return load.path.View() == path; });
  return static_cast<int32_t>(before - pendingChildLoads_.size());
}

bool UiMovie::HasChild(std::string_view path) const {
  for (const auto& child : childMovies_) {
    if (child.first.View() == path) return true;
  }
  return false;
}

void UiMovie::FinishChildLoads() {
  // Only the loads queued before this advance, one at a time from the list:
  // a done callable may queue further loads (they wait) or cancel queued ones.
  UiLoader* loader = definition_ ? definition_->loader_ : nullptr;
  // The number is taken before the first callable runs: with two loads queued, one that the first
  // callable adds is third in line and waits. The test for an empty list is there because a
  // callable may cancel the loads that remain.
  for (size_t n = pendingChildLoads_.size(); n > 0 && !pendingChildLoads_.empty(); --n) {
    ChildLoad load = std::move(pendingChildLoads_.front());
    // Off the list before done runs, since that may change the list.
    pendingChildLoads_.erase(pendingChildLoads_.begin());
    // No file is read here. The load succeeds when the loader already has a loaded definition of
    // this path, so the host must have created it beforehand.
    UiMovieDef* def = loader != nullptr ? loader->FindLoaded(load.path.View()) : nullptr;
    // Loading a path that is already a child reports success without a second entry.
    if (def != nullptr && !HasChild(load.path.View())) childMovies_.emplace_back(load.path, UiRef<UiMovieDef>::Retain(def));
    if (load.done) load.done(def != nullptr, def != nullptr ? std::string_view() : std::string_view("the movie is not loaded"));
  }
}

// Maps key presses to clipboard commands: Control+C and Control+Insert copy, Control+V and
// Shift+Insert paste. Releases and presses with Alt give 0. With Control and Shift both held,
// Insert copies, because Control is tested first.
uint32_t UiKeyHandlerState::Translate(uint32_t code, uint8_t modifiers, bool released) const {
  constexpr uint32_t InsertCode = 45;
  if (released || (modifiers & AltBit) != 0) return 0;
  const bool control = (modifiers & ControlBit) != 0, shift = (modifiers & ShiftBit) != 0;
  if (control && (code == 'C' || code == InsertCode)) return CopyCommand;
  if ((control && code == 'V') || (shift && !control && code == InsertCode)) return PasteCommand;
  return 0;
}

// False without a movie, and done is then not called.
bool UiChildMovieLoader::Load(std::string_view path, UiMovie::ChildLoadDone done) {
  if (!movie_) return false;
  movie_->QueueChildLoad(path, std::move(done));
  return true;
}

bool UiChildMovieLoader::Unload(std::string_view path) { return movie_ && movie_->UnloadChild(path); }
int32_t UiChildMovieLoader::Cancel(std::string_view path) { return movie_ ? movie_->CancelChildLoads(path) : 0; }

// Announces the attached objects first, then finishes child loads, then moves the time. A step of
// 0, below 0 or not finite leaves the time alone but still does the first two, so a paused movie
// goes on loading.
void UiMovie::Advance(float seconds, uint32_t, bool final) {
  ++advanceCalls_;
  if (!attachedSinceAdvance_.empty()) {
    // A notice may attach more: those wait for the next advance.
    std::vector<UiRef<UiNode>> attached = std::move(attachedSinceAdvance_);
    attachedSinceAdvance_.clear();
    for (const UiRef<UiNode>& node : attached) {
      // Only what is still in this movie's tree was added to it.
      if (g_displayObjectAdded != nullptr && node->movie == this && node->parent != nullptr)
        g_displayObjectAdded(node.Get());
    }
  }
  if (!pendingChildLoads_.empty()) FinishChildLoads();
  if (final) ++finalAdvances_;
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  const double fps = definition_->fps_;
  // The frames of a step are the difference between two floors of the total time, so fractions are
  // not lost. At 30 frames per second, two steps of 0.02 s reach 0.6 and 1.2 frames: the first
  // moves none and the second one.
  const int64_t before = static_cast<int64_t>(std::floor(time_ * fps));
  time_ += seconds;
  const int64_t after = static_cast<int64_t>(std::floor(time_ * fps));
  const int64_t steps = after - before;
  framesAdvanced_ += steps;
  UiNode* root = root_.Get();
  if (root->playing && root->frameCount > 1 && steps > 0) {
    // Wraps round in counting from 1: on frame 9 of 10, three steps give (8 + 3) % 10 + 1 = 2,
    // that is 10, 1, 2. This moves the root; the frames of other objects change through their goto
    // methods.
    root->currentFrame = static_cast<int32_t>((root->currentFrame - 1 + steps) % root->frameCount) + 1;
  }
}

// Counts the call and draws nothing.
void UiMovie::Display(int32_t) { ++displayCalls_; }

void UiMovie::SetViewport(const UiViewport& viewport) {
  viewport_ = viewport;
  ++viewportChanges_;
}

void UiMovie::HandleEvent(const UiKeyEvent& event) {
  ++eventCount_;
  // Kinds without a counter of their own share the last slot, so the array needs one entry more
  // than CountedEventKinds.
  ++eventKindCounts_[event.kind < CountedEventKinds ? event.kind : CountedEventKinds];
  events_.Add(event);
}

// Separate from the root node's own playing flag, which is the one that Advance reads.
void UiMovie::SetPlaying(bool playing) {
  playing_ = playing;
  ++playStateChanges_;
}

void UiMovie::Playback(int32_t mode) { playbackRequests_.push_back(mode); }
void UiMovie::Activate(int32_t) { ++activations_; }

// An index outside 0 to 3 is ignored when writing and gives 0 when reading.
void UiMovie::SetFloatProperty(int32_t index, float value) {
  if (index >= 0 && index < 4) floatProperties_[index] = value;
}
float UiMovie::FloatProperty(int32_t index) const { return index >= 0 && index < 4 ? floatProperties_[index] : 0; }
void UiMovie::SetIntProperty(int32_t index, int32_t value) {
  if (index >= 0 && index < 4) intProperties_[index] = value;
}
int32_t UiMovie::IntProperty(int32_t index) const { return index >= 0 && index < 4 ? intProperties_[index] : 0; }

int32_t UiMovie::CurrentFrame() const { return root_->currentFrame; }

// ---------------------------------------------------------------------------
// Loader

UiLoader::UiLoader(UiState* first, UiState* fileOpener) {
  // The first state goes under the kind it reports itself. The file opener goes under 12, which is
  // the id that CreateMovie asks for.
  if (first != nullptr) states_.emplace_back(first->Kind(), UiRef<UiState>::Retain(first));
  if (fileOpener != nullptr) states_.emplace_back(12, UiRef<UiState>::Retain(fileOpener));
  states_.emplace_back(26, UiRef<UiState>::Adopt(new UiKeyHandlerState()));
}

// Definitions may outlive the loader; without this their destructors would reach into a list that
// is gone.
UiLoader::~UiLoader() {
  for (UiMovieDef* def : definitions_) def->loader_ = nullptr;
}

// Replaces the state of this id, adds it when it is new, or removes it when state is null. The id
// is logged in each case, even when there was nothing to remove.
void UiLoader::SetState(int32_t id, UiState* state) {
  stateLog_.push_back(id);
  for (auto it = states_.begin(); it != states_.end(); ++it) {
    if (it->first == id) {
      if (state == nullptr) {
        states_.erase(it);
      } else {
        it->second = UiRef<UiState>::Retain(state);
      }
      return;
    }
  }
  if (state != nullptr) states_.emplace_back(id, UiRef<UiState>::Retain(state));
}

// Returns a counted reference, so the state stays alive while it is used even if SetState replaces
// it meanwhile.
UiRef<UiState> UiLoader::GetState(int32_t id) const {
  for (const auto& entry : states_) {
    if (entry.first == id) return entry.second;
  }
  return nullptr;
}

void UiLoader::SetLogSink(UiLogSinkBase* sink) { logSink_ = UiRef<UiLogSinkBase>::Retain(sink); }

// Reads the file through the opener state, parses it and registers the definition; null after any
// error, with one line to the loader's sink when it has one. A path created twice gives two
// separate definitions, and FindLoaded then returns the older one that is loaded.
UiRef<UiMovieDef> UiLoader::CreateMovie(std::string_view path, int32_t waitMode, int32_t) {
  ++createCalls_;
  UiRef<UiState> opener = GetState(12);
  // Null when no opener is set or the state is of another class, and the call then fails like a
  // missing file.
  auto* files = dynamic_cast<UiFileOpenerState*>(opener.Get());
  std::vector<uint8_t> bytes;
  EngineString error;
  UiRef<UiMovieDef> def;
  if (files == nullptr || path.size() > UiMovieLimits::MaxNameBytes || !files->OpenFile(path, &bytes)) {
    error = "cannot open the movie file";
  } else {
    def = UiMovieDef::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error);
  }
  if (!def) {
    if (logSink_) {
      // The path is a view that may not end with a zero, so its length is passed along.
      const EngineString line = EngineString::Format("%.*s: %s", static_cast<int>(path.size()), path.data(), error.CStr());
      logSink_->Log(4, line.CStr());
    }
    return nullptr;
  }
  def->path_ = path;
  // With NoWait the definition stays hidden from FindLoaded until WaitForLoad is called, although
  // its contents are complete.
  def->loaded_ = waitMode != NoWait;
  def->loader_ = this;
  // Not counted: the caller holds the definition, and its destructor takes it off this list.
  definitions_.push_back(def.Get());
  return def;
}

// Borrowed. A caller that keeps the definition must add its own count, as FinishChildLoads does.
UiMovieDef* UiLoader::FindLoaded(std::string_view path) const {
  for (UiMovieDef* def : definitions_) {
    if (def->path_.View() == path && def->loaded_) return def;
  }
  return nullptr;
}

bool UiLoader::IsLoaded(std::string_view path) {
  for (UiMovieDef* def : definitions_) {
    if (def->path_.View() == path && def->loaded_) return true;
  }
  return false;
}

}  // namespace engine
