/*
 * Turns script calls into view-effect records that are pushed to the shared manager or removed
 * from it by type number. A flash carries a keyframe curve, built on the spot or read from a
 * document entry that CheckEntry has passed, and the frame reads curve values back through the
 * sampler that Init installs. TimedViewEffect holds the descriptor a script object delivers and
 * removes type 0 once its elapsed time has run past the duration. The state shared here is the
 * named records, the one built-in record and the pointer to the newest timed effect. FlashNamed
 * finds a name only after the table has been filled, which Init does and Shutdown undoes.
 */
#include "effects/registration/view_effects.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_pacing.h"
#include "core/startup/program_entry.h"
#include "effects/records/curves.h"
#include "engine/document/data_file.h"
#include "engine/document/document_cache.h"
#include "engine/document/node_kinds.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "effects/types/type_catalogue.h"
#include "engine/log.h"
#include "engine/math.h"
#include "platform/scriptvm/class_layout.h"
#include "render/scenedraw/view_post.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

constinit LogSite g_unknownBuiltin(5, "effects", "view effect '{}' is not the built-in one");
constinit LogSite g_unknownBuiltinStop(5, "effects", "no built-in view effect '{}' to stop");
constinit LogSite g_tableUnusable(5, "effects", "the named view effects are not loaded: {}");
constinit LogSite g_entryRefused(5, "effects", "{}: view effect '{}' {}; it is left out");

constexpr int32_t FlashType = 3;
constexpr int32_t Effect5Type = 5;
constexpr int32_t Effect6Type = 6;
constexpr int32_t Effect7Type = 7;
constexpr int32_t Effect8Type = 8;
constexpr int32_t TimedType = 0;
constexpr const char* TimedViewEffectGroup = "ViewEffects";

void PushBoth(const ViewEffectRecord& record) {
  ViewEffectManager& manager = GetViewEffectManager();
  manager.Push(0, record);
  manager.Push(1, record);
}

// Removal goes by type number alone, so for type 3 it addresses the flashes of FlashOut, FlashIn
// and FlashNamed alike.
void RemoveBoth(int32_t type) {
  ViewEffectManager& manager = GetViewEffectManager();
  manager.Remove(0, type);
  manager.Remove(1, type);
}

// The record owns the new curve's only count: the manager's copies take
// their own, and the function's goes with the record.
void Flash(float duration, float r, float g, float b, float intensity, bool rising) {
  ViewEffectRecord record;
  record.type = FlashType;
  record.flags[0] = 0;
  record.flags[1] = 1;
  const float colour[4] = {r, g, b, FlashAlpha};
  // Colours arrive as 0 to 255 and are stored as 0 to 1: 51 becomes 0.2, and FlashAlpha becomes an
  // alpha of 1.
  for (int i = 0; i < 4; ++i) record.colour[i] = colour[i] * (1.0f / 255.0f);
  auto* curve = MakeOrNull<KeyframeCurve, KeyframeCurve>();
  // If the curve cannot be allocated, the record is still pushed, without one;
  // SampleViewEffectCurve answers 0 for a null curve.
  if (curve != nullptr) {
    const float peak = intensity * (1.0f / 255.0f);
    // Two keys span the duration. With duration 0.5 and intensity 255, a rising flash gets (0, 0)
    // and (0.5, 1), a falling one (0, 1) and (0.5, 0).
    curve->keys = rising ? std::vector<Float2>{{0.0f, 0.0f}, {duration, peak}}
                         : std::vector<Float2>{{0.0f, peak}, {duration, 0.0f}};
    record.curve = CountedRef::Adopt(curve);
  }
  record.duration = duration;
  PushBoth(record);
}

// One record for the whole process, made on the first call. LookupBuiltinViewEffect hands out its
// address and PlayBuiltin writes to it, so a holder of that address sees what the last PlayBuiltin
// stored.
ViewEffectRecord& BuiltinRecord() {
  static ViewEffectRecord record = [] {
    ViewEffectRecord made;
    made.type = Effect5Type;
    made.values[0] = Effect5Base;
    return made;
  }();
  return record;
}

void SetEffect67(int32_t type, float a, float b, float c) {
  ViewEffectRecord record;
  record.type = type;
  record.values[0] = a;
  record.values[1] = b;
  record.values[2] = c;
  ViewEffectManager& manager = GetViewEffectManager();
  for (int32_t view = 0; view < 2; ++view) {
    // The first value alone decides for both views: 0.5 pushes the record, while the threshold or
    // less removes the type. A NaN removes it too, since the comparison is then false.
    if (a > Effect67Threshold) {
      manager.Push(view, record);
    } else {
      manager.Remove(view, type);
    }
  }
}

struct Table {
  int32_t state = 0;
  std::vector<ViewEffectRecord>* records = nullptr;
};
Table g_table;

// RunOnce makes the vector on first use, with g_table.state as its marker. Clear only empties the
// vector, so references to it stay good after Shutdown.
std::vector<ViewEffectRecord>& Records() {
  RunOnce(&g_table.state, [] { g_table.records = new std::vector<ViewEffectRecord>(); });
  return *g_table.records;
}

TimedViewEffect* g_mostRecent = nullptr;

RecordDescriptor* MakeTimedDescriptor() { return MakeOrNull<TimedViewEffectDescriptor, RecordDescriptor>(); }
// Both casts come before the first write, so a descriptor of another type gives false and leaves
// the target as it was. typeRecord and headerIndex are inherited members and have to be copied
// along with the three values.
bool CopyTimedDescriptor(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<TimedViewEffectDescriptor*>(to);
  const auto* source = dynamic_cast<const TimedViewEffectDescriptor*>(from);
  if (target == nullptr || source == nullptr) return false;
  target->typeRecord = source->typeRecord;
  target->headerIndex = source->headerIndex;
  target->firstValue = source->firstValue;
  target->secondValue = source->secondValue;
  target->duration = source->duration;
  return true;
}

}  // namespace

// ----- the named table -------------------------------------------------------------

NamedViewEffectTable& NamedViewEffectTable::Get() {
  // The object has no data of its own: its members work on Records(), and the call below makes
  // sure that vector exists.
  static NamedViewEffectTable table;
  Records();
  return table;
}

// A linear search in order of appending, so the earlier of two records with one name wins. The
// result points into the vector: an Append that makes it grow, or a Clear, invalidates it, so use
// it at once as FlashNamed does.
const ViewEffectRecord* NamedViewEffectTable::Find(InternedString name) const {
  for (const ViewEffectRecord& record : Records()) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

void NamedViewEffectTable::Append(const ViewEffectRecord& record) { Records().push_back(record); }
void NamedViewEffectTable::Clear() { Records().clear(); }
int32_t NamedViewEffectTable::Count() const { return static_cast<int32_t>(Records().size()); }

bool NamedViewEffectTable::Load(std::string_view resource) {
  std::string why;
  const DocumentTable document = DocumentCache::LoadTable(std::string(resource), &why);
  if (!document.IsTable()) {
    // An empty reason is taken to mean that the document was read but its root is no table, so a
    // text is made up for the log.
    g_tableUnusable.Log({why.empty() ? std::string(resource) + " does not hold a table" : why});
    return false;
  }
  // The table carries the resource's name without its folder and extension.
  std::string_view stem = resource;
  // For data/view_effects.txt the folder goes first, leaving view_effects.txt, then everything
  // from the first dot, leaving view_effects. In this order a dot in a folder name cannot cut the
  // stem short.
  if (const size_t slash = stem.find_last_of('/'); slash != std::string_view::npos) stem.remove_prefix(slash + 1);
  if (const size_t dot = stem.find('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  const DocumentTable entries = document.GetTable(stem);
  if (!entries.IsTable() || entries.GetCount() == 0) {
    g_tableUnusable.Log({std::string(resource) + " holds no table '" + std::string(stem) + "' of view effects"});
    return false;
  }
  return ReadEntries(entries, resource);
}

namespace {

// Why an entry cannot be a flash, empty when it can.
std::string CheckEntry(const DocumentTable& entry) {
  // Fields are checked in the order they stand, and the first that fails gives the reason. An
  // absent field is no failure: ReadEntries then uses a default or leaves the record's initial
  // value.
  if (!entry.IsTable()) return "is not a table";
  for (int32_t i = 0; i < entry.GetCount(); ++i) {
    const std::string_view key = entry.GetKeyAt(i).View();
    const DocumentNode value = entry.GetChildAt(i);
    if (key == "flagA" || key == "flagB") {
      if (value.GetKind() != NodeKindBool) return "has a '" + std::string(key) + "' that is not true or false";
    } else if (key == "colour") {
      const DocumentArray colour = value.GetArray();
      if (colour.GetCount() != 4) return "has a colour of other than four values";
      for (int32_t k = 0; k < 4; ++k) {
        float component = 0.0f;
        // The range test is negated so that a NaN, for which both comparisons are false, is
        // refused as well.
        if (!colour.GetElement(k).ReadFloat(component, NodeConvertRead) ||
            !(component >= 0.0f && component <= 255.0f)) {
          return "has a colour value that is not a number from 0 to 255";
        }
      }
    } else if (key == "curve") {
      const DocumentArray keys = value.GetArray();
      if (keys.GetCount() > static_cast<int32_t>(KeyframeKeys::MaxKeys)) {
        return "has more than " + std::to_string(KeyframeKeys::MaxKeys) + " curve keys";
      }
      // A curve field without a value passes as a missing curve. Any other value that is not an
      // array has to be caught here, because it would otherwise look like a curve with zero keys.
      if (keys.IsNull() && value.HasValue()) return "has a curve that is not a list of keys";
      // Starting from 0 also refuses a negative first time. Equal times pass: 0, 0.2, 0.2 is
      // accepted, 0, 0.2, 0.1 is not.
      float last = 0.0f;
      for (int32_t k = 0; k < keys.GetCount(); ++k) {
        const DocumentArray pair = keys.GetElement(k).GetArray();
        Float2 point{};
        if (pair.GetCount() != 2 || !pair.GetElement(0).ReadFloat(point.x, NodeConvertRead) ||
            !pair.GetElement(1).ReadFloat(point.y, NodeConvertRead) || !std::isfinite(point.x) ||
            !std::isfinite(point.y)) {
          return "has a curve key that is not a pair of finite numbers";
        }
        if (point.x < last) return "has curve keys whose times go back";
        last = point.x;
      }
    } else {
      return "has an unknown field '" + EscapedExcerpt(key, 40) + "'";
    }
  }
  return {};
}

}  // namespace

// Each entry is checked whole before its values are read, so a refused one leaves no half-made
// record, and the loop goes on to the next. The size limit is all or nothing instead: a table of
// 1025 entries appends none of them.
bool NamedViewEffectTable::ReadEntries(const DocumentTable& table, std::string_view source) {
  bool ok = true;
  if (table.GetCount() > MaxNamedViewEffects) {
    g_tableUnusable.Log({std::string(source.empty() ? "the view effect table" : source) + " holds " +
                         std::to_string(table.GetCount()) + " view effects, more than " +
                         std::to_string(MaxNamedViewEffects)});
    return false;
  }
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const DocumentTable entry = table.GetEntry(i);
    if (const std::string why = CheckEntry(entry); !why.empty()) {
      g_entryRefused.Log({source.empty() ? std::string_view("the view effect table") : source,
                          EscapedExcerpt(table.GetKeyAt(i).View(), 40), why});
      ok = false;
      continue;
    }
    ViewEffectRecord record;
    record.type = FlashType;
    record.flags[0] = entry.GetBool("flagA", false) ? 1 : 0;
    record.flags[1] = entry.GetBool("flagB", false) ? 1 : 0;
    const DocumentArray colour = entry.GetChild("colour").GetArray();
    for (int32_t k = 0; k < 4 && k < colour.GetCount(); ++k) {
      float value = 0.0f;
      colour.GetElement(k).ReadFloat(value);
      record.colour[k] = value * (1.0f / 255.0f);
    }
    auto* curve = MakeOrNull<KeyframeCurve, KeyframeCurve>();
    if (curve == nullptr) continue;
    const DocumentArray keys = entry.GetChild("curve").GetArray();
    for (int32_t k = 0; k < keys.GetCount(); ++k) {
      const DocumentArray pair = keys.GetElement(k).GetArray();
      Float2 key{};
      pair.GetElement(0).ReadFloat(key.x);
      pair.GetElement(1).ReadFloat(key.y);
      curve->keys.push_back(key);
    }
    // Gives the curve at least one key, so that back() below has something to read; such an entry
    // ends up with duration 0.
    if (curve->keys.empty()) curve->keys.push_back(Float2{0.0f, 0.0f});
    // CheckEntry has made sure that times never go back, so the last key has the greatest: keys at
    // 0, 0.1 and 0.4 give a duration of 0.4.
    record.duration = curve->keys.back().x;
    record.curve = CountedRef::Adopt(curve);
    record.name = table.GetKeyAt(i);
    Append(record);
  }
  return ok;
}

// ----- the controller's functions --------------------------------------------------

void FlashNamed(std::string_view name) {
  // The table compares interned names, so the text is interned first. A name the table does not
  // hold does nothing and logs nothing.
  const InternedString key = InternedString::FromText(TextRef(name));
  if (const ViewEffectRecord* record = NamedViewEffectTable::Get().Find(key)) PushBoth(*record);
}

void FlashOut(float duration, float r, float g, float b, float intensity) {
  Flash(duration, r, g, b, intensity, false);
}
void FlashIn(float duration, float r, float g, float b, float intensity) { Flash(duration, r, g, b, intensity, true); }
void StopFlash() { RemoveBoth(FlashType); }

void SetEffect5(float first, float second, bool flag, int32_t view, uint8_t extra) {
  ViewEffectRecord record;
  record.type = Effect5Type;
  record.values[0] = Effect5Base;
  record.values[1] = first;
  record.values[2] = second;
  record.flags[0] = flag ? 1 : 0;
  record.extra = extra;
  ViewEffectManager& manager = GetViewEffectManager();
  // -1 stands for both views; any other number is handed to the manager unchanged.
  if (view == -1) {
    PushBoth(record);
  } else {
    manager.Push(view, record);
  }
}

void SetEffect5Value(float second, int32_t view) { SetEffect5(0.0f, second, false, view, 0); }

void PlayBuiltin(std::string_view name) {
  if (name != BuiltinViewEffectName) {
    g_unknownBuiltin.Log({name});
    return;
  }
  ViewEffectRecord& record = BuiltinRecord();
  record.values[1] = 1.0f;
  PushBoth(record);
}

void StopBuiltin(std::string_view name) {
  if (name != BuiltinViewEffectName) {
    g_unknownBuiltinStop.Log({name});
    return;
  }
  // Type 5 is also what SetEffect5 pushes, so this stop is not limited to the built-in record.
  RemoveBoth(Effect5Type);
}

// For an unknown name *out is left unwritten, so test the result for -1 before reading it.
int32_t LookupBuiltinViewEffect(std::string_view name, const ViewEffectRecord** out) {
  if (name != BuiltinViewEffectName) return -1;
  if (out != nullptr) *out = &BuiltinRecord();
  return Effect5Type;
}

void SetEffect6(float a, float b, float c) { SetEffect67(Effect6Type, a, b, c); }
void SetEffect7(float a, float b, float c) { SetEffect67(Effect7Type, a, b, c); }

void SetEffect8(bool flag, float v0, float v1, float v2, float v3, float v4) {
  ViewEffectRecord record;
  record.type = Effect8Type;
  record.flags[0] = flag ? 1 : 0;
  const float values[5] = {v0, v1, v2, v3, v4};
  for (int i = 0; i < 5; ++i) record.values[i] = values[i];
  PushBoth(record);
}

void SetRenderParameterA(float value) { SetViewEffectParameter(0, value); }
void SetRenderParameterB(float value) { SetViewEffectParameter(1, value); }
void SelectRenderSetting(std::string_view name, int32_t view) { SelectViewSetting(name, view); }

// ----- the timed view effect -------------------------------------------------------

void TimedViewEffectDescriptor::ReadNode(const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  if (!table.IsTable()) return;
  const DocumentTable timing = table.GetTable(TableName);
  // The present value is the fallback for a missing key, and a NaN or infinity is dropped, so a
  // partial table changes only the values it really holds.
  const auto read = [&timing](std::string_view key, float* out) {
    const float f = timing.GetFloat(key, *out);
    if (std::isfinite(f)) *out = f;
  };
  read("first", &firstValue);
  read("second", &secondValue);
  read("duration", &duration);
}

// Writes the three keys under TableName that ReadNode looks up; a key renamed on one side must be
// renamed on the other.
void TimedViewEffectDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  DocumentTable timing;
  timing.SetChild("first", DocumentNode::FromFloat(firstValue));
  timing.SetChild("second", DocumentNode::FromFloat(secondValue));
  timing.SetChild("duration", DocumentNode::FromFloat(duration));
  table.SetChild(TableName, timing.ToNode());
  out = table.ToNode();
}

void TimedViewEffectDescriptor::ReadMember(const MemberDocument* value) {
  const MemberDocument* timing = MemberDocument::GetMember(value, TableName);
  if (timing == nullptr) return;
  // A value that is no number, or none a float can hold, keeps the one before:
  // an effect whose duration is no number never ends.
  const auto read = [timing](std::string_view key, float* out) {
    const MemberDocument* v = MemberDocument::GetMember(timing, key);
    float f = 0.0f;
    // A double such as 1e39 is finite but beyond a float's range of about 3.4e38, hence the
    // checked narrowing instead of a cast.
    if (MemberDocument::GetType(v) == MemberType::Number && NarrowToFiniteFloat(MemberDocument::GetDouble(v), &f))
      *out = f;
  };
  read("first", &firstValue);
  read("second", &secondValue);
  read("duration", &duration);
}

void TimedViewEffectDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  MemberDocument timing = MemberDocument::NewObject();
  MemberDocument::SetMember(&timing, "first", MemberDocument::FromNumber(firstValue));
  MemberDocument::SetMember(&timing, "second", MemberDocument::FromNumber(secondValue));
  MemberDocument::SetMember(&timing, "duration", MemberDocument::FromNumber(duration));
  MemberDocument::SetMember(&out, TableName, static_cast<MemberDocument&&>(timing));
}

// No keys are written here, so the order first, second, duration is what gives the values their
// meaning. ReadBinary reads them by position and must change together with this.
void TimedViewEffectDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteFloat(firstValue);
  writer.WriteFloat(secondValue);
  writer.WriteFloat(duration);
}

bool TimedViewEffectDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // Read into locals first: a short stream, or a value that is not finite, returns false with all
  // three members untouched.
  float first = 0.0f, second = 0.0f, length = 0.0f;
  if (!reader.ReadFloat(&first) || !reader.ReadFloat(&second) || !reader.ReadFloat(&length)) return false;
  if (!std::isfinite(first) || !std::isfinite(second) || !std::isfinite(length)) return false;
  firstValue = first;
  secondValue = second;
  duration = length;
  return true;
}

namespace {
const char* const TimedNodeName = "";
}  // namespace

TimedViewEffect::TimedViewEffect() : JobNode(&TimedNodeName, 1, false), text(ResetText) {
  SetMainThread();
  g_mostRecent = this;
}

// Any destruction clears the pointer, so a world load resets nothing until
// the next instance is made.
TimedViewEffect::~TimedViewEffect() { g_mostRecent = nullptr; }

// A new instance starts with count 1, which belongs to the caller and is given back through
// Release. The result is null when the node's memory cannot be had.
TimedViewEffect* TimedViewEffect::Create() { return new (std::nothrow) TimedViewEffect(); }

void TimedViewEffect::Release(TimedViewEffect* effect) {
  // The count is a plain integer without atomics, so AddRef and Release on one instance must not
  // run on two threads at once.
  if (effect != nullptr && --effect->count <= 0)
    ReleaseAfterFrameGraph(effect, [](void* object) { delete static_cast<TimedViewEffect*>(object); });
}

void TimedViewEffect::Run() { Update(FrameDeltaTime); }

// Compares before it adds, so the end comes after the duration has been passed. With duration 1
// and frames of 0.25, five calls bring elapsed to 1.25, since 1.0 > 1.0 is false on the fifth, and
// the sixth removes the effect. Without a descriptor the duration counts as 0.
void TimedViewEffect::Update(float frameTime) {
  if ((flags & ActiveBit) == 0) return;
  const TimedViewEffectDescriptor* own = GetDescriptor();
  const float duration = own != nullptr ? own->duration : 0.0f;
  if (elapsed > duration) {
    RemoveBoth(TimedType);
    flags &= ~ActiveBit;
    return;
  }
  elapsed += frameTime;
}

void TimedViewEffect::Stop() {
  RemoveBoth(TimedType);
  // With the bit cleared, later updates return at once and do not remove type 0 again, which
  // another pusher may be using by then.
  flags &= ~ActiveBit;
}

namespace {
// Answers false for each object, the same answer TakeControllerDescriptor gives once it has taken
// a descriptor.
bool DescriptorDelivered(ScriptObject*) { return false; }
}  // namespace

void TimedViewEffect::AttachScriptSelf(ScriptObject* object) {
  native_class_detail::BindWeakSelfTo(&weakSelf, object);
  // The callable is set on the class, not on the object, so each attach puts it in slot 0 for all
  // objects of that class.
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable take(&TakeControllerDescriptor);
    scriptClass->ObjectCallable(0) = take;
  }
}

// False means the descriptor was taken. Each early exit answers true and changes neither the state
// nor the class's callables.
bool TakeControllerDescriptor(ScriptObject* object) {
  ScriptValue field;
  if (platform::GetField(object, 0, &field) != 0 || field.Tag() != ScriptValueTag::Pointer) return true;
  // A void pointer must be cast back to the type it was stored as, here RecordDescriptor*, before
  // dynamic_cast can test for the timed kind. A pointer stored as another type would break this.
  auto* descriptor = dynamic_cast<TimedViewEffectDescriptor*>(static_cast<RecordDescriptor*>(field.AsPointer()));
  TimedViewEffect* state = CountedNativeOf<TimedViewEffect>(object);
  if (descriptor == nullptr || state == nullptr) return true;
  state->SetDescriptor(descriptor);
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable delivered(&DescriptorDelivered);
    scriptClass->ObjectCallable(1) = delivered;
    scriptClass->ObjectCallable(2) = delivered;
  }
  return false;
}

TimedViewEffect* MostRecentTimedViewEffect() { return g_mostRecent; }

void ResetTimedEffectText() {
  if (g_mostRecent != nullptr) g_mostRecent->ResetTextNow();
}

// A null curve, an object of another type and a curve without keys all give 0, so Evaluate is
// reached only when there is a key to read.
float SampleViewEffectCurve(const CountedObject* curve, float time) {
  const auto* keys = dynamic_cast<const KeyframeCurve*>(curve);
  return keys != nullptr && !keys->keys.empty() ? keys->Evaluate(time) : 0.0f;
}

bool TimedViewEffectModule::Init() {
  AddUiDescriptorType(TimedViewEffectDescriptor::TypeName, TimedViewEffectGroup, &MakeTimedDescriptor,
                      &CopyTimedDescriptor);
  AddWorldCallback(WorldCallbackPoint::Loading, &ResetTimedEffectText);
  // A missing or damaged table leaves the named flashes it lacks out (the
  // load logs which file and why); the module runs on without them.
  NamedViewEffectTable::Get().LoadDefault();
  // The frame's fade pass samples the flashes' curves through us.
  SetViewCurveSampler(&SampleViewEffectCurve);
  return true;
}

// The descriptor type stays registered (the registry keeps a name once).
void TimedViewEffectModule::Shutdown() {
  // The world callback and the sampler are both taken back, so neither the loading hook nor the
  // fade pass calls in here after shutdown.
  RemoveWorldCallback(WorldCallbackPoint::Loading, &ResetTimedEffectText);
  NamedViewEffectTable::Get().Clear();
  SetViewCurveSampler(nullptr);
}

}  // namespace engine
