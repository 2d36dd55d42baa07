/*
 * Builds compile-time checkers that test a script call's argument count, result type and argument
 * types for the navigation module. The expected types are constants passed as template arguments,
 * so a distinct shape yields its own function and the table holds plain checker values. Of hands
 * the whole list to CheckSignatureOf, while EndingWith tests the leading part itself and leaves
 * the last two arguments to a shared pair check. In the constant names the result comes first and
 * the arguments follow in call order. AllShapes gathers the constants, and a compile-time count
 * guards its size.
 */
#pragma once
// The signature checkers of the navigation module's methods and global
// functions: one checker per signature shape (result first, then the
// arguments), an instance of the checker template or, where the last two
// arguments fit a shared pair run, the template that ends with that run.
#include "script/binding/signature.h"

namespace engine::nav_sig {

namespace e = expect;

// Classes the checkers test.
inline constexpr ExpectedType Array = e::Class(0x40acadd9u);
// A class is told apart by the hash given here. Changing a value makes the checkers that use the
// constant expect another class, without a compile error.
inline constexpr ExpectedType Mesh = e::Class(0x4da166edu);
inline constexpr ExpectedType Attached = e::Class(0x8c68a61du);
// This class and the two below go by their hash, and the checker names repeat it, as in
// VoidClass99243cd2Float.
inline constexpr ExpectedType Class99243cd2 = e::Class(0x99243cd2u);
inline constexpr ExpectedType ClassCa91fe1d = e::Class(0xca91fe1du);
inline constexpr ExpectedType Class2a6e0aba = e::Class(0x2a6e0abau);
inline constexpr ExpectedType PositionProbe = e::Class(0x3de68b23u);
inline constexpr ExpectedType QueryFilter = e::Class(0xe1b2563du);
inline constexpr ExpectedType Path = e::Class(0xe8540d77u);
inline constexpr ExpectedType PlacedObject = e::Class(0xdd762ac0u);
inline constexpr ExpectedType LinkGraph = e::Class(0x90f7681du);
inline constexpr ExpectedType Observer = e::Class(0x6ddcfdd6u);
inline constexpr ExpectedType PathRequest = e::Class(0x3e3975c7u);
inline constexpr ExpectedType MarkerPair = e::Class(0x3ff22b7cu);
inline constexpr ExpectedType World = e::Class(0x3fce2284u);
inline constexpr ExpectedType RouteStep = e::Class(0x4be41b04u);
inline constexpr ExpectedType RegionNode = e::Class(0x8879749au);
inline constexpr ExpectedType MeshSource = e::Class(0x9fa553d1u);
inline constexpr ExpectedType MotionParams = e::Class(0xae578ab7u);
inline constexpr ExpectedType RouteResult = e::Class(0xc2d61b81u);
inline constexpr ExpectedType RouteQuery = e::Class(0xf6327bcbu);
// V is the vector type in the shape lists; in the checker names it is spelled Vector.
inline constexpr ExpectedType V = e::Vector3;
inline constexpr ExpectedType Void = e::Void, Int = e::Int, Bool = e::Bool, Float = e::Float, String = e::String,
                              Object = e::AnyObject;

// R is the result and A the arguments in call order; an empty A describes a method without
// arguments. The parameters are values rather than types, so they must be compile-time constants.
template <ExpectedType R, ExpectedType... A>
inline constexpr ScriptSignatureChecker Of = &CheckSignatureOf<R, A...>;

// A shape whose last two arguments are those of a shared pair run: the
// count, the result and the leading arguments, then the run from the first
// argument after them (same reports, same stop rule).
template <bool (*Run)(ScriptCheckContext*, int32_t), ExpectedType R, ExpectedType... Leading>
bool CheckSignatureEndingWith(ScriptCheckContext* context) {
  // The pack leaves out the two arguments of the run, which are added back for the count.
  // VectorProbeVectorFloatFloat has two leading types, so the count asked for is 4 and the run
  // starts at index 2.
  constexpr int32_t leading = static_cast<int32_t>(sizeof...(Leading));
  // True stops the check, so the count and the result are dealt with before an argument is looked
  // at.
  if (CheckCountAndResult(context, leading + 2, R)) return true;
  // With no leading types the array would have zero elements, which C++ does not allow, so this
  // branch is discarded for shapes such as VoidVectorVector.
  if constexpr (leading > 0) {
    // Static and constexpr: the list is one constant per instance of the template and is not
    // rebuilt on a call.
    static constexpr ExpectedType arguments[] = {Leading...};
    // Arguments are tested from left to right; the first one that stops the check leaves the later
    // ones and the run untested.
    for (int32_t i = 0; i < leading; ++i)
      if (CheckArgumentType(context, i, arguments[i])) return true;
  }
  // Indices start at 0, so the number of leading arguments is also the index of the first argument
  // of the run. The run's answer is passed on as this checker's own.
  return Run(context, leading);
}
// The two types checked by Run do not show in this list and must not be repeated in Leading, or
// the count asked for would be too high.
template <bool (*Run)(ScriptCheckContext*, int32_t), ExpectedType R, ExpectedType... Leading>
inline constexpr ScriptSignatureChecker EndingWith = &CheckSignatureEndingWith<Run, R, Leading...>;

// Without arguments.
inline constexpr ScriptSignatureChecker VoidOf = Of<Void>;
// BoolOf returns a Bool and takes nothing, while VoidBool below takes a Bool and returns nothing.
inline constexpr ScriptSignatureChecker BoolOf = Of<Bool>;
inline constexpr ScriptSignatureChecker IntOf = Of<Int>;
inline constexpr ScriptSignatureChecker FloatOf = Of<Float>;
inline constexpr ScriptSignatureChecker VectorOf = Of<V>;
inline constexpr ScriptSignatureChecker StringOf = Of<String>;
inline constexpr ScriptSignatureChecker ArrayOf = Of<Array>;
inline constexpr ScriptSignatureChecker PlacedObjectOf = Of<PlacedObject>;
inline constexpr ScriptSignatureChecker PathOf = Of<Path>;
inline constexpr ScriptSignatureChecker WorldOf = Of<World>;
inline constexpr ScriptSignatureChecker AttachedOf = Of<Attached>;
inline constexpr ScriptSignatureChecker MeshSourceOf = Of<MeshSource>;
inline constexpr ScriptSignatureChecker RouteResultOf = Of<RouteResult>;
inline constexpr ScriptSignatureChecker RouteQueryOf = Of<RouteQuery>;

// One argument.
inline constexpr ScriptSignatureChecker VoidInt = Of<Void, Int>;
inline constexpr ScriptSignatureChecker VoidBool = Of<Void, Bool>;
inline constexpr ScriptSignatureChecker VoidObject = Of<Void, Object>;
inline constexpr ScriptSignatureChecker VoidArray = Of<Void, Array>;
inline constexpr ScriptSignatureChecker VoidMesh = Of<Void, Mesh>;
inline constexpr ScriptSignatureChecker VoidPath = Of<Void, Path>;
inline constexpr ScriptSignatureChecker VoidClass2a6e0aba = Of<Void, Class2a6e0aba>;
inline constexpr ScriptSignatureChecker VoidPathRequest = Of<Void, PathRequest>;
inline constexpr ScriptSignatureChecker VoidObserver = Of<Void, Observer>;
inline constexpr ScriptSignatureChecker VoidAttached = Of<Void, Attached>;
inline constexpr ScriptSignatureChecker VoidMotionParams = Of<Void, MotionParams>;
inline constexpr ScriptSignatureChecker VoidQueryFilter = Of<Void, QueryFilter>;
inline constexpr ScriptSignatureChecker BoolPathRequest = Of<Bool, PathRequest>;
inline constexpr ScriptSignatureChecker BoolClassCa91fe1d = Of<Bool, ClassCa91fe1d>;
inline constexpr ScriptSignatureChecker BoolPath = Of<Bool, Path>;
inline constexpr ScriptSignatureChecker FloatFloat = Of<Float, Float>;
inline constexpr ScriptSignatureChecker StringVector = Of<String, V>;
inline constexpr ScriptSignatureChecker VectorInt = Of<V, Int>;
inline constexpr ScriptSignatureChecker ObjectInt = Of<Object, Int>;
inline constexpr ScriptSignatureChecker MarkerPairObserver = Of<MarkerPair, Observer>;
inline constexpr ScriptSignatureChecker RouteStepInt = Of<RouteStep, Int>;
// The first LinkGraph is the result, the second the only argument.
inline constexpr ScriptSignatureChecker LinkGraphLinkGraph = Of<LinkGraph, LinkGraph>;
inline constexpr ScriptSignatureChecker PlacedObjectInt = Of<PlacedObject, Int>;

// Two arguments.
inline constexpr ScriptSignatureChecker VoidVectorFloat = EndingWith<&CheckArgPairVector3Float, Void>;
// Leading is empty here, so the count asked for is 2 and the run starts at index 0.
inline constexpr ScriptSignatureChecker VoidVectorVector = EndingWith<&CheckArgPairVector3, Void>;
inline constexpr ScriptSignatureChecker VoidClass99243cd2Float = Of<Void, Class99243cd2, Float>;
// The order matters: the float comes first, so the vector and float run of VoidVectorFloat does
// not fit.
inline constexpr ScriptSignatureChecker VoidFloatVector = Of<Void, Float, V>;
inline constexpr ScriptSignatureChecker VoidMeshString = Of<Void, Mesh, String>;
inline constexpr ScriptSignatureChecker VoidObjectString = Of<Void, Object, String>;
inline constexpr ScriptSignatureChecker BoolIntFloat = Of<Bool, Int, Float>;
inline constexpr ScriptSignatureChecker BoolIntInt = Of<Bool, Int, Int>;

// Three to five arguments.
inline constexpr ScriptSignatureChecker VoidFloat3 = Of<Void, Float, Float, Float>;
inline constexpr ScriptSignatureChecker VoidFloatFloatInt = Of<Void, Float, Float, Int>;
inline constexpr ScriptSignatureChecker VoidIntIntBool = Of<Void, Int, Int, Bool>;
inline constexpr ScriptSignatureChecker BoolProbeProbeFloat = Of<Bool, PositionProbe, PositionProbe, Float>;
// The first V is the result and only the second is a leading argument: one plus two gives a count
// of 3, with the run on indices 1 and 2.
inline constexpr ScriptSignatureChecker VectorVectorVectorFloat = EndingWith<&CheckArgPairVector3Float, V, V>;
inline constexpr ScriptSignatureChecker ArrayProbeFloatFloat = EndingWith<&CheckArgPairFloat, Array, PositionProbe>;
inline constexpr ScriptSignatureChecker ArrayVectorFloatBool = Of<Array, V, Float, Bool>;
inline constexpr ScriptSignatureChecker RegionNodeMeshVectorFloat = Of<RegionNode, Mesh, V, Float>;
inline constexpr ScriptSignatureChecker LinkGraphMeshArrayFloat = Of<LinkGraph, Mesh, Array, Float>;
inline constexpr ScriptSignatureChecker VectorProbeVectorFloatFloat = EndingWith<&CheckArgPairFloat, V, PositionProbe, V>;
inline constexpr ScriptSignatureChecker VectorObjectFloatIntFilter = Of<V, Object, Float, Int, QueryFilter>;
inline constexpr ScriptSignatureChecker VectorVectorFloatFilterFloat = Of<V, V, Float, QueryFilter, Float>;
// The three floats are split: one is listed in Leading at index 1, after the vector at 0, and the
// run checks the other two at 2 and 3.
inline constexpr ScriptSignatureChecker ArrayVectorFloat3 = EndingWith<&CheckArgPairFloat, Array, V, Float>;
// The Bool before the class is the result. Bool3 stands for three Bool arguments in a row, which
// with the class and the float makes five arguments.
inline constexpr ScriptSignatureChecker BoolClassCa91fe1dBool3Float = Of<Bool, ClassCa91fe1d, Bool, Bool, Bool, Float>;
inline constexpr ScriptSignatureChecker VectorVectorFloatFloatIntFilter = Of<V, V, Float, Float, Int, QueryFilter>;

// Every shape once, for the tables and the tests.
inline constexpr ScriptSignatureChecker AllShapes[] = {
    VoidOf, BoolOf, IntOf, FloatOf, VectorOf, StringOf, ArrayOf, PlacedObjectOf, PathOf, WorldOf, AttachedOf,
    MeshSourceOf, RouteResultOf, RouteQueryOf, VoidInt, VoidBool, VoidObject, VoidArray, VoidMesh, VoidPath,
    VoidClass2a6e0aba, VoidPathRequest, VoidObserver, VoidAttached, VoidMotionParams, VoidQueryFilter,
    BoolPathRequest, BoolClassCa91fe1d, BoolPath, FloatFloat, StringVector, VectorInt, ObjectInt, MarkerPairObserver,
    RouteStepInt, LinkGraphLinkGraph, PlacedObjectInt, VoidVectorFloat, VoidVectorVector, VoidClass99243cd2Float,
    VoidFloatVector, VoidMeshString, VoidObjectString, BoolIntFloat, BoolIntInt, VoidFloat3, VoidFloatFloatInt,
    VoidIntIntBool, BoolProbeProbeFloat, VectorVectorVectorFloat, ArrayProbeFloatFloat, ArrayVectorFloatBool,
    RegionNodeMeshVectorFloat, LinkGraphMeshArrayFloat, VectorProbeVectorFloatFloat, VectorObjectFloatIntFilter,
    VectorVectorFloatFilterFloat, ArrayVectorFloat3, BoolClassCa91fe1dBool3Float, VectorVectorFloatFloatIntFilter,
};
// A shape added to the table needs this number raised too. The 60 are 14 without arguments, 23
// with one, 8 with two and 15 with three to five.
static_assert(sizeof(AllShapes) / sizeof(AllShapes[0]) == 60, "sixty shapes");

}  // namespace engine::nav_sig
