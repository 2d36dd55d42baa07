#pragma once
// The sensors' script surface as templates over the resolver that finds the
// native, so a class whose native derives from the view-cone sensor (and is
// held by a holder of its own family) binds the cone's members unchanged.
#include <cstdint>
#include <utility>

#include "engine/script/binding_table.h"
#include "render/scene/sensors.h"
#include "script/binding/signature.h"
#include "script/utility/bound_thunks.h"

namespace engine {

template <class Sensor, Sensor* (*Resolve)(ScriptObject*)>
bool SensorQueryThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<Sensor>(vm, self, argc, 0, argv, Resolve, [&](Sensor& s, ScriptArguments&) {
    ScriptRef out;
    s.Query(&out);
    ReturnObject(result, std::move(out));
  });
}

// The cone's entries: owner, group, direction, half-angle, range and the
// query, in slots first .. first + 5.
inline constexpr int32_t kViewConeSurfaceSlots = 6;
template <ViewConeSensor* (*Resolve)(ScriptObject*), int32_t N>
void AddViewConeSurface(ScriptBindingTableOf<N>& t, int32_t first) {
  static_assert(N >= kViewConeSurfaceSlots, "the table has room for the cone's entries");
  using S = ViewConeSensor;
  constexpr ScriptPropertyThunk owner = &script::ObjectFieldProperty<S, Resolve, &S::owner>;
  constexpr ScriptPropertyThunk group = &script::StringFieldProperty<S, Resolve, &S::group>;
  constexpr ScriptPropertyThunk direction = &script::ObjectFieldProperty<S, Resolve, &S::direction>;
  constexpr ScriptPropertyThunk half = &script::FiniteFloatFieldProperty<S, Resolve, &S::halfAngle>;
  constexpr ScriptPropertyThunk range = &script::FiniteFloatFieldProperty<S, Resolve, &S::range>;
  t.AddProperty(0x7fd87290u, owner, owner, ScriptPropertyPlainField, t.Slot(first));
  t.AddProperty(0x3c3d4557u, group, group, ScriptPropertyPlainField, t.Slot(first + 1));
  t.AddProperty(0x14d14741u, direction, direction, ScriptPropertyPlainField, t.Slot(first + 2));
  t.AddProperty(0xe7793a91u, half, half, ScriptPropertyPlainField, t.Slot(first + 3));
  t.AddProperty(0x5a0c58fdu, range, range, ScriptPropertyPlainField, t.Slot(first + 4));
  t.AddMethod(0x6fdf366bu, &SensorQueryThunk<S, Resolve>, &CheckSignatureOf<expect::Class(0x40acadd9u)>,
              t.Slot(first + 5));
}

}  // namespace engine
