#pragma once
// Moved below the script layer so the VM stand-in and the engine core can use it.
#include "engine/weak_ref.h"
