/*
 * Carries out the numbered start-up steps of the physics runtime, filling zero-initialised global
 * storage in place instead of relying on ordinary dynamic constructors. RunRuntimeSteps walks a
 * range of StartupSteps, and RunStep turns each step's kind and index into one write, placement
 * construction or list push on the shared globals. Steps that need undoing hand a cleanup routine
 * and the object's address to the GlobalsRun right after the object is set up. The two entry
 * points at the end split the table at FinalGroupStep, so the early run has to come before the
 * late one. Unbuilt descriptors and records are recognised by a null name, which the summary and
 * NavigationBuildDescriptor depend on.
 */
#include "middleware/physics/runtime_startup.h"

#include <algorithm>
#include <utility>

#include "engine/log.h"

namespace engine::middleware {

using namespace engine::phx;

// constinit puts this storage in place before any dynamic initialiser runs, so taking the address
// of an element is valid even before its step has built it. BuildDescriptor uses this for parent
// pointers, and a null name marks an element whose step has not run.
constinit MiddlewareClassDescriptor ClassDescriptors[ClassDescriptorCount];
constinit MiddlewareClassInfo ClassInfos[ClassRecordCount] = {};
// Everything in here is constant-initialised; the steps then construct objects over it with
// placement new. No destructor call for the individual objects is written here: cleanup happens
// only through what the steps register with AtExit.
constinit RuntimeStartupState RuntimeState{};

namespace {

// Three words per node, so that the addresses a node carries are its own and differ from those of
// the other nodes.
const uintptr_t RegistrationData[RegistrationNodeCount][3] = {};

}  // namespace

// Node i points at words 0, 1 and 2 of row i through its first, second and fourth fields. The
// third field is the link and stays null until PushRegistrationNode sets it. These are all address
// constants, which is what lets the array be constinit.
#define ENGINE_REGISTRATION_NODE(i) {&RegistrationData[i][0], &RegistrationData[i][1], nullptr, &RegistrationData[i][2]}
// The list is written out by hand: raising RegistrationNodeCount without adding lines compiles,
// but leaves the extra nodes value-initialised and not pointing at their rows.
constinit MiddlewareRegistrationNode RegistrationNodes[RegistrationNodeCount] = {
    ENGINE_REGISTRATION_NODE(0),
    ENGINE_REGISTRATION_NODE(1),
    ENGINE_REGISTRATION_NODE(2),
    ENGINE_REGISTRATION_NODE(3),
    ENGINE_REGISTRATION_NODE(4),
    ENGINE_REGISTRATION_NODE(5),
    ENGINE_REGISTRATION_NODE(6),
    ENGINE_REGISTRATION_NODE(7),
    ENGINE_REGISTRATION_NODE(8),
    ENGINE_REGISTRATION_NODE(9),
    ENGINE_REGISTRATION_NODE(10),
    ENGINE_REGISTRATION_NODE(11),
    ENGINE_REGISTRATION_NODE(12),
    ENGINE_REGISTRATION_NODE(13),
    ENGINE_REGISTRATION_NODE(14),
    ENGINE_REGISTRATION_NODE(15),
};
#undef ENGINE_REGISTRATION_NODE


namespace {

// The texts of the named function entries; one entry uses a class's own
// name text instead (NamedEntryClass).
const char* const EntryNames[FunctionEntryCount] = {
    "mwDefaultWorldSetup", "mwDebugDisplay",  nullptr,           "mwStreamReader", "mwStreamWriter",
    "mwMemoryReport",      "mwQueryCounter", "mwTimerCapture",  "mwThreadReport", "mwLayerTable",
    "mwPathCache"};
// EntryNames holds null at this position, so BuildFunctionEntry has to test for this index before
// it reads a name from the array.
constexpr int32_t SharedNameEntry = 2;
// Entry 6 takes variable 0 and entry 10 takes variable 4, so FunctionEntryCount minus this value
// must equal EntryVariableCount (11 - 6 = 5). Changing one of the three alone would index past
// entryVariables or leave variables unused.
constexpr int32_t FirstVariableEntry = 6;  // entries 6..10 carry a variable

// AtExit takes a routine with a void pointer, so these adapters restore the type. Each must be
// registered only with the address of the type it casts to, because nothing checks the match.
void ReleaseSlot(void* slot) { ReleaseThreadSlot(static_cast<MiddlewareThreadSlot*>(slot)); }
void DestroyObject(void* object) { DestroyStaticObject(static_cast<MiddlewareStaticObject*>(object)); }
// Undoes StartRuntimeLock: the mutex is destroyed and the ready byte goes back to 0, the value it
// had before the lock was started.
void DestroyLock(void* lock) {
  auto* runtimeLock = static_cast<RuntimeLock*>(lock);
  runtimeLock->mutex.Destroy();
  runtimeLock->ready = 0;
}

// The index of a ThreadSlot step selects from this array, so its order is tied to the step table.
// SummarizeMiddleware walks the same array, so a slot added here is also counted there.
MiddlewareThreadSlot* const Slots[3] = {&MiddlewareContextSlot, &MiddlewareTimerSlot, &MiddlewareSpareSlot};

// Builds one descriptor in place from its row of the class table. Rows refer to other tables by
// offset or index, and these are turned into pointers here: a negative parent, firstDefault or
// attributes means none and becomes null, while for enumerations and members it is a count of 0
// that means none.
void BuildDescriptor(int32_t index) {
  const ClassRow& row = ClassRows[index];
  const MiddlewareClassMember* members = nullptr;
  // With no members, firstMember is never used and the pointer stays null. The writable flag
  // chooses between two tables that are indexed separately, so the same firstMember means a
  // different member in each. FillMemberEnumerations writes only to the writable one.
  if (row.memberCount != 0)
    members = row.writable ? &WritableClassMembers[row.firstMember] : &ReadOnlyClassMembers[row.firstMember];
  ::new (static_cast<void*>(&ClassDescriptors[index])) MiddlewareClassDescriptor(
      ClassTableText + row.name, row.parent >= 0 ? &ClassDescriptors[row.parent] : nullptr, row.objectSize,
      nullptr, row.interfaceCount, row.enumCount != 0 ? &ClassEnums[row.firstEnum] : nullptr, row.enumCount,
      members, row.memberCount, row.firstDefault >= 0 ? &ClassDefaultValues[row.firstDefault] : nullptr,
      row.attributes >= 0 ? ClassAttributeBlocks[row.attributes] : nullptr, row.flags, row.version);
}

// The record's start-up function is called first; the six fields are
// written after it returns, its result unchecked.
void FillRecord(int32_t index) {
  // The same index selects the row, the start-up function, the class data and both functions, so
  // these must stay in the same order. The descriptor index is separate and comes from the row.
  const RecordRow& row = RecordRows[index];
  const uint64_t value = MiddlewareClassStartupFunction(index)();
  MiddlewareClassInfo& info = ClassInfos[index];
  // The name is read from the class table row and not from ClassDescriptors, so it is right
  // whether or not the descriptor's own step has already run.
  info.name = ClassTableText + ClassRows[row.descriptor].name;
  info.classData = MiddlewareClassData(index);
  info.firstFunction = MiddlewareClassFirstFunction(index);
  info.secondFunction = MiddlewareClassSecondFunction(index);
  info.startupValue = value;
  info.objectSize = row.objectSize;
}

// Constructs one of the six objects that are destroyed at exit. The index is both the position in
// exitObjects and the number given to the constructor; objects 1, 2 and 4 take the number alone,
// while 0, 3 and 5 need further arguments.
void BuildExitObject(GlobalsRun& run, int32_t index) {
  MiddlewareStaticObject& object = RuntimeState.exitObjects[index];
  switch (index) {
    case 0:
    case 5:
      ::new (&object) MiddlewareStaticObject(index, 0);
      break;
    // The middle argument goes through uint32_t first, so -1 becomes 0x00000000FFFFFFFF. Casting
    // it straight to uint64_t would set the upper 32 bits as well and pass a different value.
    case 3:
      ::new (&object) MiddlewareStaticObject(index, static_cast<uint64_t>(MiddlewareObjectConstants[0]),
                                             static_cast<uint64_t>(static_cast<uint32_t>(-1)),
                                             static_cast<uint64_t>(MiddlewareObjectConstants[1]));
      break;
    default:
      ::new (&object) MiddlewareStaticObject(index);
      break;
  }
  // Registered after the construction, so the exit routine is never queued for an object that has
  // not been built.
  run.AtExit(&DestroyObject, &object);
}

// Builds the objects numbered 10, 11 and 12, which follow the exit objects' 0 to 5 with a gap. No
// run is passed in because nothing is registered for them: this code does not destroy them at
// exit.
void BuildPlainObject(int32_t index) {
  switch (index) {
    case 0:
      ::new (&RuntimeState.plainObject) MiddlewareStaticObject(10, 0, 0, 0, 0);
      break;
    case 1:
      // Both array elements are given the same number, 11, so the number alone does not tell them
      // apart.
      for (MiddlewareStaticObject& element : RuntimeState.plainArray) ::new (&element) MiddlewareStaticObject(11);
      break;
    // Any index other than 0 or 1 lands here and constructs the callback object. The function's
    // address travels as an integer because it is passed among the constructor's plain number
    // arguments.
    default:
      ::new (&RuntimeState.callbackObject)
          MiddlewareStaticObject(12, 20, static_cast<uint64_t>(MiddlewareObjectConstants[0]),
                                 reinterpret_cast<uintptr_t>(&MiddlewareStaticFunction));
      break;
  }
}

// Constructs a named entry in one of two forms. All entries share MiddlewareStaticFunction; those
// from FirstVariableEntry on also carry the address of their own element of entryVariables.
void BuildFunctionEntry(int32_t index) {
  // The shared entry borrows the text of class NamedEntryClass from the class table, which is
  // constant data, so this does not depend on that class's descriptor having been built.
  const char* name = index == SharedNameEntry ? ClassTableText + ClassRows[NamedEntryClass].name : EntryNames[index];
  MiddlewareFunctionEntry& entry = RuntimeState.entries[index];
  if (index >= FirstVariableEntry) {
    ::new (&entry) MiddlewareFunctionEntry(name, &RuntimeState.entryVariables[index - FirstVariableEntry],
                                           &MiddlewareStaticFunction);
  } else {
    ::new (&entry) MiddlewareFunctionEntry(name, &MiddlewareStaticFunction);
  }
}

// The meaning of the index depends on the kind: a table row, an array element, or, for
// VectorBlock, a packed pair. Lock, Flag, AtomicField and ClearedTable ignore it. No range check
// is made, so the step table must keep each index within the array its kind addresses.
void RunStep(GlobalsRun& run, const StartupStep& step) {
  const int32_t i = step.index;
  switch (step.kind) {
    case StepKind::Descriptor:
      BuildDescriptor(i);
      break;
    case StepKind::MemberEnums:
      FillMemberEnumerations(WritableMemberLists[i]);
      break;
    case StepKind::ClassRecord:
      FillRecord(i);
      break;
    case StepKind::ThreadSlot:
      // The result is dropped on purpose of the sequence: a slot that could not be made is logged
      // by the callee and the remaining steps still run.
      StartThreadSlot(run, *Slots[i]);
      break;
    case StepKind::RegistrationNode:
      // Each push goes to the front, so the list ends up in the reverse of the order in which the
      // steps name the nodes.
      PushRegistrationNode(MiddlewareRegistrationList, RegistrationNodes[i]);
      break;
    case StepKind::FunctionEntry:
      BuildFunctionEntry(i);
      break;
    case StepKind::StaticObject:
      BuildExitObject(run, i);
      break;
    case StepKind::PlainObject:
      BuildPlainObject(i);
      break;
    case StepKind::Lock:
      StartRuntimeLock(run, RuntimeState.lock);
      break;
    case StepKind::PackedValue:
      // The arguments do not depend on the index, so both elements receive the same value.
      RuntimeState.packedValues[i] = PackColorBytes(255, 255, 255, 0x70);
      break;
    case StepKind::Flag:
      RuntimeState.flag = FlagFromConstant(MiddlewareFlagConstant);
      break;
    case StepKind::AtomicField:
      // No constructor is called for this object here; only its field is changed, and it is then
      // registered with the same exit routine as the constructed objects.
      SetAtomicFieldUpperHalf(&RuntimeState.atomicObject.field);
      run.AtExit(&DestroyObject, &RuntimeState.atomicObject);
      break;
    case StepKind::ClearedTable:
      // The table is already zero from its constant initialisation. This step makes it zero from
      // this point in the order, whatever may have been written to it before.
      for (uint64_t& entry : RuntimeState.clearedTable) entry = 0;
      break;
    case StepKind::Splat:
      // Steps 0 to 2 spread one constant over all four lanes. Step 3 copies lane 0 of the second
      // splat instead, so step 1 has to come before it; otherwise the fourth splat would take the
      // zero that is still there.
      for (float& lane : RuntimeState.splats[i]) lane = i < 3 ? MiddlewareSplatConstants[i] : RuntimeState.splats[1][0];
      break;
    case StepKind::VectorPair:
      // The source is laid out in groups of four and its element 3 is skipped: elements 0, 1, 2 go
      // to places 0, 1, 2 and elements 4, 5, 6 go to places 3, 4, 5. The index picks only the
      // destination, so both pairs get equal values.
      for (int32_t k = 0; k < 3; ++k) {
        RuntimeState.vectorPairs[i][k] = MiddlewareVectorPairSource[k];
        RuntimeState.vectorPairs[i][3 + k] = MiddlewareVectorPairSource[4 + k];
      }
      break;
    case StepKind::VectorBlock:
      // One step writes one row of four floats. The index packs block and row: 6 gives block 1,
      // row 2, filled from constant row 2. Filling all eight blocks therefore takes the indices 0
      // to 31, and every block receives the same four rows.
      for (int32_t k = 0; k < 4; ++k)
        RuntimeState.vectorBlocks[i / 4][i % 4][k] = MiddlewareBlockConstants[i % 4][k];
      break;
  }
}

}  // namespace

// A failure is not fatal: it is logged and reported through the result, and the caller decides
// whether to go on.
bool StartThreadSlot(GlobalsRun& run, MiddlewareThreadSlot& slot) {
  const bool made = AllocateThreadSlot(&slot);
  if (!made) {
    LogDirect(0, 4, "middleware", __func__,
              "a thread slot of the physics runtime could not be made; its threads run without it");
  }
  // This is reached on both paths, so the release routine is also called at exit for a slot whose
  // key was not made. Anything that replaces ReleaseSlot has to accept such a slot.
  run.AtExit(&ReleaseSlot, &slot);
  return made;
}

// Works through two levels of index. The list names a range of EnumReferenceFixes, and each fix
// pairs a member with a reference: firstFix 4 and fixCount 3 apply fixes 4, 5 and 6. A count of 0
// changes nothing.
void FillMemberEnumerations(const WritableMemberList& list) {
  for (int32_t k = 0; k < list.fixCount; ++k) {
    const EnumReferenceFix& fix = EnumReferenceFixes[list.firstFix + k];
    // Copies the value the reference holds at this moment. A reference variable that changes
    // afterwards is not followed, so it must have its final value before this step. The member
    // index is into the whole writable table, not relative to the list.
    WritableClassMembers[fix.member].enumeration = EnumReferences[fix.reference];
  }
}

// The node is linked in directly, without a copy, so it must outlive the list. Pushing a node that
// is already in the list would break the chain; pushing the current head again would make it point
// to itself. There is no locking.
void PushRegistrationNode(MiddlewareRegistrationNode*& head, MiddlewareRegistrationNode& node) {
  // The old head has to be stored before the head is replaced. In the other order the node would
  // link to itself and the rest of the list would be lost.
  node.next = head;
  head = &node;
}

// Clears the upper half before setting it, so older bits there do not survive: 0xABCD1234 becomes
// 0x00181234.
void SetAtomicFieldUpperHalf(uint32_t* field) {
  // This first read is only a guess at the current value, so relaxed order is enough; the exchange
  // below checks it before anything is written.
  uint32_t old = __atomic_load_n(field, __ATOMIC_RELAXED);
  // When another thread changed the field in between, the failed exchange puts the current value
  // into old, and the new value is worked out again from that. A change to the lower 16 bits is
  // therefore never overwritten with a stale copy.
  while (!__atomic_compare_exchange_n(field, &old, (old & 0xFFFFu) | 0x180000u, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
  }
}

// This is not a test for non-zero: 2 and -1 both give 0.
uint8_t FlagFromConstant(int32_t constant) { return constant == 1 ? 1 : 0; }

// The order matters: the mutex is initialised before the ready byte announces it, and the
// destruction is registered last, when there is something to destroy.
void StartRuntimeLock(GlobalsRun& run, RuntimeLock& lock) {
  lock.mutex.Init();
  lock.ready = 1;
  run.AtExit(&DestroyLock, &lock);
}

// Runs a half-open range, so two calls that share a boundary neither repeat nor skip a step. The
// steps are not repeatable: running one twice can push a node twice or register an exit routine
// twice.
void RunRuntimeSteps(GlobalsRun& run, int32_t begin, int32_t end) {
  // Limits are clamped to the table: -5 becomes 0, and an end beyond StartupStepCount stops at the
  // last step. When begin is not below end after this, nothing runs.
  begin = std::max(begin, 0);
  end = std::min(end, StartupStepCount);
  for (int32_t s = begin; s < end; ++s) RunStep(run, StartupSteps[s]);
}

// Gives null until the descriptor's step has run, so a caller that asks too early gets a pointer
// it can test and not a descriptor full of zeros.
const MiddlewareClassDescriptor* NavigationBuildDescriptor() {
  const MiddlewareClassDescriptor& d = ClassDescriptors[NavigationBuildClass];
  return d.name != nullptr ? &d : nullptr;
}

// Reads the globals as they are at the time of the call and takes no lock. Called before both runs
// have finished, it gives the partial counts.
MiddlewareSummary SummarizeMiddleware() {
  MiddlewareSummary summary;
  for (const MiddlewareClassDescriptor& d : ClassDescriptors) {
    // An unbuilt descriptor also has a null parent, so without this test it would be counted as a
    // root.
    if (d.name == nullptr) continue;
    ++summary.descriptors;
    if (d.parent == nullptr) ++summary.roots;
  }
  for (const MiddlewareClassInfo& info : ClassInfos)
    if (info.name != nullptr) ++summary.records;
  // Counts slots that hold a key, so a result below 3 after the start-up means that a slot failed
  // or that its step has not run.
  for (const MiddlewareThreadSlot* slot : Slots)
    if (slot->valid) ++summary.threadSlots;
  return summary;
}

}  // namespace engine::middleware

namespace engine {

// Stops just before FinalGroupStep; the steps from there on wait for BuildMiddlewareLateGlobals.
void BuildMiddlewareGlobals(GlobalsRun& run) { middleware::RunRuntimeSteps(run, 0, middleware::FinalGroupStep); }

// Begins exactly where the first run ended, so the two together cover the table once. Steps here
// may use what the earlier ones built, which holds only if BuildMiddlewareGlobals has already been
// called.
void BuildMiddlewareLateGlobals(GlobalsRun& run) {
  middleware::RunRuntimeSteps(run, middleware::FinalGroupStep, middleware::StartupStepCount);
}

}  // namespace engine
