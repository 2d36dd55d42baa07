/*
 * Holds the one background tick list, built on first use, and runs it.
 */
#include "diagnostics/graphs/background_ticks.h"

namespace engine {

BackgroundTickCallbacks& BackgroundTickList() {
  static BackgroundTickCallbacks list;
  return list;
}

void RunBackgroundTicks() { BackgroundTickList().Invoke(); }

}  // namespace engine
