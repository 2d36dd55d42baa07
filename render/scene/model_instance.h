#pragma once
// The model instances of the scene live in the engine's scene layer.
#include "engine/scene/model_instance.h"
