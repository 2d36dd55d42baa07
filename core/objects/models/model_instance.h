#pragma once
// The model instances of the scene live in the scene and model layer.
#include "core/scene/model_instance.h"
