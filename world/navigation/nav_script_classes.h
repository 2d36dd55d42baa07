#pragma once
// The navigation module's 33 script classes and 21 global functions as the
// script environment sees them: the class table, each class's native part
// (size, alignment, construction in place, the bind hook that stores the
// weak owner), its binding table (built once; its script-implemented
// members' slots hold InvalidMemberHandle until the class is applied), the
// lazy handlers, the global-function binders, the helpers that make objects
// of a class, and the thunk-side error report of the module.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "world/navigation/nav_outlines.h"
#include "world/navigation/nav_records.h"

namespace engine {

class ScriptEnvironment;
class ScriptValue;
struct ScriptEventRecordOps;

enum class NavHolderKind : uint8_t { Value, Record, Empty };
// Who registers a class's handler: the module's body, the tracking step,
// the edge watch, or a feature's start-up (outlines, the two blockers,
// characters, the corner walk's results, usage settings, path followers,
// the script functions).
enum class NavRegistrar : uint8_t {
  Paths,  // the locator and the path classes: first of all, ahead of the world
  Body,
  Tracking,
  EdgeWatch,
  Outline,
  BlockerA,
  BlockerB,
  Character,
  Results,
  Usage,
  Agent,
  ScriptFunctions
};

struct NavClassInfo {
  uint32_t hash;
  const char* name;
  uint8_t methods, properties, scriptMembers;
  bool finalized;
  NavRegistrar registrar;
  NavHolderKind holder;
  uint8_t alignment;
  bool creationHelper;
  const uint32_t* members;  // the script-implemented members, in table order
};
inline constexpr int32_t NavScriptClassCount = 33;
inline constexpr int32_t NavGlobalFunctionCount = 21;
extern const NavClassInfo NavClasses[NavScriptClassCount];
extern const uint32_t NavGlobalFunctions[NavGlobalFunctionCount];
const NavClassInfo* FindNavClassInfo(uint32_t hash);

// The class's binding table (built on first use) and the handle of one of
// its script-implemented members (InvalidMemberHandle before the class was
// applied, or for a hash the class does not declare).
ScriptBindingTable* GetNavBindingTable(uint32_t classHash);
// The tables' type, and the native methods and properties a class adds to
// its table after its script-implemented members (slots from `firstSlot`).
// Slots for the largest class (the agent's 49 entries). The natives come in
// the class's table order; the script-implemented members follow them,
// except where a class lists natives after its members (those are added by
// AddNavTrailingEntries).
using NavBindingTable = ScriptBindingTableOf<49>;
void AddNavNativeEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
void AddNavTrailingEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
// The classes whose entries the script API files add (nav_api_bindings.cpp,
// nav_agent_api.cpp); false for another class.
bool AddNavApiEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
void AddNavAgentEntries(NavBindingTable* table, int32_t firstSlot);
// The global functions bound by the script API file.
bool FindNavApiFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker);
uint32_t GetNavMemberHandle(uint32_t classHash, uint32_t memberHash);
// The link class's methods and properties (nav_link_thunks.cpp).
void AddNavLinkEntries(NavBindingTable* table, int32_t firstSlot);
// The entries of the feature classes, each in its feature's file: movement
// settings, usage settings, path requests, path settings, path finder.
void AddNavMovementSettingsEntries(NavBindingTable* table, int32_t firstSlot);
void AddNavUsageSettingsEntries(NavBindingTable* table, int32_t firstSlot);
void AddNavPathRequestEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
void AddNavLinkDetectorEntries(NavBindingTable* table, int32_t firstSlot);
void AddNavCornerWalkEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
// The shape class: three of its four methods (not the model outline) and
// its four properties.
void AddNavShapeEntries(NavBindingTable* table, int32_t firstSlot);
// The marker and the two blocker classes.
void AddNavBlockerEntries(uint32_t classHash, NavBindingTable* table, int32_t firstSlot);
// The thunk and signature of a global function whose feature binds it
// (false for functions not bound yet).
bool FindNavCategoryFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker);
bool FindNavScriptFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker);
bool FindNavGlobalFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker);
// The most edges the edges-in-a-box function lists (two vectors each): a
// box over a whole stored mesh would otherwise make millions of script
// vectors in one call.
inline constexpr int32_t NavMaxListedEdges = 4096;
// A live query-filter object's masks in *storage; null (no filter) for
// null, dead or other objects.
const NavFaceFilter* NavFaceFilterOf(const ScriptRef& object, NavFaceFilter* storage);

// Steps of a class's registration: the three lifecycle callables only; the
// whole definition (callables, bind hook, table); the environment's handler
// (slot, definition, finalize for the six marked classes).
void RegisterNavClassCallbacks(uint32_t classHash, ScriptClass* scriptClass);
void DefineNavScriptClass(uint32_t classHash, ScriptClass* scriptClass);
void OnNavScriptClassRequest(uint32_t classHash, ScriptClass* scriptClass);

// Registers the handlers of the classes a registrar owns, and the
// global-function binders (they bind nothing until their thunks exist): the
// outline feature's four or the module's other 17. Counts of what was
// registered, for the start-up report.
int32_t RegisterNavClassHandlersOf(ScriptEnvironment* environment, NavRegistrar registrar);
// Unregisters them and drops their class references.
void ReleaseNavClassHandlersOf(ScriptEnvironment* environment, NavRegistrar registrar);
bool IsNavOutlineFunction(uint32_t hash);
int32_t RegisterNavGlobalFunctionBinders(ScriptEnvironment* environment, bool outlineFunctions = false);
void UnregisterNavGlobalFunctionBinders(ScriptEnvironment* environment, bool outlineFunctions = false);

// The script object of the module's world (global function 0x819e0c00):
// made on first demand, and again once it was destroyed; it shares the
// world record. Null without a world or before the class was built.
inline constexpr uint32_t NavWorldObjectFunction = 0x819e0c00u;
void GetNavWorldObject(ScriptRef* out);
void ReleaseNavWorldObject();

// A new, constructed object of the class (from its slot); null when the
// class was never built or there is no VM.
void NewNavScriptObject(uint32_t classHash, ScriptRef* out);
void NewNavScriptObject(const ClassRef& scriptClass, ScriptRef* out);
// The inline value of a value-class object, the record of a record-class
// object; null for null, dead or foreign objects.
void* GetNavNativeValue(const ScriptRef& object, uint32_t classHash);
void* GetNavNativePart(ScriptObject* object, uint32_t classHash);
template <class T>
T* GetNavValue(const ScriptRef& object, uint32_t classHash) {
  return static_cast<T*>(GetNavNativeValue(object, classHash));
}
// Boxes a copy of a value into a new object of its value class; a record
// class's object shares the record (one more count). Null when the class
// was never built or has no native state.
void BoxNavValue(uint32_t classHash, const void* value, ScriptRef* out);

// The class whose objects carry a handle record: another module's class,
// given the record's value holder here (its objects hold a copy of a
// NavHandleRecord). Its owner sets null before the class goes.
void SetNavHandleClass(ScriptClass* handleClass);
ScriptClass* GetNavHandleClass();
// A new object of that class holding a copy of the record, as an object
// value (null object when the class is not set or the record is null).
void MakeNavHandleObject(const NavHandleRecord* record, ScriptValue* out);
// The record a handle object holds; null for null, dead or other objects.
NavHandleRecord* GetNavHandleRecord(const ScriptRef& object);
// The record operations of deferred events that carry a handle record:
// copied into the event, turned into a handle object on the script side,
// destroyed in the event and after the conversion.
const ScriptEventRecordOps& NavHandleRecordEventOps();

// A native refusing its input: logs the site's message at level 5 and
// raises the module's one error text as the current script error.
// Each site passes its own log site (registered once).
inline constexpr const char* NavScriptErrorText = "navigation: invalid argument";
void RaiseNavScriptError(ScriptVm* vm, const LogSite& site);
// The same with the message's string arguments.
void RaiseNavScriptError(ScriptVm* vm, const LogSite& site, std::initializer_list<std::string_view> arguments);

// Values held inline by the value classes.
// A corner walk (nav_corner_walk.h): a private copy of a planned path,
// the walk's state (6 not started, 0 walking, else the last step's status)
// and the reference height of the points it reports. A copy copies the
// path.
struct NavRouteQueryValue {
  nav::NavPathBuffer buffer;
  int32_t status = 6;
  float unset = NavUnsetFloat;
  NavRouteQueryValue() { nav::InitPathBuffer(&buffer); }
  NavRouteQueryValue(const NavRouteQueryValue& other);
  NavRouteQueryValue& operator=(const NavRouteQueryValue&) = delete;
  ~NavRouteQueryValue() { nav::FreePathBuffer(&buffer); }
};
using NavCornerWalk = NavRouteQueryValue;
struct NavQueryFilterValue {
  uint32_t include = 0;
  uint32_t exclude = 0;
};
struct NavWeightedRefValue {
  ScriptRef object;
  float weight = 0.0f;
};
struct NavSegmentValue {
  Segment3 segment{NavUnsetPoint, NavUnsetPoint};
};
// A marker of a tracker: its link object (whose attachment places it), the
// flags each pass gives it, its pairs with observers and its place on the
// mesh. A copy takes the link, flags and places, not the pairs or handles.
struct NavMarkerValue {
  WeakRef self;
  ScriptRef link;
  EngineArray handles;  // NavHandleRecord
  uint16_t flags = 1;
  float searchRadius = 3.0f;
  EngineArray pairs;  // NavWeakPair*, counted
  uint8_t flag = 0;
  Float3 axis = NavUpAxis;
  NavMeshLocation anchor;
  NavMeshLocation location;
  int32_t index = -1;

  NavMarkerValue() = default;
  NavMarkerValue(const NavMarkerValue& other);
  NavMarkerValue& operator=(const NavMarkerValue&) = delete;
  ~NavMarkerValue();
  // Releases every pair and empties the array.
  void ReleasePairs();
};

// Small records of classes with nothing else.
struct NavCountOnlyRecord {
  int32_t count = 1;
};
struct NavPlannerRecord {
  int32_t count = 1;
  uint64_t a = 0, b = 0;
};

// What the library keeps of an active agent (the agent code of the queries
// makes and owns them; the agent record only points to them while it is
// active in a world): the runtime record with its place, kind, index, packed
// type word and corridor, the library instance with its parameters and the
// operations it was asked for, and the linked record.
struct NavAgentCorridorEntry {
  Float3 first;
  Float3 second;
  uint32_t id = 0xffffffffu;
  uint32_t flags = 0;
};
struct NavAgentRuntime {
  static constexpr int32_t CorridorCapacity = 16;
  Float3 position = NavUnsetPoint;
  int32_t index = -1;
  int32_t kind = 0;
  int32_t type = 0;   // of the location, 0..7 named
  int32_t face = -1;  // bits 0-21 face, 22-31 tile
  uint32_t typeWord = 0;
  uint8_t flagBits = 0;
  float valueA = 0.0f;
  float ratio = 1.0f;
  float size = 0.5f;  // the agent's size: agent size b
  Float3 target = NavUnsetPoint;
  int32_t current = 0;
  int32_t corridorCount = 0;
  NavAgentCorridorEntry corridor[CorridorCapacity];
};
struct NavAgentInstance {
  float valueB = 0.0f, valueD = 0.0f;
  bool activeRoute = false;
  int32_t pointCount = 0;
  // The argument of the last call of operations 21 to 24 (-2: none yet).
  int32_t lastCall[4] = {-2, -2, -2, -2};
};
struct NavAgentLinked {
  float valueE = 0.0f;
};

// The native part of an agent: a record whose two world callables (set and
// cleared mesh) are added when a world exists and removed by their keys when
// the record goes.
struct NavCharacterParts;
struct NavLibraryClient {
  int32_t count = 1;
  WeakRef owner;
  ScriptRef objects[5];
  float valueA = 0.0f;
  float ratioNumerator = 0.5f, ratioDenominator = 0.5f;
  float valueB = 0.5f, valueD = 0.25f;
  float f15 = 1.0f, valueE = 1.0f, f17 = 10.0f, f18 = -1.0f;
  uint8_t flag = 0;
  float f20 = 3.0f, f21 = 0.1f, f22 = 1.0f, f23 = 45.0f, f24 = 0.0f;
  NavWorldState* world = nullptr;  // the world the callables are in (counted)
  int32_t meshSetKey = -1, meshClearedKey = -1;
  NavAgentRuntime* runtimeRecord = nullptr;
  NavAgentInstance* libraryInstance = nullptr;
  void* attachedObject = nullptr;
  NavAgentLinked* linkedRecord = nullptr;
  ScriptRef motionParams;  // the NavMotionParams object it takes
  uint32_t field33[3] = {};
  int32_t index = -1;
  Float3 point = NavReferenceAxis;
  float targetValue = 0.0f;
  Float3 targetPoint{0.0f, 0.0f, 0.0f};  // the override: zero until set
  uint8_t flagBits = 0;
  float f39 = -1.0f;
  int32_t updates = 0;
  // The library objects of an attached character (nav_character.h).
  NavCharacterParts* parts = nullptr;

  NavLibraryClient();
  ~NavLibraryClient();
  // The character job's item: timers and the obstacle watch. The job may
  // be running it when the script lets go of the record.
  void Update();
  static constexpr bool FreedAfterFrameGraph = true;

  // Script operations (nav_agent_api.cpp). Setters store their value and
  // mirror it into the runtime record, the library instance or the linked
  // record when that exists; refused inputs raise the module's error.
  void GetTargetVector(Float3* out) const;
  void SetPositionFromObject(const ScriptRef& vector);
  void SetFloatA(float v);
  void SetRatioNumerator(float v);
  void SetRatioDenominator(float v);
  void SetFloatB(float v);
  void SetFloatD(float v);
  void SetFloatE(float v);
  void SetFlag(int32_t bit, bool on);
  void SetGoalRef(const ScriptRef& goal);
  void SetMotionParams(const ScriptRef& params);
  void Remove();
  bool IsActive() const { return runtimeRecord != nullptr && libraryInstance != nullptr; }
  const char* GetTypeName() const;
  int32_t GetLocationIndex() const { return runtimeRecord != nullptr ? runtimeRecord->index : -1; }
  void Notify(int32_t operation);
  void SetTargetVector(float value, const ScriptRef& vector);
  void SetTypeFromFilter(const ScriptRef& filter);
  void SetTypeLow(int32_t value);
  bool IsKind7() const { return runtimeRecord != nullptr && runtimeRecord->kind == 7; }
  bool HasIndex() const { return runtimeRecord != nullptr && runtimeRecord->face != -1; }
  bool GetFacePosition(Float3* out) const;
  // The placed object the corridor names first, or within its first n
  // entries; null when none does.
  void GetNextObject(ScriptRef* out) const;
  void FindObjectAhead(int32_t n, ScriptRef* out) const;
  float GetRemainingDistance() const;
};


}  // namespace engine
