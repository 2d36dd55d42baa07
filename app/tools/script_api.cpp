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
                    "flares where no light is, the lamp flare's ring and spot, an aim arc rising from the floor's "
                    "corner, the sample video in the UI's frame, a flash of the view at the start, marks on an unseen "
                    "moving box and a vignette over every frame"},
      {"session.mode", "`local` (one process), `host` (waits for players) or `join` (joins a host); anything "
                       "else ends the start with exit code 2"},
      {"net.transport.packetSecurity", "seals and authenticates every datagram of the sessions"},
      {"net.transport.peerCount", "how many peers a transport keeps (a host keeps up to 16 records more for unfinished handshakes, 32 in all); 0 does not start it"},
      {"physics.assetFolder", "the folder the physics assets are read from"},
      {"audio.device", "`loopback` mixes into a file (`audio.mixFile`) instead of a sound card"},
      {"audio.mixFile", "the WAV file a loopback device writes the mix into"},
      {"audio.banks", "the sound banks the audio module loads, as a list of paths without extension"},
      {"AnimationMainArenaSize", "the animation runtime's main arena, in MB (0 hands out nothing)"},
      {"AnimationLargeMainArenaSize", "the animation runtime's large main arena, in MB (0 hands out nothing)"},
      {"AnimationWorkerArenaTotal", "the animation workers' arenas in all, in MB"},
      {"AnimationWorkerArenaMinimum", "the least arena of one animation worker, in MB"},
      {"AnimationRestingLimit", "the soft limit of animation components whose ragdoll bodies lie at rest: beyond it the frame-end pass reduces the excess (0 at start)"},
      {"AnimationRestingLimitSecond", "the hard limit of animation components whose ragdoll bodies lie at rest: beyond it the frame-end pass retires the excess (0 at start)"},
      {"AnimationPoolStepLimit", "the most instance-pool steps the animation module takes in one frame (0 at start)"},
      {"JobWorkerThreads", "how many job workers run the frame's jobs (a headless host uses 1 unless set; at most 256)"},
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
      {"environment.preset", "the environment preset both channels show, in place of the world's default"},
      {"environment.secondPreset", "the environment preset the second channel shows"},
      {"environment.blendTo", "an environment document the first channel blends to"},
      {"environment.show", "an environment document both channels show at once"},
      {"environment.stateTo", "a document of extended environment lists the first channel blends to"},
      {"environment.globals", "a document the global environment parameters are taken from"},
      {"environment.blendSeconds", "how long an environment blend a setting asks for takes, in seconds"},
      {"render.device", "the render device: `vulkan` draws on the GPU, `record` runs the frames on the recording back "
                        "end (no GPU: their operations kept, nothing drawn)"},
      {"render.targetWidth", "the width the scene is drawn at before it is scaled to the output (0: the output's; "
                             "with the height 0 the height follows the output's aspect)"},
      {"render.targetHeight", "the height the scene is drawn at before it is scaled to the output (0: the output's)"},
      {"graphics.qualityPreset", "`low`, `medium`, `high` or `ultra`: the sun's shadow map (512 to 4096 texels a "
                                 "side), the shadow cascades and the effects' resolution; empty: chosen from the "
                                 "graphics adapter at start"},
      {"session.address", "`host:port`, an IPv4 address or a host name and a port: where a host binds, where a "
                          "client connects; with `session.mode` host or join one that is no host:port ends the "
                          "start with exit code 2"},
      {"session.playOnAlone", "a join that fails for good (no host, another secret, a full session, a refusal) "
                              "plays on alone instead of ending the run with exit code 4"},
      {"session.joinSeconds", "how long a first join that failed is tried again, with growing delays (1 s to "
                              "8 s), counted from its first attempt; 0 or less: one attempt"},
      {"session.rejoinSeconds", "how long a client that lost its host tries to rejoin, with growing delays (1 s "
                                "to 8 s); 0 or less: never"},
      {"session.localAddress", "where a joining process binds (any address, a port the system picks unless set)"},
      {"session.players", "how many clients a host takes, within the transport's peer limit"},
      {"services.localUserName", "the local user's name the service manager answers"},
      {"ui.fontFile", "the font file the UI's text is drawn with; an unusable one logs one error and the default "
                      "is used"},
      {"audio.occlusionMoveDistance", "how far, in metres, a sound or the listener moves before the occlusion is "
                                      "worked out again"},
      {"AlternateTypeLookup", "object types are looked up by name ignoring case when creating objects by type name"},
      {"AnimationAssetFolder", "the folder animation assets (`.anim`) are read from when the override folder does"
       " not hold them"},
      {"AnimationAssetOverrideFolder", "a folder searched for animation assets before `AnimationAssetFolder`"},
      {"AnimationComponentInsertFirst", "the animation components' advance job puts a component it takes at once"
       " at the front of its list, and hands its components out in batches by cost, instead of appending them"},
      {"AnimationEventTrace", "taken when the animation module starts: every event an animation event listener"
       " hears is logged (level 3) with the animation's, the listener's and the event's names"},
      {"AnimationEventTraceFilter", "with `AnimationEventTrace`, only events of animations whose name holds this"
       " text are logged (all when empty)"},
      {"AnimationEventsSuspended", "taken when the animation module starts: while set, animation tag watchers read"
       " inactive and event listeners post nothing"},
      {"AnimationJobOption", "taken when the animated models start: their update job times each component and"
       " hands them out in batches by cost"},
      {"AverageDeltaTime", "the frame's delta time is the mean of this frame's and the last one's"},
      {"BackgroundAffinity", "the processor mask of the background thread pool (0: any processor)"},
      {"BackgroundMaxFrameRate", "the frames a second a paced run keeps to while its window is in the background"},
      {"BackgroundThreads", "how many background pool threads run (0: chosen from the processor count; at most 256)"},
      {"BoostAffinity", "the processor mask the worker pool and a plug-in's worker take while the plug-in's boost is"
       " on"},
      {"BoostAnimationJobPriority", "taken when the animated models start: their update job's instances run at"
       " `ReplicatedBoostPriority`"},
      {"BoostPoolValue", "the worker pool's priority while a plug-in's boost is on"},
      {"BoostPriority", "a plug-in worker thread's priority while its boost is on"},
      {"CursorClipDisabled", "the input bridge never confines the mouse cursor to the window"},
      {"EscapeKeyDisabled", "the Escape key is not handled by the input bridge (it does not end or pause the run)"},
      {"ForceOptionFlag", "every world load sets the load options' flag option"},
      {"InputReserved", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"InputText", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"JobBroadcastValue", "how many instances of a plug-in's job are made (the plug-in loader's broadcast count)"},
      {"JobSystemReserved", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"JobWorkerAffinity", "the processor mask of the job worker pool (0: any processor)"},
      {"JobWorkerPriority", "the job workers' thread priority (also a boosted replicated job's)"},
      {"MainThreadAffinity", "the processor mask the main thread is bound to at start (0: not bound)"},
      {"MinimalMode", "a reduced run: the frame tick skips its optional work, pacing spins instead of sleeping,"
       " animation runs reduced"},
      {"ModelStreamingDisabled", "model objects set their models up at once instead of waiting for streamed data"},
      {"MouseSwitchDelay", "seconds without mouse input before the input system switches from the mouse to another"
       " device"},
      {"PoolValueOffA", "the first pool value a plug-in's job pool returns to when its boost ends"},
      {"PoolValueOffB", "the second pool value a plug-in's job pool returns to when its boost ends"},
      {"PoolValueOnA", "the first pool value a plug-in's job pool takes while its boost is on"},
      {"PoolValueOnB", "the second pool value a plug-in's job pool takes while its boost is on"},
      {"PriorityPoolAffinity", "the processor mask of the priority thread pool (0: any processor)"},
      {"RenderPoolAffinity", "the processor mask of the render thread pool (0: any processor)"},
      {"ReplicatedBoostPriority", "the thread priority a boosted replicated job's threads take"},
      {"ReplicatedInstanceCount", "how many instances a replicated job runs (0: one per worker; at most 256)"},
      {"SceneEventRecording", "world scenes record their events (the scene recorder)"},
      {"SecondWorldFolder", "a second folder worlds are looked for in after the start world's folder"},
      {"SimulationStartFrame", "the frame before which the frame tick does not step the simulation"},
      {"SingleThreadAffinity", "the processor mask of the single-thread pool (0: any processor)"},
      {"SingleThreadPriority", "the thread priority of the single-thread pool"},
      {"SkipNamedRecordData", "named records are read without their data"},
      {"SmoothFrameTime", "the frame's delta time is smoothed toward `SmoothingFrameRate`"},
      {"SmoothingFrameRate", "the frames a second the smoothed delta time (`SmoothFrameTime`) follows"},
      {"StreamingEnabled", "worlds may be streamed in (without it a stream request is refused)"},
      {"TickRate", "simulation steps a second of the timeline controllers: a started controller steps no faster"
       " than this (its step length is at least 1 / `TickRate`); 0 leaves each controller the step length its"
       " script gives"},
      {"UiAssetList", "the UI asset list document: the map HUD's screens hear every name it lists (none when empty)"},
      {"UiAssetListDisabled", "the UI asset list (`UiAssetList`) is not read"},
      {"UiMovieDependencies", "the file that lists the UI movies' dependencies"},
      {"UiMovieFolder", "the folder whose UI movies the UI lists, once, when it first requests or lists movies"
       " (none when empty)"},
      {"UiRequireForegroundWindow", "the UI cursor ignores the mouse while the game window is not the foreground window"},
      {"ViewSettingsFolder", "the folder of the view settings: presets in `presets/`, defaults in `defaults/`,"
       " arrays in `arrays/`"},
      {"WorldArchive", "the start world is read from a world archive instead of its `.wld` file"},
      {"WorldLoadMode", "`server`: a run without background pools loads worlds in server mode"},
      {"WorldNamedResources", "the start world is read as a named resource instead of its `.wld` file"},
      {"audio.enabled", "the audio module starts its sound system (the run's audio scene sets it)"},
      {"audio.frameJobOrder", "the audio frame job runs in the other order of the frame's jobs (its graph edges swap)"},
      {"audio.listenerUpAsIs", "the listener's up vector is used as the view gives it, not negated"},
      {"audio.occlusionBlockedFactor", "the gain factor of a sound whose occlusion probes are all blocked"},
      {"audio.occlusionDisabled", "no occlusion probes: sounds are never occluded"},
      {"audio.occlusionInnerGain", "the step by which the inner occlusion gain moves per update"},
      {"audio.occlusionInnerRatio", "the least ratio of the inner occlusion probes"},
      {"audio.occlusionMoveRatio", "how far, relative to its distance, a sound must move before its occlusion is"
       " probed again"},
      {"audio.occlusionOuterGain", "the step by which the outer occlusion gain moves per update"},
      {"audio.occlusionOuterRatio", "the least ratio of the outer occlusion probes"},
      {"audio.occlusionSmoothing", "the smoothing of occlusion changes, in ms (0 or below: none, a change is heard at once)"},
      {"audio.outputDevice", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.allowConsole", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.autosaveSeconds", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.benchmark", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.branch", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"core.buildHost", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.buildLabel", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.buildTime", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.commandFile", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.dataFolder", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.deterministic", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.developerMode", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.gameName", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.launchOptions", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.modFolder", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.muteOnStart", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.noSplash", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.organisation", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.overrides", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.patchFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.platformTag", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.printVersion", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.replayFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.revision", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.safeMode", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.screenshotFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.startMap", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.startMode", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.storageFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.tempFolder", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.traceAllocations", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"core.traceJobs", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.unattended", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"core.userFolder", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"crash.folder", "the folder crash dumps are written to"},
      {"crash.overrideText", "a text sent with crash reports in place of the generated one"},
      {"crash.reportAddress", "the address crash reports are sent to"},
      {"crash.reportingEnabled", "the crash handler is installed at start (its dumps go to `crash.folder`) and crash"
       " reports are sent (to `crash.reportAddress`)"},
      {"debug.graphFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"effects.gameplay.presentationOff", "gameplay effect modules marked presentation-only are skipped"},
      {"effects.gameplay.requestBudget", "how many gameplay effect requests are served per frame"},
      {"effects.gameplay.requestMaxAge", "the frames a gameplay effect request may wait before it is dropped"},
      {"engine.breakOnError", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.crashDialogs", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.headlessAudio", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.headlessMode", "session and frame reports are marked as a server's instead of a client's"},
      {"engine.logFile", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"engine.logTimestamps", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.logToFile", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.overrides", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.pauseWhenUnfocused", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"engine.profile", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"engine.settingsVersion", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"engine.verboseStartup", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"graphics.highEndFeatureEnabled", "a discrete adapter may get the high-end quality level at start"},
      {"graphics.minAdapterValue", "the least adapter performance value for the high-end quality level"},
      {"graphics.minHostValue", "the least host performance value for the high-end quality level"},
      {"graphics.minVideoMemoryMB", "the least video memory, in MB, for the high-end quality level"},
      {"hudStartMovie", "the HUD movie shown at start (none when empty)"},
      {"hudStartMovieSecond", "the second movie of the HUD's start view"},
      {"hudViewTexturesEnabled", "the map HUD makes its view texture pool"},
      {"input.bindingsFile", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"input.rawMouse", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"navigation.buildWhenNothingFits", "a navigation rebuild runs even when no stored mesh fits"},
      {"navigation.dataFolder", "the folder navigation data is read from and written to"},
      {"net.applyInTransformUpdate", "replicated transforms are applied in the entity's transform update instead of"
       " on arrival"},
      {"net.bindAddress", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"net.deltaFloatsEnabled", "quantized floats and vectors within their delta range are sent as deltas"},
      {"net.logPackets", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"net.maxInterpolationSpeed", "the fastest a replicated transform is interpolated, in m/s; faster jumps are"
       " snapped"},
      {"net.peers", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"net.proxy", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"net.replication.doubleBuffer", "replicated timed fields keep twice the samples"},
      {"net.session.defaultLinkIdentity.pattern", "the bit pattern of the default link identity given to scripts"},
      {"net.session.defaultLinkIdentity.value", "the value of the default link identity given to scripts"},
      {"net.session.keepStatsForever", "peer statistics are kept while valid, not only for their window"},
      {"net.session.maxKeptFiles", "how many of the network's local files are kept when they are pruned"},
      {"net.session.objectMessageLimitA", "the size above which a script object message is limited"},
      {"net.session.objectMessageLimitB", "the interval, in messages, at which a limited script object message is"
       " sent"},
      {"net.session.peerStatsInterval", "the interval, in ms, of the peer statistics (a join check sets it to 0)"},
      {"net.session.registryCollectHostClassNames", "the class registry collects the class names the host sends"},
      {"net.session.registryHostMode", "the class registry acts as the host's, whatever the session role"},
      {"net.session.registrySilencePeerClassWarning", "no warning for a class a peer marked that the registry does"
       " not know"},
      {"net.session.replicationHistoryTime", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.replicationRange.first", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.replicationRange.second", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.replicationSendGenerations", "object ids are sent with their generations"},
      {"net.session.replicationSettingA", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.replicationSettingB", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.replicationSettingC", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.session.role", "the session's role; `host` makes the class registry the host's"},
      {"net.session.sparePairA.first", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairA.second", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairB.first", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairB.second", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairC.first", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairC.second", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairD.first", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairD.second", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairE.first", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.sparePairE.second", "declared for the settings files that name it; nothing in the program reads"
       " it, so setting it changes nothing"},
      {"net.session.spareSwitchA", "the switch scripts read through the network class setup"},
      {"net.session.spareSwitchB", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.session.spareSwitchC", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.session.spareSwitchD", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.session.spareSwitchE", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.session.spareSwitchF", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.simulateLatency", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"net.timeoutMs", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"net.transport.acceptTimeout", "ms an accepted peer may take to become connected before it is dropped"},
      {"net.transport.allowDefaultKey", "peers may seal datagrams with the default packet key"
       " (`net.transport.defaultPacketKey`)"},
      {"net.transport.badPacketLimit", "bad packets from a peer before it is disconnected"},
      {"net.transport.compressionMode", "1 compresses datagrams with the dictionaries of the two dictionary paths;"
       " anything else does not"},
      {"net.transport.connectAttemptLimit", "connection requests sent before a connect gives up (0 or less: no limit)"},
      {"net.transport.connectRetryInterval", "ms between connection requests"},
      {"net.transport.connectTimeout", "ms a connect may take before it fails"},
      {"net.transport.createPeerSettingA", "a new peer's round-trip variance, in ms"},
      {"net.transport.createPeerSettingB", "a new peer's retransmit timeout, in ms (at least"
       " `net.transport.minRetransmitTimeout`)"},
      {"net.transport.createPeerSettingC", "the first setting of a new peer's traffic meters"},
      {"net.transport.createPeerSettingD", "the second setting of a new peer's traffic meters"},
      {"net.transport.datagramLimit", "the largest datagram, in bytes (messages and method events are cut to fit)"},
      {"net.transport.defaultPacketKey", "the key datagrams are sealed with when `net.transport.allowDefaultKey` is"
       " on"},
      {"net.transport.discardingStallThreshold", "the stall threshold, in ms, while the transport discards datagrams"},
      {"net.transport.firstRetrySchedule", "the delays, in ms, between the first dial attempts (three values)"},
      {"net.transport.handshakeTimeoutMs", "ms a handshake may take"},
      {"net.transport.highLatencyHoldTime", "ms a peer stays in high-latency mode after its latency fell"},
      {"net.transport.highLatencyPacketRate", "the packet rate a peer sends at in high-latency mode"},
      {"net.transport.highLatencyThreshold", "the round trip, in ms, above which a peer is in high-latency mode"},
      {"net.transport.keepAliveInterval", "ms of idleness after which a keep-alive is sent"},
      {"net.transport.lostRetentionMargin", "ms beyond the acknowledgement timeout a sent packet is kept before it"
       " counts as lost"},
      {"net.transport.maxUnhandledMessages", "unhandled messages a connection may collect before it is closed"},
      {"net.transport.minRetransmitTimeout", "the least retransmit timeout, in ms"},
      {"net.transport.minVarianceTerm", "the least variance term of the retransmit timeout, in ms"},
      {"net.transport.networkTagMode", "the tag mode of the network (its low two bits)"},
      {"net.transport.noTimeouts", "connects and peers never time out"},
      {"net.transport.packetsPerSecond", "the packets a second a peer sends"},
      {"net.transport.packetsPerUpdate", "the packets a transport update sends at most"},
      {"net.transport.peerTableSettingA", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.transport.peerTableSettingB", "declared for the settings files that name it; nothing in the program"
       " reads it, so setting it changes nothing"},
      {"net.transport.pollSetMode", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.transport.pollSetTextA", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.transport.pollSetTextB", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.transport.pollTimeBudgetMs", "ms one poll of the sockets may take"},
      {"net.transport.primaryChannelRate", "the primary channel's pace, in bytes a second"},
      {"net.transport.receiveDictionaryPath", "the dictionary incoming datagrams are decompressed with"},
      {"net.transport.recentIssueWindow", "the window, in ms, in which a peer's issues count as recent"},
      {"net.transport.reorderLossThreshold", "packets a newer one may be answered ahead of an older before the older"
       " counts as lost"},
      {"net.transport.rttGain", "the gain of the round-trip estimate"},
      {"net.transport.rttVarianceGain", "the gain of the round-trip variance estimate"},
      {"net.transport.rttVarianceMultiplier", "how many times the variance the retransmit timeout adds to the round"
       " trip"},
      {"net.transport.secondRetrySchedule", "the delays, in ms, between reconnect attempts (four values)"},
      {"net.transport.secondaryChannelRate", "the secondary channel's pace, in bytes a second"},
      {"net.transport.sendDictionaryPath", "the dictionary outgoing datagrams are compressed with"},
      {"net.transport.sequenceSeedRate", "the factor of the transport clock that seeds a peer's first packet sequence"},
      {"net.transport.spareSwitch", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"net.transport.staleAckTolerance", "how far behind an acknowledgement may be before it is ignored as stale"},
      {"net.transport.stallThreshold", "ms a network pass may take before it is noted as a stall"},
      {"net.transport.stepSlotSettingA", "the limit of a step slot's dial streak"},
      {"net.transport.stepSlotSettingB", "non-zero: a slot that was connected is stepped on instead of dropped"},
      {"net.transport.stepSlotSettingC", "ms a slot's close may take before it is overdue"},
      {"net.transport.stepSlotSettingD", "ms a slot's drain may take after its close before it is freed"},
      {"perf.recorderEnabled", "the performance recorder records frames"},
      {"perf.startupJobMode", "the performance recorder waits for its job at start and each record"},
      {"physics.forceSingleThreaded", "every physics world steps on the calling thread, whatever the other thread"
       " settings"},
      {"physics.preserveBodyQuality", "bodies keep their own quality class (otherwise the collision layers set class"
       " 3)"},
      {"physics.primaryWorldThreaded", "the primary physics world steps on the physics threads"},
      {"physics.secondaryWorld", "a secondary physics world is made"},
      {"physics.secondaryWorldThreaded", "the secondary physics world steps on the physics threads"},
      {"physics.threadMask", "the processors the physics threads run on (their count follows the mask)"},
      {"physics.threads", "the physics threads are started"},
      {"render.adapterAffinityMask", "the game window's style, as a hexadecimal number, that a resize of the output"
       " hands the window while `render.useAffinityMask` is on (empty: 0)"},
      {"render.assetSyncRules", "the rules by which the scene library syncs its assets"},
      {"render.captureFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"render.captureFrames", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"render.debugLayer", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"render.farDistance", "the far clip distance of the scene's views, in m (at most 1e9; one not beyond the"
       " near distance is one metre past it)"},
      {"render.forcedAdapter", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"render.frameEvery", "a frame file is written every this many frames"},
      {"render.frameFiles", "the folder the frame files are written to"},
      {"render.moduleText", "its first text is the folder screenshots are saved to, a script's path taken inside"
       " it (empty: \"captures\"); the second is not read"},
      {"render.nearDistance", "the near clip distance of the scene's views, in m (above 0, at most 1e6)"},
      {"render.shaderCacheFolder", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"render.useAffinityMask", "a resize of the output sets the game window's style from"
       " `render.adapterAffinityMask` (0 while the window is exclusive)"},
      {"render.validateShaders", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"render.vsyncOverride", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"resources.cacheFolder", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"resources.descriptionsAsValues", "definitions (the UI's and the class descriptors', the effects' among them)"
       " are read as member documents instead of node-tree documents"},
      {"resources.excludedPackages", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"resources.languages", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"resources.overrideFolder", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"resources.packageFiles", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"resources.preloadPackages", "declared for the settings files that name it; nothing in the program reads it,"
       " so setting it changes nothing"},
      {"resources.searchFolders", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"script.libraryFlagA", "the first flag of the script utility library's setup; the library derives two"
       " flag bytes from the three at start-up, but nothing in the program reads them, so setting it changes"
       " nothing"},
      {"script.libraryFlagB", "the second flag of the script utility library's setup; the library derives two"
       " flag bytes from the three at start-up, but nothing in the program reads them, so setting it changes"
       " nothing"},
      {"script.libraryFlagC", "the third flag of the script utility library's setup; the library derives two"
       " flag bytes from the three at start-up, but nothing in the program reads them, so setting it changes"
       " nothing"},
      {"script.strictMode", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"services.documents.enabled", "declared by the services' documents; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"services.documents.itemCatalog", "the item catalog document of the services' documents"},
      {"services.documents.itemRefreshInterval", "seconds between refreshes of tracked service items"},
      {"services.documents.plainNames", "names the file entry store refuses as plain entry names"},
      {"services.managerAsksPlatform", "the service manager is made in its platform variant"},
      {"services.offline", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"session.joinSeconds", "how long a first join that failed is tried again, in seconds"},
      {"session.label", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"session.rejoinSeconds", "how long a client tries to rejoin a lost host, in seconds"},
      {"session.secret", "the join code a host prints and each player passes: the session's keys are agreed under it"},
      {"session.traceSeconds", "seconds between the session's trace lines (0: none)"},
      {"timeline.folder", "the folder of the snapshot timeline's data, under the data folder"},
      {"tools.dialogChoice", "the settings dialog's choice of three: its radio button is checked when the dialog"
       " opens and the one checked is written when it closes"},
      {"tools.dialogPage0", "the settings dialog shows its Locations page"},
      {"tools.dialogPage1", "the settings dialog shows its Location page"},
      {"tools.dialogPage2", "the settings dialog shows its Graphics page"},
      {"tools.dialogPage3", "the settings dialog shows its Textures page (the texture inspector)"},
      {"tools.dialogPage4", "the settings dialog shows its Display page"},
      {"tools.layoutFile", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"tools.machineSignature0", "the processor the settings dialog last saw (a change resets its pages)"},
      {"tools.machineSignature1", "the second machine fact the settings dialog last saw"},
      {"tools.machineSignature2", "the third machine fact the settings dialog last saw"},
      {"tools.pathFile", "the path file the tool windows write"},
      {"tools.pathInUse", "the location in use: the settings dialog's path pages mark the folder that holds it and"
       " write the one checked when the dialog closes"},
      {"tools.pathOption0", "the first path option of the tool windows"},
      {"tools.pathOption1", "the second path option of the tool windows"},
      {"tools.pathOption2", "the third path option of the tool windows"},
      {"tools.pathPreset", "the path preset (0 to 14) the settings dialog's Locations page shows and stores"},
      {"tools.pathPreset0", "the folders of path preset 0 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset1", "the folders of path preset 1 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset10", "the folders of path preset 10 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset11", "the folders of path preset 11 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset12", "the folders of path preset 12 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset13", "the folders of path preset 13 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset14", "the folders of path preset 14 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset2", "the folders of path preset 2 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset3", "the folders of path preset 3 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset4", "the folders of path preset 4 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset5", "the folders of path preset 5 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset6", "the folders of path preset 6 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset7", "the folders of path preset 7 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset8", "the folders of path preset 8 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.pathPreset9", "the folders of path preset 9 of the settings dialog's Locations page"
       " (`tools.pathPreset` picks one)"},
      {"tools.qualityMarksFolder", "the folder of the texture inspector's quality marks document, which it reads and"
       " writes"},
      {"tools.restartA", "a setting that takes effect after a restart: the settings dialog warns when it changed"},
      {"tools.restartB", "a second setting that takes effect after a restart: the settings dialog warns when it"
       " changed"},
      {"tools.showWindows", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"tools.textureHeaderFolder", "the folder texture statistics read texture headers from"},
      {"tools.textureListDocument", "the document texture statistics list their textures in"},
      {"ui.language", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"ui.scalePercent", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"ui.showFps", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"ui.skipIntro", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"ui.startScreen", "declared for the settings files that name it; nothing in the program reads it, so setting"
       " it changes nothing"},
      {"ui.theme", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"uiHostHeight", "the UI host's height in pixels (0: the output's)"},
      {"uiHostWidth", "the UI host's width in pixels (0: the output's)"},
      {"uiLooseMinSizeKb", "the least size, in KB, of a loose UI file read outside the packages"},
      {"uiLooseRoot", "the root folder of loose UI files"},
      {"uiPackageRootA", "the first root folder of UI packages"},
      {"uiPackageRootB", "the second root folder of UI packages"},
      {"uiScreensDocument", "declared for the settings files that name it; nothing in the program reads it, so"
       " setting it changes nothing"},
      {"uiVideoPlaneHeight", "the height of the UI's video plane in pixels"},
      {"uiVideoPlaneWidth", "the width of the UI's video plane in pixels"},
      {"utility.templateFolder", "the script utilities' template folder (first text) and its second text"},
      {"utility.text", "declared for the settings files that name it; nothing in the program reads it, so setting it"
       " changes nothing"},
      {"video.subtitleFolder", "the folder of the videos' subtitle files; a language's folder name follows it"
       " directly (empty: videos show no subtitles)"},
      {"video.subtitleLanguages", "the subtitle folder name of each language slot, in slot order"},
      {"views.scriptedMain", "a scripted view is the main view"},
      {"voice.bitrate", "bits a second of every voice frame encoder (8,000 in a run)"},
      {"voice.captureFrames", "20 ms voice frames captured per update (1 in a run)"},
      {"voice.hangoverMs", "ms a talker counts as talking after the last voiced frame (200 in a run)"},
      {"voice.jitterWarnMs", "the cap of the voice delay variation, in ms; reaching it is logged (200 in a run)"},
      {"voice.playoutDelayMs", "the voice's fixed play-out delay, in ms, rounded down to a frame (40 in a run)"},
      {"voice.prefillMs", "ms of silence written when voice playback starts, at most 10,000 (40 in a run)"},
      {"voice.prerollMs", "ms of audio kept back while a talker is silent, at most 10,000 (100 in a run)"},
      {"voice.queueMs", "the voice play list's length, in ms, at most 10,000, rounded up to a frame (60 in a run)"},
      {"report.verbose", "the run's report prints every line whole instead of cutting lines at 200 characters"},
      {"report.file", "the file the whole run report is written to (empty: none)"},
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
