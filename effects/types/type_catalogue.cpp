/*
 * Keeps the members of a type family in an array sorted by name and makes descriptors and runtime
 * objects from them. The four public registration functions all go through Register, which builds
 * a member, fills it from a TypeFunctions and offers it to InsertMember. Lookups by name depend on
 * the order InsertMember keeps, while lookups by type id scan the list. A catalogue owns its
 * listed and unlisted members, and descriptors point back to their member without a count, so a
 * member has to outlive what is made from it. Only the creation of default descriptors takes a
 * lock.
 */
#include "effects/types/type_catalogue.h"

#include <cstring>
#include <new>

#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/sync.h"

namespace engine {

namespace {

// Element size and alignment of the member lists, which hold pointers; the calls here that grow,
// shrink or free a list pass this same word.
constexpr uint32_t PointerElementWord = MakeElementWord(sizeof(void*), alignof(void*));  // 0x8000008

// Unsigned byte order; a name sorts before every longer name it starts.
int CompareNames(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  // An empty view may have a null data pointer, which memcmp must not get even for zero bytes.
  // With "ab" and "abc" the two common bytes match, so the lengths decide and the result is -1.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

void* TypedInstance::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  // A throwing operator new must not return null. MakeOrNull catches the exception and turns it
  // into the null that the create functions promise.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void TypedInstance::operator delete(void* block) noexcept { EngineFree(block); }

// ----- members ---------------------------------------------------------------

CatalogueMemberDesc::CatalogueMemberDesc(std::string_view memberName)
    : typeId(NameHash(memberName)), name(memberName) {}
CatalogueMemberDesc::~CatalogueMemberDesc() = default;

void* CatalogueMemberDesc::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  // Register catches this and returns null.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CatalogueMemberDesc::operator delete(void* block) noexcept { EngineFree(block); }

CatalogueDescriptorRef CatalogueMemberDesc::CreateDescriptor() {
  if (createDescriptor == nullptr) return CatalogueDescriptorRef();
  CatalogueDescriptor* descriptor = createDescriptor();
  // The link is a plain pointer. The default descriptor is counted by its member, so a counted
  // link back would keep both alive for good.
  if (descriptor != nullptr) descriptor->typeMember = this;
  // The factory hands over a count of 1, which Adopt takes as it is; the counting constructor
  // would add a second one that nobody drops.
  return CatalogueDescriptorRef::Adopt(descriptor);
}

const CatalogueDescriptorRef& CatalogueMemberDesc::DefaultDescriptor() {
  // Record readers on several threads may ask for it first at once.
  static Mutex lock;
  // One lock serves all members, and the factory runs while it is held. The returned reference
  // points at the member's own field, so it is good for as long as the member lives.
  MutexLock hold(lock);
  // If the factory gives nothing the field stays empty, and the next call tries again.
  if (!defaultDescriptor) defaultDescriptor = CreateDescriptor();
  return defaultDescriptor;
}

// ----- catalogues ------------------------------------------------------------

TypeCatalogue::TypeCatalogue(std::string_view name, std::string_view group, bool typed)
    : ClassDesc(name, group, true, 0), typed_(typed) {}

TypeCatalogue::~TypeCatalogue() { ReleaseMembers(); }

void TypeCatalogue::ReleaseMembers() {
  for (const EngineArray* list : {&members_, &unlisted_}) {
    // The lists hold bare pointers, so the members must go before the storage does. Each member
    // may stand in one list only, or it would be deleted twice.
    for (int32_t i = 0; i < list->count; ++i) delete ArrayAt<CatalogueMemberDesc*>(*list, i);
  }
  members_.Free(PointerElementWord);
  unlisted_.Free(PointerElementWord);
}

CatalogueMemberDesc* TypeCatalogue::MemberAt(int32_t index) const {
  return index >= 0 && index < members_.count ? ArrayAt<CatalogueMemberDesc*>(members_, index) : nullptr;
}

CatalogueMemberDesc* TypeCatalogue::FindMember(std::string_view name) const {
  int32_t lo = 0;
  int32_t hi = members_.count;
  // The name can only lie in [lo, hi). Looking for "d" in "a", "c", "e": mid 1 is "c", so lo
  // becomes 2; mid 2 is "e", so hi becomes 2 and the empty range ends the search.
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int order = CompareNames(ArrayAt<CatalogueMemberDesc*>(members_, mid)->name.View(), name);
    if (order == 0) return ArrayAt<CatalogueMemberDesc*>(members_, mid);
    if (order > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

TypedMemberDesc* TypeCatalogue::FindTypedMember(std::string_view name) const {
  CatalogueMemberDesc* member = FindMember(name);
  // The cast relies on IsTyped being true only for TypedMemberDesc and classes derived from it.
  return member != nullptr && member->IsTyped() ? static_cast<TypedMemberDesc*>(member) : nullptr;
}

CatalogueMemberDesc* TypeCatalogue::FindMemberById(uint32_t typeId) const {
  // The list is sorted by name, not by hash, so each member is looked at. Should two names share a
  // hash, the one first in name order is found.
  for (int32_t i = 0; i < members_.count; ++i) {
    CatalogueMemberDesc* member = ArrayAt<CatalogueMemberDesc*>(members_, i);
    if (member->typeId == typeId) return member;
  }
  return nullptr;
}

bool TypeCatalogue::InsertMember(CatalogueMemberDesc* member) {
  if (member == nullptr) return false;
  int32_t lo = 0;
  int32_t hi = members_.count;
  // Ends with lo at the first name greater than the new one. Putting "b" into "a", "c": mid 1 is
  // "c", so hi becomes 1; mid 0 is "a", so lo becomes 1, and "b" goes between them.
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int order = CompareNames(ArrayAt<CatalogueMemberDesc*>(members_, mid)->name.View(), member->name.View());
    if (order == 0) return false;
    if (order > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // The elements are pointers, so the array is given the address of the pointer and not the member
  // itself.
  return members_.InsertAt(lo, 1, &member, PointerElementWord) != nullptr;
}

void TypeCatalogue::KeepUnlisted(CatalogueMemberDesc* member) {
  if (member == nullptr) return;
  if (unlisted_.Grow(PointerElementWord, &member) == nullptr) delete member;
}

bool TypeCatalogue::WithdrawMember(std::string_view name) {
  for (int32_t i = 0; i < members_.count; ++i) {
    CatalogueMemberDesc* member = ArrayAt<CatalogueMemberDesc*>(members_, i);
    // Names are unique in the list, so the first match is the only one and the loop can stop after
    // removing it.
    if (member->name.View() != name) continue;
    // Kept before it leaves the list: without room it stays listed.
    if (unlisted_.Grow(PointerElementWord, &member) == nullptr) return false;
    members_.RemoveAt(i, 1, PointerElementWord);
    return true;
  }
  return false;
}

// ----- registration ----------------------------------------------------------

namespace {

// Bits that select what Register does: RegisterType passes 7, RegisterTypeUnkeyed 3,
// RegisterTypeFactories 1 and RegisterMemberType 0. WithInstance needs Typed as well, because only
// a TypedMemberDesc has the createInstance field.
enum RegistrationOptions : uint32_t {
  Typed = 1,
  WithInstance = 2,
  Keyed = 4,
};

CatalogueMemberDesc* Register(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                     const TypeFunctions& functions, uint32_t options) {
  if (catalogue == nullptr) return nullptr;
  CatalogueMemberDesc* member = nullptr;
  try {
    member = (options & Typed) != 0 ? new TypedMemberDesc(name) : new CatalogueMemberDesc(name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  member->createDescriptor = functions.createDescriptor;
  member->copyDescriptor = functions.copyDescriptor;
  member->flags[0] = 1;
  member->parentName = parentName;
  member->flags[2] = 0;
  // The list stores the pointer, so the instance factory set below still reaches the listed
  // member.
  const bool listed = catalogue->InsertMember(member);
  if ((options & WithInstance) != 0) static_cast<TypedMemberDesc*>(member)->createInstance = functions.createInstance;
  // An untyped catalogue has a null Registry, hence the IsTyped test. A key that is already set is
  // left alone, so registering a type again does not file it twice; a name that was taken does not
  // hold back the key.
  if ((options & Keyed) != 0 && catalogue->IsTyped() && functions.key != nullptr && !functions.key->IsSet()) {
    catalogue->Registry()->Register(functions.key, functions.parentKey);
  }
  if (!listed) catalogue->KeepUnlisted(member);
  return member;
}

}  // namespace

TypedMemberDesc* RegisterType(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                              const TypeFunctions& functions) {
  // The Typed bit makes the downcast valid, and a null result stays null.
  return static_cast<TypedMemberDesc*>(Register(catalogue, name, parentName, functions, Typed | WithInstance | Keyed));
}

TypedMemberDesc* RegisterTypeUnkeyed(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                                     const TypeFunctions& functions) {
  return static_cast<TypedMemberDesc*>(Register(catalogue, name, parentName, functions, Typed | WithInstance));
}

TypedMemberDesc* RegisterTypeFactories(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                                       const TypeFunctions& functions) {
  // Any createInstance in `functions` is ignored here, so CreateInstanceFromEntry returns null for
  // such a member.
  return static_cast<TypedMemberDesc*>(Register(catalogue, name, parentName, functions, Typed));
}

CatalogueMemberDesc* RegisterMemberType(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                               const TypeFunctions& functions) {
  return Register(catalogue, name, parentName, functions, 0);
}

// ----- instances -------------------------------------------------------------

TypedInstance* CreateInstanceFromEntry(TypeCatalogue*, TypedMemberDesc* member) {
  if (member == nullptr || member->createInstance == nullptr) return nullptr;
  TypedInstance* instance = member->createInstance();
  if (instance == nullptr) return nullptr;
  // The default may be an empty reference when the type has no descriptor factory or the factory
  // gives none; AssignDescriptor is called with it all the same.
  instance->AssignDescriptor(member->DefaultDescriptor());
  return instance;
}

TypedInstance* CreateInstanceForDescriptor(TypeCatalogue*, CatalogueDescriptorRef descriptor, const void*) {
  // typeMember starts out null and is set by CatalogueMemberDesc::CreateDescriptor or copied from
  // another descriptor. One that has no member, or a plain one, names no instance factory.
  if (!descriptor || descriptor->typeMember == nullptr || !descriptor->typeMember->IsTyped()) return nullptr;
  TypedMemberDesc* member = static_cast<TypedMemberDesc*>(descriptor->typeMember);
  if (member->createInstance == nullptr) return nullptr;
  TypedInstance* instance = member->createInstance();
  if (instance == nullptr) return nullptr;
  instance->AssignDescriptor(member->DefaultDescriptor());
  // Must come after the default, so that the caller's descriptor is the last one the instance
  // receives.
  instance->AssignDescriptor(descriptor);
  return instance;
}

}  // namespace engine
