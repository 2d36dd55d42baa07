#pragma once
// The request classes' handlers. Every class installs the common Submit;
// what differs is how far a request reaches (Weight) and how long the
// candidate proximity test is (CandidateLength). Score and Threshold pass
// the definition's base values through for every class.
//
// | class                     | Weight (reach)       | CandidateLength |
// |---------------------------|----------------------|-----------------|
// | BaseRequestDefinition     | 0                    | 0               |
// | PlainRequestDefinition    | 0                    | 0               |
// | TargetedRequestDefinition | 0                    | 0               |
// | DirectedAreaDefinition    | radius x valueB      | length          |
// | WideAreaDefinition        | radiusB x valueB     | the reach       |
// | DirectedAreaDefinitionB   | radius x valueB      | length          |
// | AreaDefinition            | radius x valueB      | the reach       |
//
// A definition of another class than its handler's reaches 0.
#include <cstdint>
#include <string_view>

#include "effects/gameplay/effect_registries.h"

namespace engine::gameplay {

// The handler that a request class installs, by its handler index (0 to 6,
// the registration order); a base handler for any other index.
EffectRequestHandler* NewRequestClassHandler(int32_t handlerIndex, std::string_view typeName);

}  // namespace engine::gameplay
