/*
 * Settles requests that complete in parts and tracks the names that loads wait on. The completion
 * functions take the outcome of one part or one name, update the record's flags or list, and
 * resolve its result when the last piece succeeds or one fails. A failure tidies up before it
 * resolves: queued items go back to their owner, or listed names leave the name set. In that set
 * the keys are cut at the separator, while waits compare full names.
 */
#include "ui/request_records.h"

#include <algorithm>

#include "ui/elements/ui_request_panel.h"

namespace engine {

void RequestHelper::Release(RequestHelper* helper) {
  if (helper == nullptr) return;
  // fetch_sub returns the count before the drop: 1 gives 0 and deletes, 2 gives 1 and keeps the
  // helper.
  if (helper->count_.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) delete helper;
}

void DualRequestRecord::Finish() {
  if (shown) {
    // Cleared before the loop, so a Finish called again from End or TakeBack skips the queue.
    shown = false;
    for (QueuedRequestItem* item : queue) {
      if (item == nullptr) continue;
      item->End();
      if (owner != nullptr) owner->TakeBack(item);
    }
    queue.clear();
    if (panel != nullptr) panel->Update(text.View());
  }
  RequestHelper* held = helper;
  helper = nullptr;
  RequestHelper::Release(held);
}

namespace {

// The member pointers pick the flag to set and the flag to test, so one body serves both parts. If
// the first part succeeds alone, nothing resolves; the second then finds firstDone set and
// resolves.
void CompletePart(DualRequestRecord* record, bool DualRequestRecord::*own, bool DualRequestRecord::*other,
                  const RequestCompletion& completion) {
  if (record == nullptr) return;
  if (completion.succeeded) {
    record->*own = true;
    if (record->*other && record->result != nullptr) record->result->ResolveWithPointer(nullptr);
    return;
  }
  record->Finish();
  if (record->result != nullptr) record->result->ResolveWithText(completion.code, completion.text);
}

}  // namespace

void CompleteFirstRequestPart(DualRequestRecord* record, const RequestCompletion& completion) {
  CompletePart(record, &DualRequestRecord::firstDone, &DualRequestRecord::secondDone, completion);
}

void CompleteSecondRequestPart(DualRequestRecord* record, const RequestCompletion& completion) {
  CompletePart(record, &DualRequestRecord::secondDone, &DualRequestRecord::firstDone, completion);
}

// ---------------------------------------------------------------------------

std::string_view PendingNameSet::KeyOf(std::string_view name) {
  // The cut is at the first separator: "menu.a.b" gives "menu", and a name without one is its own
  // key.
  const size_t cut = name.find(Separator);
  return cut == std::string_view::npos ? name : name.substr(0, cut);
}

void PendingNameSet::Add(std::string_view name) { keys_.emplace(KeyOf(name)); }

bool PendingNameSet::Contains(std::string_view name) const { return keys_.count(std::string(KeyOf(name))) != 0; }

void PendingNameSet::Wait(std::string_view name, Callable<void()> done) {
  waits_.push_back(PendingWait{std::string(name), std::move(done)});
}

void PendingNameSet::OnLoaded(std::string_view name) {
  // The finished waits are taken out before any runs: a wait's callable
  // may add waits of its own.
  std::vector<PendingWait> finished;
  for (size_t i = 0; i < waits_.size();) {
    const std::string& waiting = waits_[i].name;
    bool matches = waiting == name;
    if (!matches && nameMap_) matches = nameMap_(waiting) == name;
    if (matches) {
      finished.push_back(std::move(waits_[i]));
      // The erase moves the next wait into slot i, so i stays put on a match.
      waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (PendingWait& wait : finished) {
    if (wait.done) wait.done();
  }
}

void PendingNameSet::Remove(std::string_view name) { keys_.erase(std::string(KeyOf(name))); }

// ---------------------------------------------------------------------------

void PendingLoadRecord::Release(PendingLoadRecord* record) {
  if (record == nullptr || --record->count > 0) return;
  if (record->result != nullptr) record->result->Release();
  delete record;
}

void PendingLoadRecord::Fail(PendingLoadRecord* record, int32_t code, std::string_view text) {
  if (record == nullptr || record->closed) return;
  if (record->result != nullptr && record->result->IsSettled()) return;
  // Set before the result is resolved, so another name's failure arriving meanwhile returns at the
  // top and drops no second count.
  record->closed = true;
  if (record->owner != nullptr) {
    for (const std::string& name : record->names) record->owner->Remove(name);
  }
  if (record->result != nullptr) record->result->ResolveWithText(code, text);
  // Comes last because it may delete the record.
  Release(record);
}

void PendingLoadRecord::SettleIfDone() {
  if (result == nullptr || result->IsSettled() || !names.empty()) return;
  result->ResolveWithPointer(nullptr);
}

void CompleteListedName(PendingLoadRecord* record, std::string_view key, const RequestCompletion& completion) {
  if (record == nullptr) return;
  if (!completion.succeeded) {
    if (!record->closed) PendingLoadRecord::Fail(record, completion.code, completion.text);
    return;
  }
  // The list is kept in ordinal order: the name is found by halves.
  const auto found = std::lower_bound(record->names.begin(), record->names.end(), key,
                                      [](const std::string& a, std::string_view b) { return a < b; });
  // The search gives the first name not below the key: for "b" in {"a", "c"} that is "c", so the
  // equality test keeps a different name from being erased.
  if (found != record->names.end() && *found == key) record->names.erase(found);
  if (record->armed) record->SettleIfDone();
}

void CompleteSetName(PendingNameSet* set, std::string_view name, const RequestCompletion& completion) {
  if (set == nullptr) return;
  if (completion.succeeded) {
    set->OnLoaded(name);
  } else {
    set->Remove(name);
  }
}

}  // namespace engine
