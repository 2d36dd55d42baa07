#pragma once
// The UI movie runtime stand-in: the operations the UI module calls on the
// movie runtime, over a small movie format of our own.
//
// A movie file is a member document (JSON text):
//   { "stage": {"width": 1280, "height": 720, "fps": 30},
//     "frames": 60, "labels": {"intro": 1, "loop": 20},
//     "root": <object>, "symbols": {"Name": <object>, ...},
//     "exports": [{"name": "Name", "type": 33793}, ...],
//     "fonts": [{"name": "Main", "glyphs": " ABC..."}, ...] }
// where an <object> is {"name", "display": {"x", "y", "rotation", "xscale",
// "yscale", "alpha", "visible"}, "members": {...}, "children": [<object>...],
// "symbol": "Name", "frames", "labels", "text"}. Member values map to runtime values:
// null 1, bool 2, integer 3, other number 5, string 6, object 8, array 9.
// A child's name is also a member of its parent. Every count, length and
// depth of a file is bounded before use (UiMovieLimits); a file outside them
// loads nothing.
//
// Runtime objects are counted (UiObject) and come from UiRuntimeHeap, which
// routes to the allocator handed to UiMovieRuntime::Initialize. Values
// (UiValue) carry the runtime's type codes and the managed bit. Objects have
// members by name, methods of fixed names built in (stopAtFrame,
// playFromFrame, play, stop, getFocus, setFocus, addChild, getChildByName,
// placeChild, hitTest, and the canvas calls beginFill, beginGradientFill,
// drawRect, endFill, clear and createGradientBox, and setLabelText (a
// label's text into its "textField" child); display objects also
// read a member childCount) and
// others installed as C++
// callables; function values call a callable. Movies advance frames by time,
// keep their viewport and record the key, character and mouse events, play
// states, activations and draws they were given, so tests read back what a
// movie was told.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/callable.h"
#include "engine/record_ring.h"
#include "engine/string.h"

namespace engine {

class UiLoader;
class UiMovie;
class UiMovieDef;
class UiNode;

// ---------------------------------------------------------------------------
// Memory

// What the runtime's initialisation is handed; the host routes it to its own
// allocator.
class UiAllocatorBase {
 public:
  virtual ~UiAllocatorBase() = default;
  virtual void* Allocate(size_t size) = 0;
  virtual void* Reallocate(void* block, size_t size) = 0;
  virtual void Free(void* block) = 0;
};

// A fixed block lent to the runtime under an id; allocations in it are
// bump-allocated and counted, and the arena is releasable while none is live.
class UiRuntimeArena {
 public:
  UiRuntimeArena(void* block, size_t size);
  virtual ~UiRuntimeArena() = default;
  void* Allocate(size_t size);
  void Free(void* memory);
  int32_t LiveAllocations() const { return live_; }

 private:
  unsigned char* block_;
  size_t size_;
  size_t used_ = 0;
  int32_t live_ = 0;
};

class UiRuntimeHeap {
 public:
  static void* Allocate(size_t size);
  static void* Reallocate(void* block, size_t size);
  static void Free(void* block);
  // Allocations live through the heap (not in arenas).
  static int64_t LiveAllocations();

  // Arenas by id; registering an id twice is refused.
  static bool RegisterArena(int32_t id, UiRuntimeArena* arena);
  static bool UnregisterArena(int32_t id);
  // True when the id has no arena or its arena holds no live allocation.
  static bool IsArenaReleasable(int32_t id);
  static UiRuntimeArena* FindArena(int32_t id);
};

// ---------------------------------------------------------------------------
// Counted objects

class UiObject {
 public:
  UiObject() = default;
  UiObject(const UiObject&) = delete;
  UiObject& operator=(const UiObject&) = delete;
  virtual ~UiObject() = default;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object when the count reaches zero.
  void Release();
  int32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

  static void* operator new(size_t size);
  static void operator delete(void* memory);

 private:
  std::atomic<int32_t> refs_{1};
};

// A counted reference. Adopt takes over a new object's first count.
template <class T>
class UiRef {
 public:
  UiRef() = default;
  UiRef(std::nullptr_t) {}
  UiRef(const UiRef& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  UiRef(UiRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
  UiRef(const UiRef<U>& other) : p_(other.Get()) {
    if (p_ != nullptr) p_->AddRef();
  }
  ~UiRef() { Reset(); }
  UiRef& operator=(const UiRef& other) {
    UiRef copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  UiRef& operator=(UiRef&& other) noexcept {
    std::swap(p_, other.p_);
    other.Reset();
    return *this;
  }
  static UiRef Adopt(T* object) {
    UiRef ref;
    ref.p_ = object;
    return ref;
  }
  static UiRef Retain(T* object) {
    if (object != nullptr) object->AddRef();
    return Adopt(object);
  }
  void Reset() {
    T* old = p_;
    p_ = nullptr;
    if (old != nullptr) old->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The runtime's state objects, installed in the loader under their kind.
class UiState : public UiObject {
 public:
  explicit UiState(int32_t kind) : kind_(kind) {}
  int32_t Kind() const { return kind_; }

 private:
  int32_t kind_;
};

// One request of the translator state: the key, its flags (bit 2 the text is
// markup; the translator sets bit 1 when it delivered a markup result) and
// the result.
struct UiTranslateInfo {
  static constexpr uint32_t MarkupBit = 1u << 2;
  static constexpr uint32_t MarkupResultBit = 1u << 1;
  std::u16string key;
  uint32_t flags = 0;
  std::u16string result;
  bool hasResult = false;
};

// Loader state 1: turns the texts of display objects (keys, with their
// arguments) into what they show, as a movie's objects are made and as
// label texts are applied.
class UiTranslatorState : public UiState {
 public:
  static constexpr int32_t StateKind = 1;
  UiTranslatorState() : UiState(StateKind) {}
  virtual void Translate(UiTranslateInfo& info) const = 0;
};

// Log sinks of the runtime: the global one and the loader's.
class UiLogSinkBase : public UiObject {
 public:
  virtual void Log(int32_t level, const char* text) = 0;
};

// ---------------------------------------------------------------------------
// Values

enum UiValueType : uint32_t {
  UiUndefined = 0,
  UiNull = 1,
  UiBool = 2,
  UiInt = 3,
  UiUInt = 4,
  UiNumber = 5,
  UiString = 6,
  UiWideString = 7,
  UiObjectValue = 8,
  UiArray = 9,
  UiDisplayObject = 10,
  UiTwoWord = 11,
};
inline constexpr uint32_t UiValueTypeMask = 0x8F;
inline constexpr uint32_t UiValueManaged = 0x40;

// A counted text payload of a managed string value.
class UiStringPayload : public UiObject {
 public:
  explicit UiStringPayload(std::string_view text) : text(text) {}
  EngineString text;
};
// The same for a wide (16-bit) text.
class UiWideStringPayload : public UiObject {
 public:
  explicit UiWideStringPayload(std::u16string_view text) : text(text) {}
  std::u16string text;
};

struct UiDisplayInfo;
struct UiColorTransform;

// Copies of a managed value add a reference; destruction releases it.
struct UiValue {
  uintptr_t links[2] = {~uintptr_t{0}, ~uintptr_t{0}};
  UiMovie* owner = nullptr;  // the object interface: null for plain values
  uint32_t type = UiUndefined;
  union {
    bool b;
    int32_t i;
    uint32_t u;
    double d;
    UiObject* object;
    const char* chars;  // an unmanaged string, owned by the caller
    const char16_t* wide;  // an unmanaged wide string (zero-terminated), owned by the caller
  } data{};
  uint64_t aux = 0;

  UiValue() { data.d = 0; }
  UiValue(const UiValue& other);
  UiValue& operator=(const UiValue& other);
  ~UiValue() { Release(); }

  static UiValue Bool(bool value);
  static UiValue Int(int32_t value);
  static UiValue UInt(uint32_t value);
  static UiValue Number(double value);
  static UiValue Null();
  // A managed copy of the text.
  static UiValue String(std::string_view text);
  static UiValue WideString(std::u16string_view text);
  // A managed value over a node (object, array or display object by the
  // node's kind).
  static UiValue OfNode(UiNode* node);

  uint32_t Code() const { return type & UiValueTypeMask; }
  bool IsManaged() const { return (type & UiValueManaged) != 0; }
  // Code 2 or more.
  bool IsLive() const { return Code() >= UiBool; }
  // (type & 0x8F) > 1, as the view's bound values test it.
  static bool IsDefined(const UiValue& value) { return value.Code() > UiNull; }
  bool IsDisplayObject() const { return Code() == UiDisplayObject; }

  // Releases a managed payload and leaves the value undefined.
  void Release();
  // The old managed value released, the source's copied (self-assignment
  // does nothing).
  static UiValue* Assign(UiValue* target, const UiValue* source);
  // In-place setters: a managed value is released first. AssignStringPointer
  // keeps only the pointer (unmanaged): the characters must outlive the use.
  static void AssignInt(UiValue* value, int32_t v);
  static void AssignNull(UiValue* value);
  static void AssignStringPointer(UiValue* value, const char* text);
  // False when the codes differ; by code: 0/1 true, 2 bool, 3/4 32-bit,
  // 5 neither less nor greater (a NaN equals any number), 6 and 7 the
  // characters up to the terminating zero, 11 both data words, others
  // identity of the data.
  static bool Equals(const UiValue* a, const UiValue* b);

  std::string_view Text() const;  // code 6, else empty
  std::u16string_view WideText() const;  // code 7, else empty
  double AsNumber() const;        // codes 3, 4, 5; else 0
  // AsNumber as a float; a number no float holds (a movie file's 1e300, an
  // infinity) reads as 0, as a value that is no number.
  float AsFiniteFloat() const;
  UiNode* Node() const;           // codes 8, 9, 10, managed; else null

  // Object operations; all false (out undefined) on a value without a node.
  bool GetMember(const char* name, UiValue* out) const;
  bool SetMember(const char* name, const UiValue& value) const;
  bool Invoke(const char* method, UiValue* out, const UiValue* args, uint32_t count) const;
  // Calls a function value with `self` (or null).
  bool InvokeSelf(const UiValue* self, UiValue* out, const UiValue* args, uint32_t count) const;
  bool GetParent(UiValue* out) const;
  // Calls visit(name, child) for each display child in order.
  bool VisitChildren(const Callable<void(const char* name, const UiValue& child)>& visit) const;
  // Calls the functions registered for the event (the built-in
  // addEventListener) with the arguments; how many ran. With `result`,
  // each listener may write the event's answer there.
  int32_t DispatchEvent(const char* eventName, const UiValue* args, uint32_t count,
                        UiValue* result = nullptr) const;
  int32_t GetArraySize() const;
  bool GetArrayElement(int32_t index, UiValue* out) const;
  bool SetArraySize(int32_t count) const;
  bool SetElement(int32_t index, const UiValue& value) const;
  bool SetText(std::string_view text) const;
  // The text as markup (asMarkup) or plain text.
  bool ApplyText(std::string_view text, bool asMarkup) const;
  // A display object's text and whether it is markup; false for others.
  bool ReadText(EngineString* text, bool* asMarkup) const;
  bool GotoFrameLabel(const char* label) const;
  bool GotoFrameNumber(int32_t frame) const;
  // Goes to the frame (clamped) and stops there, or plays on from it.
  bool ApplyFrameNumber(int32_t frame, bool play) const;
  bool SetUserData(void* data) const;
  void* GetUserData() const;
  // The display information with every field set (mask UiDisplayAll).
  bool GetDisplayInfo(UiDisplayInfo* out) const;
  // Copies the fields the mask names; counted per object.
  bool SetDisplayProperties(const UiDisplayInfo& info) const;
  bool SetColorTransform(const UiColorTransform& transform) const;
  // Takes a display object out of its parent's display list.
  bool RemoveFromParent() const;
  // The native record a host attached to the object (counted), or null.
  bool SetNativeBinding(UiObject* record) const;
  UiObject* GetNativeBinding() const;
};

// Display information of a display object; the mask names the set fields.
enum UiDisplayField : uint16_t {
  UiDisplayX = 1u << 0,
  UiDisplayY = 1u << 1,
  UiDisplayRotation = 1u << 2,
  UiDisplayXScale = 1u << 3,
  UiDisplayYScale = 1u << 4,
  UiDisplayAlpha = 1u << 5,
  UiDisplayVisible = 1u << 6,
  UiDisplayZ = 1u << 7,
  UiDisplayXRotation = 1u << 8,
  UiDisplayYRotation = 1u << 9,
  UiDisplayZScale = 1u << 10,
  UiDisplayAll = 0x7ff,
  // A perspective stage: its 3D view (3x4) and projection (4x4) matrices.
  UiDisplayView3D = 1u << 12,
  UiDisplayProjection3D = 1u << 13,
};
struct UiDisplayInfo {
  uint16_t mask = 0;
  double x = 0, y = 0, rotation = 0, xScale = 100, yScale = 100, alpha = 100;
  bool visible = true;
  double z = 0, xRotation = 0, yRotation = 0, zScale = 100;
  float view3D[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  float projection3D[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct UiColorTransform {
  float multiply[4] = {1, 1, 1, 1};
  float add[4] = {0, 0, 0, 0};
};

// A callable behind a method or a function value: (movie, self or null,
// out, arguments, count) -> success.
using UiFunction = Callable<bool(UiMovie* movie, const UiValue* self, UiValue* out, const UiValue* args,
                                 uint32_t count)>;

// One filled rectangle of a display object's canvas (drawn below its
// children): a solid colour or a gradient through its stops. The gradient
// box maps the unit square (gradient coordinates) onto the object's own
// coordinates; a linear gradient runs along the box's x, a radial one out
// from its centre to its edge.
struct UiCanvasShape {
  static constexpr int32_t MaxStops = 15;
  enum Kind : uint8_t { Solid, Linear, Radial };
  Kind kind = Solid;
  double x = 0, y = 0, width = 0, height = 0;
  float colour[4] = {0, 0, 0, 1};  // the solid colour, straight RGBA 0..1
  int32_t stopCount = 0;
  float stops[MaxStops][4] = {};  // straight RGBA 0..1, ratios ascending
  float ratios[MaxStops] = {};    // 0..1 along the gradient
  bool hasBox = false;            // none: the box is the rectangle
  double box[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
};

// An object, array, display object or function of a movie.
class UiNode : public UiObject {
 public:
  explicit UiNode(uint32_t kind) : kind(kind) {}

  uint32_t kind;         // UiObjectValue, UiArray or UiDisplayObject
  UiMovie* movie = nullptr;  // not counted: the movie owns its tree
  UiNode* parent = nullptr;
  EngineString name;
  EngineString symbol;   // the library symbol it was made from
  std::vector<std::pair<EngineString, UiValue>> members;
  std::vector<UiValue> elements;          // arrays
  std::vector<UiRef<UiNode>> children;    // display list, in depth order
  std::vector<std::pair<EngineString, UiFunction>> methods;
  UiFunction function;  // set: the node is a function value
  UiDisplayInfo display;
  UiColorTransform color;
  EngineString text;
  bool textIsMarkup = false;
  std::vector<std::pair<EngineString, int32_t>> labels;
  int32_t frameCount = 1;
  int32_t currentFrame = 1;
  bool playing = true;
  void* userData = nullptr;
  UiRef<UiObject> nativeBinding;
  int32_t displayPushes = 0;   // SetDisplayProperties calls
  uint16_t lastDisplayMask = 0;
  int32_t colorPushes = 0;
  int32_t frameGotos = 0;   // frame changes by goto
  int32_t childVisits = 0;  // VisitChildren calls
  std::vector<std::pair<EngineString, UiValue>> eventListeners;  // addEventListener
  // When set, the names of members set through UiValue::SetMember are
  // appended in order (tests read what a host wrote and when).
  std::vector<EngineString>* memberWriteLog = nullptr;
  // Texts applied through UiValue::ApplyText, "<markup>:" prefixed by 1 or
  // 0, when set (the same way).
  std::vector<EngineString>* textLog = nullptr;
  // The canvas: the rectangles drawn since the last clear, and the fill a
  // begin call chose (none after endFill).
  std::vector<UiCanvasShape> canvas;
  UiCanvasShape pen;
  bool penDown = false;

  UiValue* FindMember(std::string_view memberName);
  UiNode* FindChild(std::string_view childName) const;
  void SetMemberValue(std::string_view memberName, const UiValue& value);
  // Installs (or replaces) a method; a test stands in for movie code.
  void SetMethod(std::string_view methodName, UiFunction method);
  UiNode* AddChild(UiRef<UiNode> child);
};

// ---------------------------------------------------------------------------
// Events

enum UiEventKind : uint32_t {
  UiEventKeyDown = 5,
  UiEventKeyUp = 6,
  UiEventChar = 7,
  UiEventMouseMove = 8,
  UiEventMouseDown = 9,
  UiEventMouseUp = 10,
  UiEventWheel = 11,
};
struct UiKeyEvent {
  uint32_t kind = UiEventKeyDown;
  uint32_t keyCode = 0;
  uint32_t modifiers = 0;
  uint32_t character = 0;
  float x = 0, y = 0;  // mouse events
  int32_t button = 0;
  int32_t wheel = 0;
};

// The viewport a movie is given.
struct UiViewport {
  int32_t bufferWidth = 0, bufferHeight = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t reserved[5] = {};
  float scale = 1.0f, aspect = 1.0f;
  friend bool operator==(const UiViewport&, const UiViewport&) = default;
};

// ---------------------------------------------------------------------------
// Fonts

struct UiFont {
  EngineString name;
  std::vector<uint32_t> glyphs;  // code point of each glyph, by glyph index
  // The glyph index of a character, -1 when the font has none.
  int32_t GlyphIndex(uint32_t character) const;
};

// Loader state 20: fonts gathered from movie definitions.
class UiFontLibrary : public UiState {
 public:
  UiFontLibrary() : UiState(20) {}
  void AddFontsFrom(UiMovieDef* definition, uint32_t flags);
  // Searched in the added definitions, then in the movie's own definition.
  const UiFont* Find(std::string_view fontName, const UiMovie* movie) const;
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }

 private:
  std::vector<UiRef<UiMovieDef>> sources_;
};

// Loader state 23: font names mapped to others.
class UiFontMap : public UiState {
 public:
  struct Entry {
    EngineString from, to;
    uint32_t flags = 0;
    float scale = 1.0f;
  };
  UiFontMap() : UiState(23) {}
  void Add(std::string_view from, std::string_view to, uint32_t flags, float scale);
  const Entry* Find(std::string_view from) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// Loader state 12: opens the files the loader reads. The default reads
// files on disk.
class UiFileOpenerState : public UiState {
 public:
  UiFileOpenerState() : UiState(12) {}
  // False when the file is missing or larger than the limit.
  virtual bool OpenFile(std::string_view path, std::vector<uint8_t>* bytes);
};

// A file opener over files held in memory (for tests and tools).
class UiMemoryFileOpener : public UiFileOpenerState {
 public:
  void AddFile(std::string_view path, std::string_view text);
  bool OpenFile(std::string_view path, std::vector<uint8_t>* bytes) override;

 private:
  std::vector<std::pair<EngineString, std::vector<uint8_t>>> files_;
};

// Loader state 15: a registry of named handler entries.
struct UiRegistryEntry {
  const char* name;
  uint32_t id;
};
class UiRegistryState : public UiState {
 public:
  UiRegistryState() : UiState(15) {}
  std::vector<UiRegistryEntry> entries;
};

// Loader state 26: the runtime's own text-editing key handler.
// It names the edit command of a key: copy (control+C or control+Insert)
// and paste (control+V or shift+Insert) on the press, 0 for anything else.
class UiKeyHandlerState : public UiState {
 public:
  static constexpr uint32_t CopyCommand = 19, PasteCommand = 20;
  static constexpr uint8_t ShiftBit = 1, ControlBit = 2, AltBit = 4;
  UiKeyHandlerState() : UiState(26) {}
  uint32_t Translate(uint32_t code, uint8_t modifiers, bool released) const;
};

// A loader setting record.
struct UiLoaderSetting {
  uint32_t flags = 0;
  float curveTolerance = 1.0f;
  float curveToleranceLimit = 1.0f;
};

// ---------------------------------------------------------------------------
// Movie definitions and instances

struct UiMovieLimits {
  static constexpr size_t MaxFileBytes = 16u << 20;
  static constexpr int32_t MaxDepth = 32;
  static constexpr int32_t MaxNodes = 20000;
  static constexpr int32_t MaxMembers = 4096;
  static constexpr int32_t MaxFrames = 1 << 20;
  static constexpr int32_t MaxCanvasShapes = 256;
  static constexpr int32_t MaxLabels = 4096;
  static constexpr int32_t MaxSymbols = 4096;
  static constexpr int32_t MaxExports = 4096;
  static constexpr int32_t MaxFonts = 256;
  static constexpr int32_t MaxGlyphs = 65536;
  static constexpr size_t MaxNameBytes = 1024;
  static constexpr size_t MaxTextBytes = 1u << 20;
  static constexpr double MaxStageSize = 16384;
  static constexpr double MaxFrameRate = 1000;
};

// Told what a definition reports (the mask picks the notifications).
class UiDefinitionListener {
 public:
  static constexpr uint32_t ExportMask = 32;
  virtual ~UiDefinitionListener() = default;
  virtual void OnExport(uint32_t typeCode, const char* name) = 0;
  virtual void OnReleased() = 0;
};

// What an instance is created with.
struct UiInstanceRecord {
  uint32_t first = 0;
  uint32_t flags = 16;
  float blockA[4] = {};
  float blockB[4] = {};
  int32_t loadArgument = 0;
  float timeScale = 1.0f;
  int32_t tail[3] = {-1, -1, -1};
};

class UiMovieDef : public UiObject {
 public:
  struct Impl;  // the checked trees of the file
  UiMovieDef() = default;
  ~UiMovieDef() override;

  // Reads a movie file; null (with the reason in `error`) when the text is
  // not a movie or outside the limits.
  static UiRef<UiMovieDef> Parse(std::string_view text, EngineString* error);

  float FrameWidth() const { return width_; }
  float FrameHeight() const { return height_; }
  float FrameRate() const { return fps_; }
  int32_t FrameCount() const { return frames_; }
  const EngineString& Path() const { return path_; }
  bool IsLoaded() const { return loaded_; }
  void WaitForLoad(int32_t argument);
  int32_t WaitCount() const { return waits_; }

  // A new instance, null when the record asks for a negative load argument
  // (the stand-in's way of letting a test make creation fail).
  UiRef<UiMovie> CreateInstance(const UiInstanceRecord& record);
  int32_t InstancesCreated() const { return instancesCreated_; }

  // Registers a listener; with the export mask it hears every export at once.
  void AddListener(UiDefinitionListener* listener, uint32_t mask);
  void RemoveListener(UiDefinitionListener* listener);
  // The runtime lets go of the definition: listeners hear OnReleased. It
  // does so when the last of the definition's instances goes.
  void NotifyReleased();
  int32_t LiveInstances() const { return liveInstances_.load(std::memory_order_acquire); }

  const std::vector<UiFont>& Fonts() const { return fonts_; }
  const UiFont* FindFont(std::string_view fontName) const;
  const std::vector<std::pair<EngineString, uint32_t>>& Exports() const { return exports_; }
  // A new display tree made from the library symbol, null when unknown.
  UiRef<UiNode> Instantiate(std::string_view symbolName, UiMovie* movie) const;

 private:
  friend class UiLoader;
  friend class UiMovie;
  float width_ = 0, height_ = 0, fps_ = 30;
  int32_t frames_ = 1;
  EngineString path_;
  bool loaded_ = true;
  int32_t waits_ = 0;
  int32_t instancesCreated_ = 0;
  std::atomic<int32_t> liveInstances_{0};
  std::vector<std::pair<EngineString, int32_t>> labels_;
  std::vector<std::pair<EngineString, uint32_t>> exports_;
  std::vector<UiFont> fonts_;
  std::vector<std::pair<UiDefinitionListener*, uint32_t>> listeners_;
  UiLoader* loader_ = nullptr;  // not counted; cleared when the loader goes
  Impl* impl_ = nullptr;
};

// The runtime's display-object notices: a display object attached to a
// movie (told at the movie's next advance, once what attached it has bound
// it) and one removed from its parent (told before it goes, still bound).
// Null clears either.
using UiDisplayObjectNotice = void (*)(UiNode* node);
void SetUiDisplayObjectNotices(UiDisplayObjectNotice added, UiDisplayObjectNotice removed);

class UiMovie : public UiObject {
 public:
  explicit UiMovie(UiRef<UiMovieDef> definition);
  ~UiMovie() override;

  UiMovieDef* Definition() const { return definition_.Get(); }
  UiNode* Root() const { return root_.Get(); }
  UiValue RootValue() const { return UiValue::OfNode(root_.Get()); }

  // Variables by dotted path from the root ("" is the root).
  bool GetVariable(UiValue* out, const char* path) const;
  bool SetVariable(const char* path, const UiValue& value);
  // Invokes the method at the dotted path ("a.b.method").
  bool Invoke(UiValue* out, const char* path, const UiValue* args, uint32_t count);
  bool InvokeWithValue(UiValue* out, const char* path, const UiValue& argument);
  bool InvokeByName(const char* functionName, UiValue* out, const UiValue* args, uint32_t count);
  UiValue CreateString(std::string_view text);
  // The text a display object of this movie shows for a text of its file
  // or an applied label text: the loader's translator's result, or the text
  // itself when the loader has no translator.
  EngineString TranslateText(std::string_view text, bool markup) const;
  UiValue CreateArray();
  UiValue CreateObject(const char* className, const UiValue* args, uint32_t count);
  UiValue CreateFunction(UiFunction function);
  // The display object made from a library symbol (or empty) in a container.
  UiValue AttachSymbol(const UiValue& container, std::string_view symbolName, std::string_view childName);

  // Frames advance with time at the definition's rate; the last flag asks
  // the movie to finish the frame's work (counted).
  void Advance(float seconds, uint32_t catchUpFrames, bool final);
  void Display(int32_t argument);
  void SetViewport(const UiViewport& viewport);
  const UiViewport& Viewport() const { return viewport_; }
  int32_t ViewportChanges() const { return viewportChanges_; }
  // Key, character and mouse events. Every event is counted by its kind;
  // the newest EventRecordSize() of them (DefaultEventRecordSize unless
  // set; 0 keeps none) are kept in a ring for tests to read back, so a
  // long run does not grow the record.
  static constexpr size_t DefaultEventRecordSize = 256;
  // Kinds from here on are counted together under this one.
  static constexpr uint32_t CountedEventKinds = 16;
  void HandleEvent(const UiKeyEvent& event);
  // The kept events, oldest first.
  std::vector<UiKeyEvent> Events() const { return events_.Items(); }
  void SetEventRecordSize(size_t size) { events_.SetSize(size); }
  size_t EventRecordSize() const { return events_.Size(); }
  int64_t EventCount() const { return eventCount_; }
  int64_t EventCount(uint32_t kind) const {
    return eventKindCounts_[kind < CountedEventKinds ? kind : CountedEventKinds];
  }
  void SetPlaying(bool playing);
  bool Playing() const { return playing_; }
  int32_t PlayStateChanges() const { return playStateChanges_; }
  void Playback(int32_t mode);
  const std::vector<int32_t>& PlaybackRequests() const { return playbackRequests_; }
  void Activate(int32_t value);
  int32_t Activations() const { return activations_; }
  void SetFloatProperty(int32_t index, float value);
  float FloatProperty(int32_t index) const;
  void SetIntProperty(int32_t index, int32_t value);
  int32_t IntProperty(int32_t index) const;
  void SetControlValue(uint32_t value) { controlValue_ = value; }
  uint32_t ControlValue() const { return controlValue_; }

  int32_t CurrentFrame() const;
  int64_t FramesAdvanced() const { return framesAdvanced_; }
  int64_t AdvanceCalls() const { return advanceCalls_; }
  int64_t FinalAdvances() const { return finalAdvances_; }
  int64_t DisplayCalls() const { return displayCalls_; }
  UiNode* Focus() const { return focus_; }
  void SetFocus(UiNode* node) { focus_ = node; }

  // Child movies (see UiChildMovieLoader): loads wait for the next advance.
  using ChildLoadDone = Callable<void(bool loaded, std::string_view error)>;
  void QueueChildLoad(std::string_view path, ChildLoadDone done);
  bool UnloadChild(std::string_view path);
  int32_t CancelChildLoads(std::string_view path);
  bool HasChild(std::string_view path) const;
  int32_t ChildCount() const { return static_cast<int32_t>(childMovies_.size()); }
  int32_t PendingChildLoads() const { return static_cast<int32_t>(pendingChildLoads_.size()); }
  int32_t ChildLoads() const { return childLoads_; }
  int32_t ChildUnloads() const { return childUnloads_; }

 private:
  // Finishes the queued child loads: a definition the runtime holds and has
  // loaded becomes a child movie; any other path fails.
  void FinishChildLoads();
  struct ChildLoad {
    EngineString path;
    ChildLoadDone done;
  };
  std::vector<ChildLoad> pendingChildLoads_;
  std::vector<std::pair<EngineString, UiRef<UiMovieDef>>> childMovies_;
  int32_t childLoads_ = 0, childUnloads_ = 0;
  UiRef<UiMovieDef> definition_;
  UiRef<UiNode> root_;
  double time_ = 0;
  int64_t framesAdvanced_ = 0, advanceCalls_ = 0, finalAdvances_ = 0, displayCalls_ = 0;
  UiViewport viewport_;
  int32_t viewportChanges_ = 0;
  RecordRing<UiKeyEvent> events_{DefaultEventRecordSize};
  int64_t eventCount_ = 0;
  int64_t eventKindCounts_[CountedEventKinds + 1] = {};
  bool playing_ = true;
  int32_t playStateChanges_ = 0;
  std::vector<int32_t> playbackRequests_;
  int32_t activations_ = 0;
  float floatProperties_[4] = {};
  int32_t intProperties_[4] = {};
  uint32_t controlValue_ = 0;
  UiNode* focus_ = nullptr;
  int32_t createdCount_ = 0;
  // Display objects attached since the last advance, told then.
  std::vector<UiRef<UiNode>> attachedSinceAdvance_;
};

// Loads movie definitions that the runtime already holds into a movie as
// child movies, whose exports the movie may then use. A load finishes at the
// movie's next advance (done runs then); a movie released first drops its
// pending loads without calling them.
class UiChildMovieLoader {
 public:
  explicit UiChildMovieLoader(UiMovie* movie) : movie_(UiRef<UiMovie>::Retain(movie)) {}
  // Whether there is a movie to load into.
  bool Check() const { return movie_.Get() != nullptr; }
  // False (done not called) without a movie.
  bool Load(std::string_view path, UiMovie::ChildLoadDone done);
  bool Unload(std::string_view path);
  // Drops the path's loads still queued (their done callables not called).
  int32_t Cancel(std::string_view path);

 private:
  UiRef<UiMovie> movie_;
};

// ---------------------------------------------------------------------------
// Loader and runtime

class UiLoader {
 public:
  static constexpr int32_t WaitForCompletion = 1;
  static constexpr int32_t NoWait = 2;

  // Holds the two states it is built over (the first under its kind, the
  // second as the file opener, state 12) and its own key handler (26).
  UiLoader(UiState* first, UiState* fileOpener);
  virtual ~UiLoader();
  UiLoader(const UiLoader&) = delete;
  UiLoader& operator=(const UiLoader&) = delete;

  // Installs a counted state under the id (null removes it); recorded.
  void SetState(int32_t id, UiState* state);
  UiRef<UiState> GetState(int32_t id) const;
  const std::vector<int32_t>& StateLog() const { return stateLog_; }

  void SetLogSink(UiLogSinkBase* sink);
  UiLogSinkBase* LogSink() const { return logSink_.Get(); }
  void SetSetting(const UiLoaderSetting& setting) { setting_ = setting; }
  const UiLoaderSetting& Setting() const { return setting_; }

  // Reads the file through state 12. With NoWait the definition stays
  // loading until WaitForLoad (or IsLoaded after one more poll). Null when
  // the file cannot be opened or read (logged to the loader's sink).
  UiRef<UiMovieDef> CreateMovie(std::string_view path, int32_t waitMode, int32_t loadArgument);
  // True when a definition of the path exists and has finished loading.
  bool IsLoaded(std::string_view path);
  // The loaded definition of the path, null when there is none.
  UiMovieDef* FindLoaded(std::string_view path) const;
  int32_t CreateCalls() const { return createCalls_; }

 private:
  std::vector<std::pair<int32_t, UiRef<UiState>>> states_;
  std::vector<int32_t> stateLog_;
  std::vector<UiMovieDef*> definitions_;  // not counted; removed when destroyed
  UiRef<UiLogSinkBase> logSink_;
  UiLoaderSetting setting_;
  int32_t createCalls_ = 0;
  friend class UiMovieDef;
};

// The runtime's global initialisation with the host's allocator and the
// heap description (eight 64-bit fields).
struct UiHeapDesc {
  uint64_t fields[8] = {};
};
class UiMovieRuntime {
 public:
  static bool Initialize(UiAllocatorBase* allocator, const UiHeapDesc& heap);
  static void Shutdown();
  static bool IsInitialized();
  static const UiHeapDesc& HeapDesc();
  static void SetGlobalLogSink(UiLogSinkBase* sink);
  static UiLogSinkBase* GlobalLogSink();
  // Logs through the global sink (nothing without one).
  static void Log(int32_t level, const char* text);
};

}  // namespace engine
