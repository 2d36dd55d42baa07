/*
 * Binds seven script functions that draw points, texts and triangles through the physics engine's
 * debug display. Each thunk checks the argument count, converts every argument, draws only if no
 * conversion failed, and ends the call. Registration pairs a hash with a thunk by position, so the
 * hash array in the header and the Thunks table must keep the same order.
 */
#include "physics/debug_display_functions.h"

#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// A vector argument's three floats; a null or destroyed object gives the
// conversion a null source (zero). One that is not finite is refused with
// a script error, so the call draws nothing.
Vector4 VectorArgument(ScriptArguments& args, int32_t index) {
  Float3 f;
  const ScriptRef ref = args.ObjectRef(index);
  // The default zero vector is returned without a refusal here, so a null object alone does not
  // stop the drawing.
  if (!ReadScriptVector3(ref, &f)) return phx::Float3ToVector4(nullptr);
  if (!IsFinite(f)) {
    // An earlier failure is kept: a second refusal is not raised on top of it.
    if (!args.Failed()) args.Refuse(kNotFiniteVector);
    return phx::Float3ToVector4(nullptr);
  }
  return phx::Float3ToVector4(&f.x);
}

// The script integer's bits are taken as they are, so -1 becomes 0xffffffff and colours with the
// top bit set can be passed as negative numbers.
uint32_t Colour(ScriptArguments& args, int32_t index) { return static_cast<uint32_t>(args.Int(index)); }

// A thunk's fixed signature has no room for a draw kind, so the kind is a template argument and
// each value gives a separate function to bind.
template <int32_t Kind>
bool PointPair(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // When the call cannot begin, nothing has been read or drawn, and EndCall is skipped.
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  // The two declarators run left to right, so with two bad vectors the error names the first one
  // met.
  const Vector4 a = VectorArgument(args, 0), b = VectorArgument(args, 1);
  const uint32_t colour = Colour(args, 2);
  // Tested after the last conversion, so one bad argument anywhere suppresses the whole drawing.
  if (!args.Failed()) {
    phx::DebugDisplay& d = phx::DebugDisplay::Get();
    d.DrawPointPair(Kind, a, b, colour, d.tag);
  }
  return EndCall(vm);
}

bool PointWithSize(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const Vector4 p = VectorArgument(args, 0);
  // The size has to be finite as well, which is why it does not use a plain float read.
  const float size = FiniteFloatArg(args, 1);
  const uint32_t colour = Colour(args, 2);
  if (!args.Failed()) {
    phx::DebugDisplay& d = phx::DebugDisplay::Get();
    d.DrawPointWithSize(p, size, colour, d.tag);
  }
  return EndCall(vm);
}

bool Text(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  // The text is held by reference and its characters are used before EndCall, while the call's
  // arguments are still in use.
  const EngineString& text = args.String(0);
  const uint32_t colour = Colour(args, 1);
  if (!args.Failed()) {
    phx::DebugDisplay& d = phx::DebugDisplay::Get();
    d.DrawText(text.CStr(), colour, d.tag);
  }
  return EndCall(vm);
}

bool TextAt(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& text = args.String(0);
  const Vector4 p = VectorArgument(args, 1);
  const uint32_t colour = Colour(args, 2);
  if (!args.Failed()) {
    phx::DebugDisplay& d = phx::DebugDisplay::Get();
    d.DrawTextAt(text.CStr(), p, colour, d.tag);
  }
  return EndCall(vm);
}

bool PointTriple(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  const Vector4 a = VectorArgument(args, 0), b = VectorArgument(args, 1), c = VectorArgument(args, 2);
  const uint32_t colour = Colour(args, 3);
  // Unlike the other draw calls, this one takes no display tag.
  if (!args.Failed()) phx::DebugDisplay::Get().DrawPointTriple(a, b, c, colour);
  return EndCall(vm);
}

// Entry i answers to DebugDisplayFunctionHashes[i]. The first three entries share one body and
// differ in the kind they pass, 0 to 2.
constexpr ScriptMethodThunk Thunks[7] = {&PointPair<0>, &PointPair<1>, &PointPair<2>, &PointWithSize,
                                         &Text,         &TextAt,       &PointTriple};

}  // namespace

bool RegisterDebugDisplayFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return true;
  for (int32_t i = 0; i < 7; ++i) {
    const uint32_t hash = DebugDisplayFunctionHashes[i];
    const ScriptMethodThunk thunk = Thunks[i];
    // Hash and thunk are captured by value, so the handler does not refer to this iteration's
    // locals.
    const ScriptEnvironmentHandler handler = [hash, thunk](ScriptClass* scriptClass) {
      if (scriptClass != nullptr) ScriptVm::BindMethod(scriptClass->Scope(), hash, thunk, nullptr, nullptr);
    };
    environment->RegisterHash(hash, &handler);
  }
  return true;
}

void UnregisterDebugDisplayFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Removal goes by hash alone, so it does not depend on the order of Thunks.
  for (uint32_t hash : DebugDisplayFunctionHashes) environment->Unregister(hash);
}

}  // namespace engine
