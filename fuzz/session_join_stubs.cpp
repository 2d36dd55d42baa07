// The session join target has no script value classes, so no script
// object holds an interpolating receiver whose timeline could be watched.
#include "net/replication/interpolating_receiver.h"

namespace engine {

bool WatchReceiverTimeline(ScriptObject*, Callable<void()>) { return false; }

}  // namespace engine
