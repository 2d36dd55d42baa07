#pragma once
// The script functions of the view-effect controller: full-view effects
// pushed to the engine's view-effect stack per camera view (a coloured
// flash that fades in or out, and effects of types 5 to 8), the named
// flashes of a document, the one built-in type-5 effect, and two
// pass-throughs into the frame's view set-up. Unless said otherwise a
// function applies to views 0 and 1, in that order.
//
// The timed view effect is the controller's native state: a job node of its
// own that ends a view effect of type 0 after its descriptor's duration. Each
// instance is run by the frame, on the main-thread queue: the view-effect
// stack takes no locks, and scripts push to it from the same thread.
//
// Script thread only; the table and the built-in record are made once.
#include <cstdint>
#include <string_view>

#include "core/jobs/job_node.h"
#include "core/objects/object_types.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "render/viewfx/view_effect_manager.h"

namespace engine {

// Constants of the records.
inline constexpr float FlashAlpha = 255.0f;    // scaled like the colour
inline constexpr float Effect5Base = 1.0f;
inline constexpr float Effect67Threshold = 0.001f;  // types 6 and 7 stop at or below it
inline constexpr const char* BuiltinViewEffectName = "ViewFade";
inline constexpr const char* DefaultViewEffectResource = "data/view_effects.txt";
inline constexpr int32_t MaxNamedViewEffects = 1024;

// The process-wide table of named flash records (type 3), made empty on
// first use; records own one count of their curve.
class NamedViewEffectTable {
 public:
  static NamedViewEffectTable& Get();
  // The first record of the name, or null.
  const ViewEffectRecord* Find(InternedString name) const;
  // Copies the record (the copy takes a count of its curve).
  void Append(const ViewEffectRecord& record);
  void Clear();
  int32_t Count() const;
  // Appends the entries of a node-tree document's table of the same name
  // as the resource, in document order: flags under `flagA` and `flagB`,
  // `colour` (four 0-255 values), `curve` (pairs of time and intensity; a
  // missing or empty curve becomes one key (0, 0)); the duration is the
  // last key's time. False, with an error logged that names the file and
  // why, when the document is missing, unreadable or does not parse, or
  // its table is missing or empty.
  bool Load(std::string_view resource);
  bool LoadDefault() { return Load(DefaultViewEffectResource); }
  // Entries with an unknown field, a colour of other than four values from 0
  // to 255, a curve that is not pairs of finite numbers in time order or has
  // more than KeyframeKeys::MaxKeys keys are refused with an error naming
  // `source`, the entry and why; the others are appended. False when one
  // was refused, or the table holds more than MaxNamedViewEffects.
  bool ReadEntries(const class DocumentTable& table, std::string_view source = {});
};

// The controller's functions (they ignore the bound object).
void FlashNamed(std::string_view name);
void FlashOut(float duration, float r, float g, float b, float intensity);
void FlashIn(float duration, float r, float g, float b, float intensity);
void StopFlash();
void SetEffect5(float first, float second, bool flag, int32_t view, uint8_t extra);
void SetEffect5Value(float second, int32_t view);
void PlayBuiltin(std::string_view name);
void StopBuiltin(std::string_view name);
// 5 with the record's address (when asked) for the built-in name, else -1.
int32_t LookupBuiltinViewEffect(std::string_view name, const ViewEffectRecord** out);
void SetEffect6(float a, float b, float c);
void SetEffect7(float a, float b, float c);
void SetEffect8(bool flag, float v0, float v1, float v2, float v3, float v4);
void SetRenderParameterA(float value);
void SetRenderParameterB(float value);
void SelectRenderSetting(std::string_view name, int32_t view);

// ----- the timed view effect ------------------------------------------------------

class TimedViewEffectDescriptor final : public RecordDescriptor {
 public:
  static constexpr const char* TypeName = "TimedViewEffect";
  static constexpr const char* TableName = "timing";
  float firstValue = 0.0f;
  float secondValue = 1.0f;
  float duration = 1.0f;

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
};

class TimedViewEffect final : public JobNode {
 public:
  static constexpr uint32_t ActiveBit = 0x8;
  static constexpr const char* ResetText = "";

  TimedViewEffect();
  ~TimedViewEffect() override;
  TimedViewEffect(const TimedViewEffect&) = delete;
  TimedViewEffect& operator=(const TimedViewEffect&) = delete;
  static TimedViewEffect* Create();
  void AddRef() { ++count; }
  // The last count frees the node after the running frame graph, if any:
  // the frame's lists must not change under it.
  static void Release(TimedViewEffect* effect);
  // The frame's run of this node: Update with the frame's delta time.
  void Run() override;

  // Ends type 0 on both views once the elapsed time passes the duration;
  // otherwise adds the frame time. Nothing while inactive.
  void Update(float frameTime);
  void Stop();
  void ResetTextNow() { text = EngineString(ResetText); }
  TimedViewEffectDescriptor* GetDescriptor() const { return descriptor.GetAs<TimedViewEffectDescriptor>(); }
  void SetDescriptor(TimedViewEffectDescriptor* value) { descriptor.Assign(value); }

  // The creation hook of the controller's objects: the state points back at
  // the object, and the class's first object callable takes the descriptor
  // the object's first field holds once its fields are set.
  void AttachScriptSelf(ScriptObject* object);

  int32_t count = 1;
  CountedRef descriptor;
  uint32_t flags = 0;
  float elapsed = 0.0f;
  EngineString text;
  WeakRef weakSelf;  // the controller object that holds this state
};

// The controller class's first object callable: the descriptor (a pointer
// in the object's first field) goes to the object's state, and the class's
// two further callables become stateless ones. True (nothing taken) when the
// field holds no timed view effect descriptor.
bool TakeControllerDescriptor(ScriptObject* object);

// The most recently made instance (null after any destruction).
TimedViewEffect* MostRecentTimedViewEffect();
// The value of a view-effect record's intensity curve at a time (0 without keys).
float SampleViewEffectCurve(const CountedObject* curve, float time);
// The world-loading hook: resets the most recent instance's text.
void ResetTimedEffectText();

struct TimedViewEffectModule {
  // Registers the descriptor type with the UI registry and the world hook.
  static bool Init();
  static void Shutdown();
};

}  // namespace engine
