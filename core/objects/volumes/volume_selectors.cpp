/*
 * Turns selectors into small table indexes and tests a source's type chain against all of them in
 * one pass. Intern resolves a selector's names through the resolver set beforehand and stores each
 * distinct result in entries_, where its position is the bit that Match and ListenerMask set. The
 * included types also go into the sorted includedTypes_, which Match searches to turn away
 * unrelated objects early.
 */
#include "core/objects/volumes/volume_selectors.h"

#include <algorithm>
#include <functional>

#include "engine/log.h"

namespace engine {

namespace {
constexpr LogSite kTableFull(4, "volumes", "selector table full; the volume matches nothing");

bool Contains(const std::vector<VolumeTypeId>& list, VolumeTypeId type) {
  return std::find(list.begin(), list.end(), type) != list.end();
}
}  // namespace

bool SelectorMask::Any() const {
  for (uint32_t word : words) {
    if (word != 0) return true;
  }
  return false;
}

void SelectorMask::Clear() {
  for (uint32_t& word : words) word = 0;
}

void VolumeSelectorTable::Resolve(const std::vector<EngineString>& names, std::vector<VolumeTypeId>* out) const {
  out->clear();
  // Without a resolver both lists stay empty, so selectors that differ only in their names become
  // equal.
  if (resolver_ == nullptr) return;
  for (const EngineString& name : names) {
    VolumeTypeId type = resolver_(name.View(), context_);
    if (type != nullptr) out->push_back(type);
  }
}

int32_t VolumeSelectorTable::Intern(const VolumeSelector* selector) {
  Entry request;
  if (selector != nullptr) {
    Resolve(selector->included, &request.included);
    Resolve(selector->excluded, &request.excluded);
    request.listener = selector->listener;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.listener == request.listener && entry.included == request.included &&
        entry.excluded == request.excluded) {
      return static_cast<int32_t>(i);
    }
  }
  // Checked after the search, so a full table still gives an equal selector its index.
  if (Count() >= MaxEntries) {
    kTableFull.Log();
    return NoEntry;
  }
  for (VolumeTypeId type : request.included) {
    // std::less gives unrelated pointers a total order; the binary_search in Match needs the same
    // one.
    auto at = std::lower_bound(includedTypes_.begin(), includedTypes_.end(), type, std::less<VolumeTypeId>());
    if (at == includedTypes_.end() || *at != type) includedTypes_.insert(at, type);
  }
  entries_.push_back(std::move(request));
  return Count() - 1;
}

void VolumeSelectorTable::Match(SelectorMask* out, std::span<const VolumeTypeId> chain, bool isListener) const {
  out->Clear();
  if (!isListener && !chain.empty()) {
    bool any = false;
    for (VolumeTypeId type : chain) {
      if (std::binary_search(includedTypes_.begin(), includedTypes_.end(), type, std::less<VolumeTypeId>())) {
        any = true;
        break;
      }
    }
    if (!any) return;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    const Entry& entry = entries_[static_cast<size_t>(i)];
    // A listener at an entry without the flag goes on to the chain walk, and so does an object at
    // a listener entry.
    if (entry.listener && isListener) {
      out->Set(i);
      continue;
    }
    for (VolumeTypeId type : chain) {
      if (Contains(entry.included, type)) {
        out->Set(i);
        break;
      }
      if (Contains(entry.excluded, type)) break;
    }
  }
}

void VolumeSelectorTable::ListenerMask(SelectorMask* out) const {
  out->Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    if (entries_[static_cast<size_t>(i)].listener) out->Set(i);
  }
}

void VolumeSelectorTable::Clear() {
  // New entries start again at index 0, so masks and indexes from before no longer fit. The
  // resolver stays set.
  entries_.clear();
  includedTypes_.clear();
}

}  // namespace engine
