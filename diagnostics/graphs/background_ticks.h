#pragma once
// The background tick list: callables that a background loop calls in
// order, without arguments, every 20 milliseconds while the loop runs.
// Entries are added under a fresh key and removed by that key. The list is
// locked and each round walks a snapshot, so entries may come and go from
// any thread, the callables themselves included.
#include <cstdint>

#include "engine/callable.h"

namespace engine {

using BackgroundTickCallbacks = CallbackList<void()>;

BackgroundTickCallbacks& BackgroundTickList();
// One round of the loop: every entry once.
void RunBackgroundTicks();

}  // namespace engine
