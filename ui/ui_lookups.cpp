#include "ui/ui_lookups.h"

#include <new>
#include <utility>

#include "script/shared/sort.h"

namespace engine {

namespace {

uint64_t KeyAt(const WeakRef& ref, UiKeyOf keyOf) {
  const void* target = ref.Get();
  return target != nullptr ? keyOf(target) : 0;
}

SortedSearchResult SearchByKey(const EngineArray& refs, uint64_t key, UiKeyOf keyOf) {
  const WeakRef* items = ArrayItems<WeakRef>(refs);
  int32_t lo = 0, hi = items != nullptr ? refs.count : 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi) >> 1;
    const uint64_t at = KeyAt(items[mid], keyOf);
    if (at < key) {
      lo = mid + 1;
    } else if (at == key) {
      return {mid, lo};
    } else {
      hi = mid;
    }
  }
  return {-1, lo};
}

SortedSearchResult SearchString(const EngineArray& strings, std::string_view text) {
  const EngineString* items = ArrayItems<EngineString>(strings);
  int32_t lo = 0, hi = items != nullptr ? strings.count : 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi) >> 1;
    const int compare = items[mid].Compare(text);
    if (compare < 0) {
      lo = mid + 1;
    } else if (compare == 0) {
      return {mid, lo};
    } else {
      hi = mid;
    }
  }
  return {-1, lo};
}

template <class S>
int32_t InsertString(EngineArray* strings, S&& text, int32_t mode) {
  if (strings == nullptr) return -1;
  const SortedInsertStep step = DecideSortedInsert(SearchString(*strings, text.View()), mode);
  if (step.replace) ArrayAt<EngineString>(*strings, step.index) = std::forward<S>(text);
  if (!step.insert) return step.index;
  // The slot is made first and the string built in it: the source may not
  // be moved from before the array could grow.
  void* slot = strings->InsertAt(step.index, 1, nullptr, UiStringArrayWord);
  if (slot == nullptr) return -1;
  ::new (slot) EngineString(std::forward<S>(text));
  return step.index;
}

}  // namespace

int32_t FindIndexByKey(const WeakRef* items, int32_t count, uint64_t key, UiKeyOf keyOf) {
  for (int32_t i = 0; items != nullptr && i < count; ++i) {
    if (items[i].Get() != nullptr && keyOf(items[i].Get()) == key) return i;
  }
  return -1;
}

int32_t BinarySearchByKey(const EngineArray& refs, uint64_t key, UiKeyOf keyOf) {
  return SearchByKey(refs, key, keyOf).index;
}

int32_t SortedInsertByKey(EngineArray* refs, const WeakRef& ref, int32_t mode, UiKeyOf keyOf) {
  if (refs == nullptr) return -1;
  const WeakRef added = ref;  // `ref` may live in the array
  const SortedInsertStep step = DecideSortedInsert(SearchByKey(*refs, KeyAt(added, keyOf), keyOf), mode);
  if (step.replace) ArrayAt<WeakRef>(*refs, step.index) = added;
  if (!step.insert) return step.index;
  void* slot = refs->InsertAt(step.index, 1, nullptr, UiWeakRefArrayWord);
  if (slot == nullptr) return -1;
  ::new (slot) WeakRef(added);
  return step.index;
}

int32_t BinarySearchString(const EngineArray& strings, std::string_view text) {
  return SearchString(strings, text).index;
}

int32_t SortedInsertString(EngineArray* strings, const EngineString& text, int32_t mode) {
  return InsertString(strings, text, mode);
}

int32_t SortedInsertString(EngineArray* strings, EngineString&& text, int32_t mode) {
  return InsertString(strings, std::move(text), mode);
}

void FreeStringArray(EngineArray* strings) {
  if (strings == nullptr) return;
  for (int32_t i = 0; i < strings->count; ++i) ArrayAt<EngineString>(*strings, i).~EngineString();
  strings->count = 0;
  strings->Free(UiStringArrayWord);
}

int32_t BinarySearchId(const EngineArray& ids, int32_t id) { return BinarySearchInts(ids, &id); }

int32_t InsertId(EngineArray* ids, int32_t id) { return SortedIntSetInsert(ids, &id, 1); }


}  // namespace engine

#include "engine/script/binding_table.h"
#include "script/jobbindings/native_class.h"

namespace engine {

void NewUiInstance(ScriptRef* out, const ClassRef& scriptClass) {
  if (out == nullptr) return;
  out->Reset();
  native_class_detail::CreateDefaultInstance(out, scriptClass);
}

uint32_t DeclaredMemberHandle(ScriptBindingTable* table, uint32_t member) {
  for (int32_t i = 0; table != nullptr && i < table->EntryCount(); ++i) {
    ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->Kind() == ScriptEntryKind::Member && entry->MemberHash() == member) {
      return table->HandleAt(entry->SlotOffset());
    }
  }
  return InvalidMemberHandle;
}

}  // namespace engine
