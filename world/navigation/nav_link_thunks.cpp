// Binding thunks of the link class (placed objects) and the entries they
// add to its binding table.
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

namespace {

constexpr uint32_t kLinkClass = 0xdd762ac0u;

// Null when self holds no link record of this class; the method and property paths both start from
// this answer.
void* ResolveLink(ScriptObject* self) { return GetNavValue<NavVolumeRecord>(ScriptRef(self), kLinkClass); }

// Common opening of the methods. On false the thunk returns at once, without a result and without
// EndCall, and must not touch link. Arity has to agree with the arguments in the signature given
// in AddNavLinkEntries.
template <int Arity>
bool BeginLink(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, NavVolumeRecord** link) {
  return BeginMethodCall<NavVolumeRecord, &ResolveLink>(vm, self, argc, Arity, argv, link);
}

// Property accessors: the link of self, or null after a bad-self report.
NavVolumeRecord* LinkSelf(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The call is entered only once the link is known, so an accessor that gets null returns without
  // EndCall, while every other way out of it goes through EndCall.
  auto* link = static_cast<NavVolumeRecord*>(ResolveLink(self));
  if (link == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return nullptr;
  }
  vm->EnterCall(self, argc, value);
  return link;
}

// A value that is not an object becomes a null reference. The setters behind SetTarget and SetEnd
// refuse that with a script error, so assigning null or a number does not clear an end.
ScriptRef ObjectOf(const ScriptValue* value) {
  return ScriptRef(value != nullptr && value->Is(ScriptValueTag::Object) ? value->AsObject() : nullptr);
}

bool Register(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavVolumeRecord* link;
  if (!BeginLink<0>(vm, self, argc, argv, &link)) return true;
  // The outcome is not returned, as the method is void to scripts: they learn of a refusal from
  // the error raised inside, or by asking IsRegistered.
  NavLinkRegister(link);
  return EndCall(vm);
}

bool Unregister(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavVolumeRecord* link;
  if (!BeginLink<0>(vm, self, argc, argv, &link)) return true;
  // Harmless to repeat: a link whose id is -1 is left as it is.
  NavLinkUnregister(link);
  return EndCall(vm);
}

bool IsRegistered(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavVolumeRecord* link;
  if (!BeginLink<0>(vm, self, argc, argv, &link)) return true;
  ReturnBool(result, NavLinkIsRegistered(link));
  return EndCall(vm);
}

// The four further arguments of the long form are not read.
template <int Arity>
bool SetTarget(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavVolumeRecord* link;
  if (!BeginLink<Arity>(vm, self, argc, argv, &link)) return true;
  // The template is used with 1 and 5 arguments, so argv[0] exists once the count has been
  // accepted. The result is false both for a refused object and for a failed placement.
  ReturnBool(result, NavLinkSetTargetFromObject(link, ObjectOf(&argv[0])));
  return EndCall(vm);
}

// Answers the resolved world point K as a new vector object on each call, so a script that changes
// the vector does not move the link. The end objects come from GetEnd instead.
template <int K>
bool Corner(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavVolumeRecord* link;
  if (!BeginLink<0>(vm, self, argc, argv, &link)) return true;
  ScriptRef box;
  NewScriptVector3(NavLinkResolvedPoint(link, K), &box);
  ReturnObject(result, std::move(box));
  return EndCall(vm);
}

template <int K>
bool GetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  ScriptRef end;
  NavLinkGetEndObject(link, K, &end);
  // This is the very object the script stored, not a copy, or null if none was set.
  ReturnObject(value, end.Get());
  return EndCall(vm);
}

template <int K>
bool SetEnd(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  // The result is dropped because a property write has none to give; after a refusal the previous
  // end stays in force.
  NavLinkSetEndObject(link, K, ObjectOf(value));
  return EndCall(vm);
}

uint8_t* Option(NavVolumeRecord* link, int k) {
  // Any k other than 0 and 1 selects the third option, so the templates below must stay within 0
  // to 2.
  return k == 0 ? &link->link.optionA : k == 1 ? &link->link.optionB : &link->link.optionC;
}

template <int K>
bool GetOption(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  // The option is stored as a byte, and any nonzero value reads as true.
  ReturnBool(value, *Option(link, K) != 0);
  return EndCall(vm);
}

template <int K>
bool SetOption(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  *Option(link, K) = NavPayloadByte(value);
  return EndCall(vm);
}

bool GetParam(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  ReturnFloat(value, link->link.param0);
  return EndCall(vm);
}

bool SetParam(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  // A value that yields no number leaves the field as it was.
  if (float x; NavPayloadNumber(value, &x)) link->link.param0 = x;
  return EndCall(vm);
}

bool GetParam1(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  ReturnFloat(value, link->link.param1);
  return EndCall(vm);
}

bool SetParam1(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  // Handled like param0: the old number survives a value that cannot be read as one.
  if (float x; NavPayloadNumber(value, &x)) link->link.param1 = x;
  return EndCall(vm);
}

// The category: a change is told to the instance's listener of changed
// links, so paths over the link are looked at again.
bool GetCategory(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  ReturnInt(value, link->link.userValue);
  return EndCall(vm);
}

bool SetCategory(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  const int32_t category = NavPayloadInt(value);
  // Compared before the store, so writing the same category again causes no replanning. Changing
  // link 5 from 3 to 4 lists index 5, and at the next characters' step the idle controllers whose
  // path has a corner tagged with index 5 plan again. Without a listener the value is just stored.
  if (category != link->link.userValue)
    if (NavLinkListener* listener = NavLinkRegistry::Listener()) listener->Insert(link->id);
  link->link.userValue = category;
  return EndCall(vm);
}

bool GetSettings(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  // The settings share the refs array with the end objects, which take entries 0 to 3.
  ReturnObject(value, link->refs[4].Get());
  return EndCall(vm);
}

bool SetSettings(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavVolumeRecord* link = LinkSelf(vm, self, argc, value);
  if (link == nullptr) return true;
  ScriptRef object;
  // If no object can be taken from the value, the present settings object is kept.
  if (NavObjectPayload(vm, value, &object)) NavLinkSetSettingsObject(link, object);
  return EndCall(vm);
}

constexpr uint32_t kPlain = ScriptPropertyPlainField;
// The first three rows reach their record fields directly through NAV_FIELD; the settings row
// needs its own accessors because it goes through an object reference.
constexpr NavEntryRow kPlainRows[] = {
    NavPropertyRow(0xb40979edu, NAV_FIELD(NavVolumeRecord, kLinkClass, Float, r->tuning[0]), kPlain),
    NavPropertyRow(0x88626d71u, NAV_FIELD(NavVolumeRecord, kLinkClass, Float, r->tuning[1]), kPlain),
    NavPropertyRow(0xdd884444u, NAV_FIELD(NavVolumeRecord, kLinkClass, Byte, r->link.userByte), kPlain),
    NavPropertyRow(0x43f54839u, &GetSettings, &SetSettings, kPlain),
};

}  // namespace

// Each entry takes the next slot in the order of the statements, so inserting or moving a line
// renumbers the entries after it. The 19 entries added one by one come first and the table rows
// follow: starting at slot 10, the rows begin at 29. slot is passed by value, so the caller does
// not see how far it advanced.
void AddNavLinkEntries(NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  t->AddMethod(0x3c205298u, &Register, s::VoidOf, t->Slot(slot++));
  t->AddMethod(0xcef8bcabu, &Unregister, s::VoidOf, t->Slot(slot++));
  t->AddMethod(0xf0db910du, &IsRegistered, s::BoolOf, t->Slot(slot++));
  // Both forms run the same template and differ in id, argument count and signature; the 5 counts
  // the types after the leading result type.
  t->AddMethod(0x4c0efec1u, &SetTarget<5>, s::Of<s::Bool, s::ClassCa91fe1d, s::Bool, s::Bool, s::Bool, s::Float>,
               t->Slot(slot++));
  t->AddMethod(0x9200f2dbu, &SetTarget<1>, s::Of<s::Bool, s::ClassCa91fe1d>, t->Slot(slot++));
  t->AddMethod(0x240537d0u, &Corner<0>, s::VectorOf, t->Slot(slot++));
  t->AddMethod(0xfbc92511u, &Corner<1>, s::VectorOf, t->Slot(slot++));
  t->AddMethod(0xe00cb58au, &Corner<2>, s::VectorOf, t->Slot(slot++));
  t->AddMethod(0x6edd70f2u, &Corner<3>, s::VectorOf, t->Slot(slot++));
  t->AddProperty(0x53e2fea4u, &GetEnd<0>, &SetEnd<0>, ScriptPropertyPlainField, t->Slot(slot++));
  t->AddProperty(0xa48a9a3eu, &GetEnd<1>, &SetEnd<1>, ScriptPropertyPlainField, t->Slot(slot++));
  t->AddProperty(0x48c5c324u, &GetEnd<2>, &SetEnd<2>, ScriptPropertyPlainField, t->Slot(slot++));
  t->AddProperty(0x426fb7dcu, &GetEnd<3>, &SetEnd<3>, ScriptPropertyPlainField, t->Slot(slot++));
  t->AddProperty(0xd0c5e5a4u, &GetOption<0>, &SetOption<0>, 0, t->Slot(slot++));
  t->AddProperty(0xd318de74u, &GetOption<1>, &SetOption<1>, 0, t->Slot(slot++));
  t->AddProperty(0xc55c109du, &GetOption<2>, &SetOption<2>, 0, t->Slot(slot++));
  t->AddProperty(0x6fc94b74u, &GetParam, &SetParam, 0, t->Slot(slot++));
  t->AddProperty(0xe691c076u, &GetParam1, &SetParam1, 0, t->Slot(slot++));
  t->AddProperty(0x32d4a8eeu, &GetCategory, &SetCategory, 0, t->Slot(slot++));
  AddNavRows(t, slot, kPlainRows);
}

}  // namespace engine
