#include "anim/animation_types_demo.h"

#include <vector>

#include "anim/animation_component_desc.h"
#include "anim/animation_module.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_services.h"
#include "anim/runtime_memory.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

struct DescriptorHold {
  AnimationComponentDesc* desc = AnimationComponentDesc::Create();
  ~DescriptorHold() { CountedObject::Release(desc); }
};

std::vector<uint8_t> StreamBytes(const AnimationComponentDesc& desc) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  desc.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// Node form into a second descriptor, its member form into a third, its
// stream form into a fourth; equal when the fourth's stream form is the
// first's byte for byte.
bool DescriptorSurvivesThreeForms() {
  DescriptorHold original, fromNode, fromMember, fromStream;
  if (!original.desc || !fromNode.desc || !fromMember.desc || !fromStream.desc) return false;
  AnimationComponentDesc& d = *original.desc;
  d.SetAssetName(InternedString::FromCString("sample"));
  d.arenaSize = 32768;
  d.definitionLimitA = 12;
  d.definitionLimitB = 4;
  d.allocatorOption = 1;
  d.optionFlag = true;
  d.layerThresholds = {NamedFloat{EngineString("base"), 0.25f}, NamedFloat{EngineString("upper"), 2.5f}};

  DocumentNode node;
  d.WriteNode(node);
  fromNode.desc->ReadNode(node);
  MemberDocument member;
  fromNode.desc->WriteMember(member);
  fromMember.desc->ReadMember(&member);
  const std::vector<uint8_t> bytes = StreamBytes(*fromMember.desc);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  if (!fromStream.desc->ReadBinary(reader)) return false;
  return StreamBytes(*fromStream.desc) == StreamBytes(d);
}

}  // namespace

AnimationTypesDemoResult RunAnimationTypesDemo() {
  AnimationTypesDemoResult result;
  {
    // The process-wide environment (one of its own when none is installed).
    // The module registered its handlers and functions there already when it
    // started; the demo adds and takes out only its own.
    ScriptEnvironmentScope scriptScope;
    ScriptVm& vm = scriptScope.Vm();
    ScriptEnvironment& environment = scriptScope.Environment();
    const bool ownHandlers = environment.HandlerCount(AnimClasses[0].hash) == 0;
    if (ownHandlers) {
      RegisterAnimationClassHandlers(&environment);
      RegisterAnimationServiceFunctions(&environment);
      RegisterArenaFunctions(&environment);
      RegisterRestingFunctions(&environment, false);
    }
    environment.BindGlobalFunctions();
    // Other modules' kept registrations run on the environment too: count
    // the module's own.
    for (uint32_t hash : AnimGlobalFunctions) {
      const platform::VmMemberInfo member = vm.FindMember(vm.GlobalScope(), hash);
      if (member.kind == platform::VmMemberKind::Method && member.checker == AnimationGlobalChecker(hash)) ++result.functions;
    }
    {
      std::vector<ClassRef> classes;
      std::vector<ScriptRef> objects;
      for (const AnimClassInfo& info : AnimClasses) {
        // What the environment does when scripts declare the class: the
        // pool's handler first, then the class's.
        classes.push_back(vm.CreateClass(info.name));
        if (environment.HandlerCount(info.hash) == (info.pooled ? 2 : 1)) {
          if (info.pooled) CreateAnimationInstancePool(info.hash, classes.back().Get(), AnimationPoolSize);
          OnAnimationClassRequest(info.hash, classes.back().Get());
        }
        ScriptRef object;
        NewAnimScriptObject(info.hash, &object);
        if (object && GetAnimNative(object, info.hash) != nullptr) ++result.classes;
        objects.push_back(std::move(object));
      }
    }
    if (ownHandlers) {
      UnregisterRestingFunctions(&environment);
      UnregisterArenaFunctions(&environment);
      UnregisterAnimationServiceFunctions(&environment);
      UnregisterAnimationClassHandlers(&environment);
    }
  }
  result.descriptorEqual = DescriptorSurvivesThreeForms();
  return result;
}

}  // namespace engine
