// The start-up's entry points of the video module (declared by the start-up).
#include "core/startup/module_entry_points.h"
#include "media/video/video_player.h"

namespace engine {

bool InitVideoModule(ServiceRegistry* registry) { return VideoModuleInit(registry); }
void ShutdownVideoModule(ServiceRegistry* registry) { VideoModuleShutdown(registry); }

}  // namespace engine
