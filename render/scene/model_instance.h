#pragma once
// The model instances of the scene live in the engine's scene layer.
#include "core/scene/model_instance.h"
