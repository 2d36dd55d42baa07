#include "world/navigation/nav_build_settings.h"

// The build part is the build digest (world/navbuild/nav_build_digest.h).
