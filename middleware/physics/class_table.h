#pragma once
// The generated data of the physics and navigation runtime's classes
// (class_table.cpp, written by scripts/gen_middleware_classes.py): texts,
// enum and member lists, default and attribute blocks, the rows the
// descriptors are built from, the class-information records, the
// enumeration references that start-up copies into the writable member
// lists, and the order of every start-up step of the runtime.
//
// All of it is plain constant data except WritableClassMembers, whose
// `enumeration` fields start-up fills.
#include <cstdint>

#include "platform/physics/middleware_runtime.h"

namespace engine::middleware {

inline constexpr int32_t ClassDescriptorCount = 779;
inline constexpr int32_t MainClassCount = 771;  // the final group of eight follows
inline constexpr int32_t ClassEnumCount = 213;
inline constexpr int32_t ClassEnumItemCount = 742;
inline constexpr int32_t ReadOnlyClassMemberCount = 2517;
inline constexpr int32_t WritableClassMemberCount = 519;
inline constexpr int32_t ClassDefaultValueCount = 567;
inline constexpr int32_t ClassAttributeBlockCount = 2;
inline constexpr int32_t EnumReferenceCount = 112;
inline constexpr int32_t EnumReferenceFixCount = 137;
inline constexpr int32_t WritableMemberListCount = 102;
inline constexpr int32_t ClassRecordCount = 306;
inline constexpr int32_t StartupStepCount = 1270;

// One descriptor's constant values; indexes refer to the tables below
// (-1: none). `parent` is a row index.
struct ClassRow {
  uint32_t name;  // offset into ClassTableText
  int16_t parent;
  uint16_t objectSize;
  uint8_t interfaceCount;
  uint16_t firstEnum;
  uint8_t enumCount;
  uint16_t firstMember;  // into WritableClassMembers when `writable`, else ReadOnlyClassMembers
  uint8_t memberCount;
  uint8_t writable;
  int16_t firstDefault;
  int8_t attributes;
  uint8_t flags;
  uint8_t version;
};

// A member of a writable list that names an enumeration, and the reference
// variable it takes its value from.
struct EnumReferenceFix {
  uint16_t member;  // into WritableClassMembers
  uint16_t reference;  // into EnumReferences
};

struct WritableMemberList {
  uint16_t descriptor;  // row
  uint16_t firstFix;
  uint16_t fixCount;
};

struct RecordRow {
  uint16_t descriptor;  // row
  uint16_t objectSize;  // as the record states it
};

enum class StepKind : uint8_t {
  Descriptor,
  MemberEnums,
  ClassRecord,
  ThreadSlot,
  RegistrationNode,
  FunctionEntry,
  StaticObject,
  PlainObject,
  Lock,
  PackedValue,
  Flag,
  AtomicField,
  ClearedTable,
  Splat,
  VectorPair,
  VectorBlock,
};

struct StartupStep {
  StepKind kind;
  uint16_t index;
};

extern const char ClassTableText[];
extern const int32_t ClassTableTextSize;
extern const phx::MiddlewareEnumItem ClassEnumItems[ClassEnumItemCount];
extern const phx::MiddlewareClassEnum ClassEnums[ClassEnumCount];
extern const phx::MiddlewareClassMember ReadOnlyClassMembers[ReadOnlyClassMemberCount];
extern phx::MiddlewareClassMember WritableClassMembers[WritableClassMemberCount];
extern const float ClassDefaultValues[ClassDefaultValueCount];
extern const uint32_t ClassAttributeBlocks[ClassAttributeBlockCount][4];
// The enumeration reference variables: each holds the address of an
// enumeration's description inside its declaring class's enum list.
extern const phx::MiddlewareClassEnum* const EnumReferences[EnumReferenceCount];
extern const EnumReferenceFix EnumReferenceFixes[EnumReferenceFixCount];
extern const WritableMemberList WritableMemberLists[WritableMemberListCount];
extern const ClassRow ClassRows[ClassDescriptorCount];
extern const RecordRow RecordRows[ClassRecordCount];
// Every start-up step of the runtime in the order it runs.
extern const StartupStep StartupSteps[StartupStepCount];
// The row whose name text one named function entry shares.
extern const int32_t NamedEntryClass;
// The row of the class the navigation-mesh build job serializes.
extern const int32_t NavigationBuildClass;
// The first step of the runtime's last units (the final group of
// descriptors onward), which start-up runs near its end.
extern const int32_t FinalGroupStep;

}  // namespace engine::middleware
