// script_api: writes the reference of the script API (docs/script-api.md),
// the editor annotations (docs/script-api.lua) and the list of settings
// (docs/settings.md: every declared setting, its type, its value at start
// and what it does) from what the modules register. It starts the 48 modules as the program does, builds every class
// the environment holds loaders for, binds the global functions, and reads
// each scope's members: their kind, their hash, the signature their checker
// accepts (asked of the checker itself) and the name and summary line of
// the modules' name tables.
//
//   script_api --out DIR     writes the three files into DIR
//   script_api --check DIR   writes them into a temporary folder and fails
//                            (exit 1) when any differs from DIR's
//   script_api --explained   fails (exit 1) when a row of the explained
//                            classes does not say what it does, what its
//                            arguments mean or what it answers (given
//                            class names, those classes instead)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/script_inventory.h"
#include "core/startup/service_types.h"
#include "core/startup/startup_texts.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature_description.h"

namespace engine {
namespace {

struct MemberDoc {
  std::string name;  // "" when no table names it
  uint32_t hash = 0;
  std::string kind;
  bool readOnly = false;
  SignatureDescription signature;
  std::string summary;
  const ScriptNameRow* row = nullptr;  // the name table's row, null when none names it
};

struct ClassDoc {
  std::string name;  // "" when no table names it
  uint32_t hash = 0;
  std::string summary;
  std::vector<MemberDoc> members;
};

struct ModuleDoc {
  int32_t position = 0;
  std::string title;
  std::vector<ClassDoc> classes;
};

std::string Hex(uint32_t hash) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(hash));
  return text;
}

// The class hash the checkers give the script array type (its page is the
// reference's section on arrays).
constexpr uint32_t ArrayTypeHash = 0x40acadd9u;

// A checker's type text as the reference writes it.
std::string ReadableType(const std::string& text) {
  unsigned hash = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "class %8x%c", &hash, &tail) == 1) {
    if (hash == ScriptType::Vector3ClassHash) return "vector";
    if (hash == ArrayTypeHash) return "Array";
    if (const char* name = ScriptClassName(hash)) return name;
    return "class " + Hex(hash);
  }
  if (std::sscanf(text.c_str(), "enum %8x%c", &hash, &tail) == 1) {
    if (const char* name = ScriptClassName(hash)) return std::string("enum ") + name;
    return text;
  }
  return text.empty() ? "?" : text;
}

// The same type for the Lua language server.
std::string LuaType(const std::string& text) {
  const std::string type = ReadableType(text);
  if (type == "int" || type.rfind("enum ", 0) == 0) return "integer";
  if (type == "float") return "number";
  if (type == "bool") return "boolean";
  if (type == "string") return "string";
  if (type == "void") return "nil";
  if (type == "vector") return "vector";
  if (type == "any" || type == "?") return "any";
  if (type == "object" || type == "ref" || type.rfind("class ", 0) == 0) return "userdata";
  return type;  // a named class
}

const char* KindText(platform::VmMemberKind kind) {
  switch (kind) {
    case platform::VmMemberKind::Method: return "method";
    case platform::VmMemberKind::Property: return "property";
    case platform::VmMemberKind::Declared: return "declared";
    default: return "none";
  }
}

std::vector<MemberDoc> ReadScope(ScriptVm* vm, const ScriptScope* scope, uint32_t classHash) {
  std::vector<MemberDoc> members;
  for (int32_t i = 0; i < vm->MemberCount(scope); ++i) {
    const platform::VmMemberInfo info = vm->MemberAt(scope, i);
    if (info.kind == platform::VmMemberKind::None) continue;
    MemberDoc member;
    member.hash = info.nameHash;
    member.kind = KindText(info.kind);
    member.readOnly = info.kind == platform::VmMemberKind::Property && info.setter == nullptr;
    if (info.kind == platform::VmMemberKind::Method) member.signature = DescribeSignature(vm, info.checker);
    if (const ScriptNameRow* row = FindScriptNameRow(classHash, info.nameHash);
        row != nullptr && row->kind != ScriptNameKind::Class) {
      if (IsScriptScaffolding(*row)) continue;  // bound for the binding's checks, not for scripts
      member.name = row->name;
      member.summary = row->summary != nullptr ? row->summary : "";
      member.row = row;
    }
    members.push_back(std::move(member));
  }
  std::sort(members.begin(), members.end(), [](const MemberDoc& a, const MemberDoc& b) {
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    return a.name != b.name ? a.name < b.name : a.hash < b.hash;
  });
  return members;
}

// The arguments as the checker types them, each with the name its summary
// gives it ("x float, y float").
std::string Arguments(const MemberDoc& member) {
  if (member.kind != "method") return "";
  const ScriptSummary summary = ParseScriptSummary(member.summary);
  if (!member.signature.checked) {
    if (summary.arguments.empty()) return "(unchecked)";
    std::string text = "(";
    for (size_t i = 0; i < summary.arguments.size(); ++i) {
      text += (i > 0 ? ", " : "") + std::string(summary.arguments[i].name);
    }
    return text + "; unchecked)";
  }
  std::string text = "(";
  for (size_t i = 0; i < member.signature.arguments.size(); ++i) {
    if (i > 0) text += ", ";
    if (i < summary.arguments.size()) text += std::string(summary.arguments[i].name) + " ";
    text += ReadableType(member.signature.arguments[i]);
  }
  if (!member.signature.complete) text += member.signature.arguments.empty() ? "?" : ", ?";
  return text + ")";
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else if (c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

// What a member does, then what each argument means and what it answers.
std::string Explanation(const std::string& summaryText) {
  const ScriptSummary summary = ParseScriptSummary(summaryText);
  std::string text(summary.text);
  for (const ScriptSummaryArgument& argument : summary.arguments) {
    text += "<br>`" + std::string(argument.name) + "`: " + std::string(argument.meaning);
  }
  if (!summary.result.empty()) text += "<br>Returns " + std::string(summary.result);
  return text;
}

void WriteMemberTable(std::ostream& out, const std::vector<MemberDoc>& members) {
  out << "| member | kind | arguments | result | hash | what it does |\n|---|---|---|---|---|---|\n";
  for (const MemberDoc& member : members) {
    std::string kind = member.kind;
    if (member.readOnly) kind += " (read-only)";
    const std::string result =
        member.kind == "method" && member.signature.checked ? ReadableType(member.signature.result) : "";
    out << "| " << (member.name.empty() ? "(no name)" : "`" + member.name + "`") << " | " << kind << " | "
        << Escape(Arguments(member)) << " | " << Escape(result) << " | `" << Hex(member.hash) << "` | "
        << Escape(Explanation(member.summary)) << " |\n";
  }
}

std::string Markdown(const std::vector<ModuleDoc>& modules, const std::vector<MemberDoc>& globals) {
  std::ostringstream out;
  size_t classes = 0;
  size_t members = 0;
  for (const ModuleDoc& module : modules) {
    classes += module.classes.size();
    for (const ClassDoc& scriptClass : module.classes) members += scriptClass.members.size();
  }
  out << "# The script API\n\n"
      << "Written by `script_api` from what the modules register (`scripts/script_api.sh` writes it again); "
         "do not edit it by hand.\n\n"
      << classes << " classes with " << members << " members, " << globals.size()
      << " global functions and members. A script reaches each by its name or by its hash "
         "(`obj.Velocity`, `obj[0x5c41294e]`). Arguments are the types the member's checker takes, "
         "counted from 1, each with the name its description gives it; `?` marks what the checker does not "
         "say; declared members are the ones scripts implement. A description says what the member does, "
         "then what each argument means and what a method returns. The descriptions live in the modules' "
         "name tables (`*/*_script_names.cpp`); the classes `script_api` lists as explained are checked to "
         "explain every row (CTest `script_api_explained`).\n\n";
  out << "## Arrays\n\n"
      << "### Array `" << Hex(ArrayTypeHash) << "`\n\n"
         "What a member gives or takes as `Array` (or `array`): a list of values of one element type, the member's "
         "description says which. `#a` is its length; `a[1]` to `a[#a]` are its elements (`a[0]` and past the end "
         "are nil); `for i, v in ipairs(a)` walks it. It is no Lua table: `pairs` and the `table` library do not "
         "take it. An empty array (`#a == 0`) is an answer, not a failure: `GetComponentScripts` of an object "
         "whose type lists no components is one.\n\n";
  out << "## Global functions\n\n";
  WriteMemberTable(out, globals);
  for (const ModuleDoc& module : modules) {
    out << "\n## " << module.title << "\n";
    for (const ClassDoc& scriptClass : module.classes) {
      out << "\n### " << (scriptClass.name.empty() ? "(no name)" : scriptClass.name) << " `" << Hex(scriptClass.hash)
          << "`\n\n";
      if (!scriptClass.summary.empty()) out << Escape(scriptClass.summary) << "\n\n";
      if (scriptClass.members.empty()) {
        out << "No members.\n";
      } else {
        WriteMemberTable(out, scriptClass.members);
      }
    }
  }
  return out.str();
}

void WriteFunctionStub(std::ostream& out, const MemberDoc& member, const std::string& owner) {
  const ScriptSummary summary = ParseScriptSummary(member.summary);
  if (!summary.text.empty()) out << "--- " << summary.text << "\n";
  const std::vector<std::string>& arguments = member.signature.arguments;
  std::string parameters;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = "a";
    name.append(std::to_string(i + 1));
    std::string meaning;
    if (i < summary.arguments.size()) {
      name = summary.arguments[i].name;
      meaning = " " + std::string(summary.arguments[i].meaning);
    }
    out << "---@param " << name << " " << LuaType(arguments[i]) << meaning << "\n";
    if (i > 0) parameters.append(", ");
    parameters.append(name);
  }
  if (!member.signature.checked || !member.signature.complete) {
    out << "---@param ... any\n";
    if (!parameters.empty()) parameters.append(", ");
    parameters.append("...");
  }
  const std::string result = member.signature.checked ? LuaType(member.signature.result) : "any";
  if (result != "nil") {
    out << "---@return " << result;
    if (!summary.result.empty()) out << " # " << summary.result;
    out << "\n";
  }
  out << "function " << owner << member.name << "(" << parameters << ") end\n\n";
}

std::string LuaStubs(const std::vector<ModuleDoc>& modules, const std::vector<MemberDoc>& globals) {
  std::ostringstream out;
  out << "---@meta\n-- The script API for the Lua language server, written by `script_api` from what the "
         "modules register; do not edit it by hand.\n\n"
      << "---@class vector\n---@field x number\n---@field y number\n---@field z number\n\n"
      << "---@class Array\n\n";
  for (const ModuleDoc& module : modules) {
    for (const ClassDoc& scriptClass : module.classes) {
      if (scriptClass.name.empty()) continue;
      out << "-- " << module.title << "\n";
      if (!scriptClass.summary.empty()) out << "--- " << scriptClass.summary << "\n";
      out << "---@class " << scriptClass.name << "\n";
      for (const MemberDoc& member : scriptClass.members) {
        if (member.name.empty() || member.kind == "method") continue;
        out << "---@field " << member.name << " " << (member.kind == "declared" ? "fun(self: " + scriptClass.name + ", ...): any" : "any");
        if (!member.summary.empty()) out << " " << ParseScriptSummary(member.summary).text;
        out << "\n";
      }
      out << scriptClass.name << " = {}\n\n";
      out << "---@return " << scriptClass.name << "\nfunction " << scriptClass.name << ".new() end\n\n";
      for (const MemberDoc& member : scriptClass.members) {
        if (!member.name.empty() && member.kind == "method") WriteFunctionStub(out, member, scriptClass.name + ":");
      }
    }
  }
  for (const MemberDoc& member : globals) {
    if (!member.name.empty() && member.kind == "method") WriteFunctionStub(out, member, "");
  }
  return out.str();
}

// Starts the modules, reads what they registered, stops them.
bool Collect(std::vector<ModuleDoc>* modules, std::vector<MemberDoc>* globals) {
  ServiceRegistry registry;
  registry.Set(NewService<ApplicationInfo>());
  if (!StartProgramScriptEnvironment()) return false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment->Vm();
  const size_t before = environment->LoaderHashes().size();
  const bool started = StartModules(&registry);
  if (started) {
    if (!environment->GlobalFunctionsBound()) environment->BindGlobalFunctions();
    std::map<int32_t, ModuleDoc> byPosition;
    for (const RegisteredScriptClass& registered : BuildRegisteredScriptClasses(environment, before)) {
      ModuleDoc& module = byPosition[registered.position];
      module.position = registered.position;
      if (const ModulePositionTexts* texts = GetModulePositionTexts(registered.position)) {
        module.title = "Module " + std::to_string(registered.position) + ": " + texts->shortText;
      } else {
        module.title = registered.position == 0 ? "Registered before the modules start"
                                                : "Registered after the modules started";
      }
      ClassDoc scriptClass;
      scriptClass.hash = registered.hash;
      if (const ScriptNameRow* row = FindScriptNameRow(0, registered.hash);
          row != nullptr && row->kind == ScriptNameKind::Class) {
        scriptClass.name = row->name;
        scriptClass.summary = row->summary != nullptr ? row->summary : "";
      }
      if (registered.built) scriptClass.members = ReadScope(vm, registered.built->Scope(), registered.hash);
      module.classes.push_back(std::move(scriptClass));
    }
    for (auto& [position, module] : byPosition) {
      std::sort(module.classes.begin(), module.classes.end(), [](const ClassDoc& a, const ClassDoc& b) {
        if (a.name.empty() != b.name.empty()) return !a.name.empty();
        return a.name != b.name ? a.name < b.name : a.hash < b.hash;
      });
      modules->push_back(std::move(module));
    }
    *globals = ReadScope(vm, vm->GlobalScope(), 0);
  }
  vm->CollectScriptGarbage();
  ShutdownModules(&registry);
  environment->UnloadClasses();
  StopProgramScriptEnvironment();
  return started;
}

// ---------------------------------------------------------------------------
// The explained classes

// The classes whose every row explains itself: what the member does, the
// meaning of each argument its checker takes and what it answers. A class
// joins the list once its rows are written; "" stands for the global
// functions.
constexpr const char* kExplainedClasses[] = {
    "",
    "ActionNode", "ActionWatchStep", "ActiveService", "ActorEvent", "AimConstraint", "AnimOwnerHolder", "AnimatedModel",
    "AnimationComponent", "AnimationEventListener", "AnimationRampSource", "AnimationStateWatcher", "AreaHitComponent",
    "ArmComponent", "AudioTriggerComponent", "BallisticArcComponent", "BeamHitJob", "BindingWatchStep",
    "BodyConstraintSettings", "BodySet", "BoolParameter", "BoolParameterName", "ByteArray", "ByteBufferValue",
    "CalendarDateTime", "Camera", "CameraHolder", "CharacterController", "CharacterRigidBody", "Client", "ClipHandle",
    "ClipSet", "Cloth", "Component", "ComponentLink", "ConnectionView", "ContextCaptureStep", "ContextPairStep",
    "ControllerRigidBody", "CoreHandler", "CounterService", "CurveApproach", "CurveMotionComponent",
    "CurvePositionApproach", "Damage", "DateTime", "DelegateTable", "DetailRecord", "DirectionDriver", "DocumentTable",
    "Driver", "Duration", "EffectRequestSource", "EffectTarget", "EmptyPayloadA", "EmptyPayloadB", "EngineObjectHandle",
    "EntityRef", "EntitySampler", "EntryDetail", "EntryListHandler", "EntryPage", "EntryRecord", "ExposureReceiver",
    "ExposureSource", "FiveFloatRecord", "FlaggedReference", "FloatParameter", "FloatParameterName", "FloatRecord3",
    "FloatSource", "FlowIdleState", "FlowJoinedState", "FlowRequestingState", "FlowSuspendedState", "FollowTarget",
    "Future", "GameObject", "GateRef", "GeneratedIdentifier", "GridRef", "HighResolutionTimer", "HitRecord",
    "HitTarget", "HostedMovieView", "IdValueRecord", "IdValuesRecord", "Identity", "InputDirectionDriver",
    "IntParameterName", "IntegerValue", "InterpolatingReceiver", "JiggleComponent", "JiggleParams", "KeyValueRecord",
    "KeyedRecord", "LayerSet", "LinearApproach", "LinkRecord", "LinkSample", "LinkTriple", "LinkWrapper",
    "LinkedFloatRecord3", "LinkedFloatRecord6", "LinkedObjectRecord", "LocalizedValueRecord", "LocomotionDriver",
    "MapMarker", "MapSector", "MapWidget", "MarkerIcon", "MarkerIconWithArrow", "Mesh", "MeshEdgeHit",
    "MeshSurfaceProbe", "ModedRemoteObject", "ModelObject", "ModelShapes", "ModelTracker", "ModelVariation", "Motion",
    "MotionTracker", "MovieView", "NamedEntryListObject", "NamedImageSlot", "NamedInteger", "NamedList", "NamedLocator",
    "NamedPairValue", "NamedStopwatch", "NamedValue", "NavAgent", "NavAreaVolume", "NavCharacter", "NavEdge",
    "NavEmptyObject", "NavLink", "NavLinkGraph", "NavLinkNode", "NavLinkedVolume", "NavMarker", "NavMarkerPair",
    "NavMotionParams", "NavNamedResource", "NavObserver", "NavParameterSet", "NavPath", "NavPathFinder",
    "NavPathFollower", "NavPathRequest", "NavQueryFilter", "NavRegionNode", "NavRegisteredItem", "NavRouteQuery",
    "NavRouteResult", "NavRouteStep", "NavSettings", "NavShapeGroup", "NavShapePlacement", "NavTracker", "NavUpdater",
    "NavWeightedRef", "NavWorld", "Navmesh", "NewMapHudInstance", "NodeColorBinding", "NodeEffectBinding",
    "NodeEffectParams", "NodePlaneComponent", "NodeTimingComponent", "ObjectHolderValue", "ObjectPairValue",
    "ObjectSlot", "ObjectSpawner", "OrbitCamera", "Outline", "OwnBody", "OwnedReplicated", "PairContainer", "PairEntry",
    "PairIdentity", "PairLists", "PairSummary", "PathFollower", "PeerAddress", "PhysicsBody", "PhysicsModelComponent",
    "PhysicsProbe", "PlainFrameStep", "PlainNodeA", "PlainNodeB", "PlainNodeC", "PlainStep", "PlaybackRemoteObject",
    "PluginChannel", "PositionApproach", "PositionApproachBase", "PresenceWatcher", "Probe", "ProportionalApproach",
    "ProportionalPositionApproach", "ProximitySensor", "ProxyBehaviour", "ProxyClusterer", "QueryFilter",
    "RagdollComponent", "RagdollConstraint", "RailConstraint", "ReceivedFlag", "ReceivedFloat", "RecordIndex",
    "RecordNode", "RecordNodeFloat", "RecordNodePair", "RecordNodePoint", "RecordPicker", "RecordingPlayback",
    "RegionRecord", "RemoteNetObject", "RemoteTransformBuffer", "ReplicaHub", "RequestSlotRecord", "ResourceLoader",
    "ResourceRequest", "RigidBody", "RigidBodyComponent", "RigidBodyLink", "RotationApproach", "SampledSensor",
    "ScalarApproach", "ScalarSetting", "SceneObjectWrapper", "SceneQuery", "ScriptFilter", "ScriptFlagFloatRecord",
    "ScriptIntFloat2Record", "ScriptIntFloatRecord", "ScriptIntRecord", "ScriptObjectFloatRecord", "SecondHandler",
    "SectorBand", "SectorWidget", "SegmentTestJob", "SentFlag", "SentFloat", "SequenceStep", "Server", "ServiceClient",
    "ServiceListener", "ServiceManager", "ServiceObjectA", "ServiceObjectB", "ServiceObjectC", "ServiceObjectD",
    "ServiceOwnerValue", "ServiceRecord10", "ServiceRecord11", "ServiceRecord12", "ServiceRecord16", "ServiceRecord18",
    "ServiceRecord2", "ServiceRecord24", "SessionEndpointRecord", "SessionMarkerA", "SessionMarkerB", "SessionMarkerC",
    "SessionRecord", "SessionRequest", "SessionsRecord", "Sfx", "ShapeFilter", "SharedByteBuffer", "SightBox",
    "SightSphere", "SkeletonLink", "SmoothingReceiver", "SnapshotTimeline", "Sound", "SoundEmitterObject",
    "SoundInstance", "SoundSystem", "SphereTarget", "SpringSet", "StallDetector", "StateNotifier", "StateRecord",
    "StatusRecord", "StepScript", "StepSequence", "StreamChannel", "StreamReader", "StringPairIntValue",
    "SubscriptionsRecord", "SurfaceEffectSource", "SwayController", "TargetTracker", "TaskQueueHandle", "TaskWatcher",
    "TextBuffer", "TextContainsStep", "TextEqualsStep", "TextInputListener", "TextPair", "TextTriple", "TextureRequest",
    "TimedBindingWatchStep", "TimelineActorComponent", "TimelineAgent", "TimelineEvent", "TimelineLinkComponent",
    "TimelineRecord", "TimelineRecordA", "TimelineRecordB", "TimelineRecordC", "TimelineStateBlob", "TimelineToken",
    "TimelineTransformComponent", "Timer", "TrackPlayer", "Tracker", "TrackerSelection", "TrackerTarget",
    "TransformHolderRef", "TransformMotion", "TransformReplicator", "TransformSettings", "TransformWatcher",
    "TriggerParameter", "TriggerParameterName", "TupleCounter", "TupleCounterTable", "TypedDocument",
    "UiAnchoredWidget", "UiBareElementA", "UiBareElementB", "UiBareElementC", "UiButton", "UiColorTransform",
    "UiComboBox", "UiContentLoader", "UiDrawingSurface", "UiElement", "UiElementTools", "UiFloatObjectRecord",
    "UiInputElement", "UiInputEvent", "UiLabel", "UiLabelElement", "UiList", "UiListItem", "UiMenu", "UiNamedElement",
    "UiOptionStepper", "UiPairList", "UiScalarTriple", "UiSlider", "UiTextArea", "UiTextElement", "UiTextHolderRecord",
    "UiTextInput", "UiTextStyleRule", "UiVideo", "UiWorldMarker", "UiWorldMarkerManager", "UiWorldPanel",
    "UiWorldPlain", "UiWorldTarget", "UserId", "ValueHistoryRecord", "ValuePair", "VectorParameter",
    "VectorParameterName", "VehicleComponent", "VelocityTracker", "VideoPlayer", "ViewChangeStep", "ViewConeSensor",
    "ViewEffectController", "ViewOwnerWrapper", "ViewSettings", "ViewTextureClient", "VoiceChat", "VoiceLink",
    "VoiceRelay", "VolumeRecordHandle", "WanderAreaRef",
};

// The lines that say what the listed classes' rows fail to explain.
std::vector<std::string> ExplanationProblems(const std::vector<ModuleDoc>& modules, const std::vector<MemberDoc>& globals,
                                             const std::vector<std::string>& classes) {
  std::map<std::string, const std::vector<MemberDoc>*, std::less<>> byName;
  byName[""] = &globals;
  for (const ModuleDoc& module : modules) {
    for (const ClassDoc& scriptClass : module.classes) {
      if (!scriptClass.name.empty()) byName[scriptClass.name] = &scriptClass.members;
    }
  }
  std::vector<std::string> problems;
  for (const std::string& className : classes) {
    const std::string label = className.empty() ? "the global functions" : className;
    const auto found = byName.find(className);
    if (found == byName.end()) {
      problems.push_back(label + ": no class of this name is registered");
      continue;
    }
    for (const MemberDoc& member : *found->second) {
      if (member.row == nullptr) {
        problems.push_back(label + ": the member " + Hex(member.hash) + " has no name");
        continue;
      }
      const bool known = member.kind == "method" && member.signature.checked && member.signature.complete;
      const int argumentCount = known ? static_cast<int>(member.signature.arguments.size()) : -1;
      const bool answers = known && ReadableType(member.signature.result) != "void";
      for (const std::string& problem : ScriptSummaryProblems(*member.row, argumentCount, answers)) {
        problems.push_back(label + ": " + problem);
      }
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------
// The settings page

const char* SettingType(const ConfigVariable* variable) {
  if (dynamic_cast<const BoolVariable*>(variable) != nullptr) return "bool";
  if (dynamic_cast<const IntVariable*>(variable) != nullptr) return "int";
  if (dynamic_cast<const Int64Variable*>(variable) != nullptr) return "int (64-bit)";
  if (dynamic_cast<const FloatVariable*>(variable) != nullptr) return "float";
  if (dynamic_cast<const StringVariable*>(variable) != nullptr) return "string";
  if (dynamic_cast<const StringListVariable*>(variable) != nullptr) return "list of strings";
  if (dynamic_cast<const IntListVariable*>(variable) != nullptr) return "list of ints";
  if (dynamic_cast<const TextPairVariable*>(variable) != nullptr) return "text pair";
  if (dynamic_cast<const DocumentVariable*>(variable) != nullptr) return "document";
  return "value";
}

// What the settings a person sets most do (the rest say what their names
// say; the source that reads one is found by its name in quotes).
const std::map<std::string, std::string, std::less<>>& SettingMeanings() {
  static const std::map<std::string, std::string, std::less<>> meanings = {
      {"log.level", "lowest log level shown, 1 (traces) to 6 (failures); 7 shows nothing"},
      {"StartWorld", "the world the run loads, its file without `.wld` (`data/worlds/start`); its scripts come from "
                     "the `scripts` folder beside the worlds folder"},
      {"window.mode", "`window` opens a window on the desktop (as `--window` does); anything else runs headless"},
      {"window.width", "the window's width in pixels"},
      {"window.height", "the window's height in pixels"},
      {"input.devices", "`system` reads the machine's keyboard, mouse and pads; `virtual` keeps the scripted input"},
      {"InputEnabled", "makes the input system and its device list at the input module's start"},
      {"UiDemoMovie", "the UI movie the run's UI view loads (none when empty)"},
      {"testBench", "shows the demonstrations made to exercise the runtime rather than to be looked at: a row of "
                    "flares where no light is, a flash of the view at the start, marks on an unseen moving box and a "
                    "vignette over every frame"},
      {"session.mode", "`local` (one process), `host` (waits for players) or `join` (joins a host)"},
      {"net.transport.packetSecurity", "seals and authenticates every datagram of the sessions"},
      {"net.transport.peerCount", "how many peers a transport keeps; 0 does not start it"},
      {"physics.assetFolder", "the folder the physics assets are read from"},
      {"audio.device", "`loopback` mixes into a file (`audio.mixFile`) instead of a sound card"},
      {"audio.mixFile", "the WAV file a loopback device writes the mix into"},
      {"audio.banks", "the sound banks the audio module loads, as a list of paths without extension"},
      {"AnimationMainArenaSize", "the animation runtime's main arena, in MB (0 hands out nothing)"},
      {"AnimationLargeMainArenaSize", "the animation runtime's large main arena, in MB (0 hands out nothing)"},
      {"AnimationWorkerArenaTotal", "the animation workers' arenas in all, in MB"},
      {"AnimationWorkerArenaMinimum", "the least arena of one animation worker, in MB"},
      {"AnimationRestingLimit", "an animation budget of the runtime (0 at start: set it with the arenas)"},
      {"AnimationRestingLimitSecond", "an animation budget of the runtime (0 at start: set it with the arenas)"},
      {"AnimationPoolStepLimit", "an animation budget of the runtime (0 at start: set it with the arenas)"},
      {"JobWorkerThreads", "how many job workers run the frame's jobs (a headless host uses 1 unless set)"},
      {"MaxFrameRate", "the frames a second a paced run keeps to (the session's tick rate, 30, unless set)"},
      {"net.session.eventListAge", "how many rotations an entity event waits to be sent; at 0 one not sent in its "
                                   "own frame is dropped"},
      {"net.transport.issueReportInterval", "the window of the transport's log limiter, in ms: a line an outside "
                                            "sender can cause is written at most twice a window"},
      {"net.transport.serviceSettingA", "the stall check's send window, in ms: a peer is checked only while "
                                        "something was sent to it within it (0: no stall check)"},
      {"net.transport.serviceSettingB", "the stall check's report time, in ms: a stall is noted once nothing was "
                                        "delivered for it"},
      {"net.transport.serviceSettingC", "the least connected time, in ms, before a stalled peer is dropped"},
      {"net.transport.serviceSettingD", "the no-delivery time, in ms, that drops a peer"},
      {"net.replication.bufferTimeMs", "the sample buffer of replicated timed fields, in ms"},
      {"net.replication.clockDelayMs", "how far the playing clock of replicated timed fields runs behind, in ms"},
      {"net.replication.clockWindow.min", "the lower edge of the playing clock's window, in ms"},
      {"net.replication.clockWindow.max", "the upper edge of the playing clock's window, in ms"},
      {"physics.modelCollisionLists", "makes the model collision lists, so that the collision layer pass runs"},
      {"render.device", "the render device: `vulkan` draws on the GPU, `record` records the frames' calls only"},
      {"render.targetWidth", "the width the scene is drawn at before it is scaled to the output (0: the output's; "
                             "with the height 0 the height follows the output's aspect)"},
      {"render.targetHeight", "the height the scene is drawn at before it is scaled to the output (0: the output's)"},
      {"graphics.qualityPreset", "`low`, `medium`, `high` or `ultra`: the sun's shadow map (512 to 4096 texels a "
                                 "side), the shadow cascades and the effects' resolution; empty: chosen from the "
                                 "graphics adapter at start"},
      {"session.address", "`host:port`, an IPv4 address and a port: where a host binds, where a client connects"},
      {"session.localAddress", "where a joining process binds (any address, a port the system picks unless set)"},
      {"session.players", "how many clients a host takes, within the transport's peer limit"},
      {"services.localUserName", "the local user's name the service manager answers"},
      {"ui.fontFile", "the font file the UI's text is drawn with; an unusable one logs one error and the default "
                      "is used"},
      {"audio.occlusionMoveDistance", "how far, in metres, a sound or the listener moves before the occlusion is "
                                      "worked out again"},
  };
  return meanings;
}

// A value as the settings file writes it.
std::string SettingValueText(const ConfigVariable* variable) {
  const MemberDocument value = variable->ToValue();
  EngineString out;
  MemberDocument::ToText(&value, out, MemberTextCompact, 0);
  return std::string(out.View());
}

std::string SettingsMarkdown() {
  EnsureStartupGlobals();
  CommandRegistry* settings = GetSettings();
  std::map<std::string, std::pair<std::string, std::string>> rows;  // name -> type, value at start
  for (int32_t i = 0; settings != nullptr && i < settings->VariableCount(); ++i) {
    const ConfigVariable* variable = settings->VariableAt(i);
    if (variable == nullptr || variable->Name().Empty()) continue;
    rows.emplace(std::string(variable->Name().View()),
                 std::make_pair(std::string(SettingType(variable)), SettingValueText(variable)));
  }
  std::ostringstream out;
  out << "# Settings\n\n"
      << "Written by `script_api` from the settings the program declares (`scripts/script_api.sh` writes it "
         "again); do not edit it by hand.\n\n"
      << rows.size()
      << " settings. Set one in the file `GAME_SETTINGS` names (`set <name> <value>`, one a line) or for one run "
         "with `--set <name> <value>`; an unknown name is refused naming the file and line. The value at start is "
         "what the program has before any settings file; `run/settings.txt` sets a few more (see the README).\n\n"
      << "| setting | type | at start | what it does |\n|---|---|---|---|\n";
  const auto& meanings = SettingMeanings();
  for (const auto& [name, row] : rows) {
    const auto meaning = meanings.find(name);
    std::string value = row.second.empty() ? "(empty)" : row.second;
    if (value.size() > 60) value = value.substr(0, 57) + "...";
    out << "| `" << Escape(name) << "` | " << row.first << " | `" << Escape(value) << "` | "
        << (meaning != meanings.end() ? Escape(meaning->second) : std::string()) << " |\n";
  }
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int Main(int argc, char** argv) {
  const bool explained = argc >= 2 && std::strcmp(argv[1], "--explained") == 0;
  if (!explained &&
      (argc != 3 || (std::strcmp(argv[1], "--out") != 0 && std::strcmp(argv[1], "--check") != 0))) {
    std::fprintf(stderr, "usage: script_api --out DIR | --check DIR | --explained [CLASS...]\n");
    return 2;
  }
  const bool check = std::strcmp(argv[1], "--check") == 0;
  const std::string folder = explained ? "" : argv[2];
  // --explained CLASS... checks the named classes instead of the list
  // ("-" for the global functions), for a class being written.
  std::vector<std::string> classes;
  for (int i = 2; explained && i < argc; ++i) classes.push_back(std::strcmp(argv[i], "-") == 0 ? "" : argv[i]);
  if (explained && classes.empty()) classes.assign(std::begin(kExplainedClasses), std::end(kExplainedClasses));
  // The modules' own lines stay off the terminal; the name tables'
  // refusals are said below.
  SetStandardErrorLogging(false);
  std::vector<ModuleDoc> modules;
  std::vector<MemberDoc> globals;
  const bool collected = Collect(&modules, &globals);
  SetStandardErrorLogging(true);
  for (const std::string& line : IndexScriptNames()) std::fprintf(stderr, "script_api: %s\n", line.c_str());
  if (!collected) {
    std::fprintf(stderr, "script_api: the modules did not start\n");
    return 1;
  }
  if (explained) {
    const std::vector<std::string> problems = ExplanationProblems(modules, globals, classes);
    for (const std::string& line : problems) std::fprintf(stderr, "script_api: %s\n", line.c_str());
    if (!problems.empty()) {
      std::fprintf(stderr, "script_api: %zu rows of the explained classes do not explain themselves; their "
                   "summaries are in the modules' *_script_names.cpp tables\n", problems.size());
    }
    return problems.empty() ? 0 : 1;
  }
  const std::string markdown = Markdown(modules, globals);
  const std::string stubs = LuaStubs(modules, globals);
  const std::string settingsPage = SettingsMarkdown();
  if (!check) {
    if (!WriteFile(folder + "/script-api.md", markdown) || !WriteFile(folder + "/script-api.lua", stubs) ||
        !WriteFile(folder + "/settings.md", settingsPage)) {
      std::fprintf(stderr, "script_api: cannot write into %s\n", folder.c_str());
      return 1;
    }
    return 0;
  }
  // The check writes what it made into a folder of its own, so that a
  // difference can be looked at, and compares.
  char temporary[] = "/tmp/script_api_XXXXXX";
  if (mkdtemp(temporary) == nullptr) return 1;
  const std::string made = temporary;
  WriteFile(made + "/script-api.md", markdown);
  WriteFile(made + "/script-api.lua", stubs);
  WriteFile(made + "/settings.md", settingsPage);
  int differing = 0;
  for (const char* name : {"script-api.md", "script-api.lua", "settings.md"}) {
    if (ReadFile(folder + "/" + name) != ReadFile(made + "/" + name)) {
      std::fprintf(stderr, "script_api: %s/%s differs from what the modules register now (%s/%s); "
                   "scripts/script_api.sh writes it again\n", folder.c_str(), name, made.c_str(), name);
      ++differing;
    }
  }
  if (differing == 0) {
    for (const char* name : {"script-api.md", "script-api.lua", "settings.md"}) std::remove((made + "/" + name).c_str());
    rmdir(made.c_str());
  }
  return differing == 0 ? 0 : 1;
}

}  // namespace
}  // namespace engine

int main(int argc, char** argv) { return engine::Main(argc, argv); }
