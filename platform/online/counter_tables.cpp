#include "platform/online/counter_tables.h"

#include <mutex>

#include "platform/online/service_api.h"

namespace engine::platform {

namespace {

struct TableState {
  std::mutex lock;
  bool answering = false;
  bool statusFlag = false;
  std::vector<CounterPack> tables;
  size_t latest = 0;  // index of the most recently stored table
};

TableState& State() {
  static TableState state;
  return state;
}

void StoreLocked(TableState& state, const CounterPack& pack) {
  for (size_t i = 0; i < state.tables.size(); ++i) {
    if (state.tables[i].name == pack.name) {
      state.tables[i] = pack;
      state.latest = i;
      return;
    }
  }
  state.tables.push_back(pack);
  state.latest = state.tables.size() - 1;
}

template <class T>
void AnswerLast(uint32_t operation, T value) {
  const int64_t index = ServiceApi::LastCallOf(operation);
  if (index >= 0) ServiceApi::Answer<T>(static_cast<size_t>(index), std::move(value));
}

}  // namespace

FutureRef<bool> CounterTableService::SubmitCounterTables(const std::vector<CounterPack>& packs, int32_t option,
                                                         uint32_t* requestId) {
  ServiceCall call;
  call.operation = CounterOpSubmitTables;
  call.numbers.push_back(option);
  for (const CounterPack& pack : packs) call.texts.push_back(pack.name);
  FutureRef<bool> result = ServiceApi::StartRequest<bool>(requestId, std::move(call));
  if (Answering()) {
    {
      TableState& state = State();
      std::lock_guard<std::mutex> guard(state.lock);
      for (const CounterPack& pack : packs) StoreLocked(state, pack);
    }
    AnswerLast<bool>(CounterOpSubmitTables, true);
  }
  return result;
}

FutureRef<CounterPack> CounterTableService::FetchCounterTable(int32_t option, uint32_t* requestId) {
  ServiceCall call;
  call.operation = CounterOpFetchTable;
  call.numbers.push_back(option);
  FutureRef<CounterPack> result = ServiceApi::StartRequest<CounterPack>(requestId, std::move(call));
  if (Answering()) {
    CounterPack answer;
    {
      TableState& state = State();
      std::lock_guard<std::mutex> guard(state.lock);
      if (state.latest < state.tables.size()) answer = state.tables[state.latest];
    }
    AnswerLast<CounterPack>(CounterOpFetchTable, std::move(answer));
  }
  return result;
}

FutureRef<std::vector<CounterPack>> CounterTableService::FetchCounterTables(const std::vector<std::string>& names,
                                                                           int32_t option, uint32_t* requestId) {
  ServiceCall call;
  call.operation = CounterOpFetchTables;
  call.numbers.push_back(option);
  call.texts = names;
  FutureRef<std::vector<CounterPack>> result = ServiceApi::StartRequest<std::vector<CounterPack>>(requestId, std::move(call));
  if (Answering()) {
    std::vector<CounterPack> answer;
    {
      TableState& state = State();
      std::lock_guard<std::mutex> guard(state.lock);
      for (const std::string& name : names) {
        CounterPack found;
        found.name = name;
        for (const CounterPack& table : state.tables) {
          if (table.name == name) found = table;
        }
        answer.push_back(std::move(found));
      }
    }
    AnswerLast<std::vector<CounterPack>>(CounterOpFetchTables, std::move(answer));
  }
  return result;
}

void CounterTableService::SetAnswering(bool on) {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.answering = on;
}

bool CounterTableService::Answering() {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.answering;
}

void CounterTableService::StoreTable(const CounterPack& pack) {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  StoreLocked(state, pack);
}

std::vector<CounterPack> CounterTableService::StoredTables() {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.tables;
}

void CounterTableService::ClearTables() {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.tables.clear();
  state.latest = 0;
}

void CounterTableService::SetStatusFlag(bool on) {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.statusFlag = on;
}

bool CounterTableService::StatusFlag() {
  TableState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.statusFlag;
}

}  // namespace engine::platform
