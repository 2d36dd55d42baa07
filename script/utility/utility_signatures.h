/*
 * Names the types that script calls are checked against and builds one checker constant per
 * signature from them. A binding table passes such a constant next to its thunk: the checker
 * compares the result and argument types, while the thunk reads the values, so the two must agree
 * on count and order. The run checkers at the end test only part of an argument list and can be
 * chained by index.
 */
#pragma once
// The signature checkers of the utility library's bindings: every checker
// is an instance of the checker template over the expected types below
// (result first, then the arguments), plus the run checkers that test a run
// of arguments starting at index i and answer true when a report ended the
// check.
#include "script/binding/signature.h"

namespace script::sig {

using engine::ExpectedType;
using engine::ScriptCheckContext;
using engine::ScriptSignatureChecker;
namespace e = engine::expect;

// The classes and named integer type the library's signatures test.
inline constexpr ExpectedType Vector3 = e::Vector3;
// Classes are told apart by hash alone, so each value has to equal the hash its class is
// registered under; with another value the checker would expect a different class.
inline constexpr ExpectedType Vector2 = e::Class(0xda47f25eu);
inline constexpr ExpectedType Array = e::Class(0x40acadd9u);
inline constexpr ExpectedType Map = e::Class(0x15a4b10fu);
inline constexpr ExpectedType TimePoint = e::Class(0x5313aa21u);
inline constexpr ExpectedType Duration = e::Class(0x8d413722u);
inline constexpr ExpectedType Mesh = e::Class(0x2a6e0abau);
inline constexpr ExpectedType EdgeHit = e::Class(0x83e49035u);
inline constexpr ExpectedType Hit = e::Class(0xcbe7b392u);
inline constexpr ExpectedType Filter = e::Class(0xb2eba124u);
inline constexpr ExpectedType Layers = e::Class(0x7ab45c30u);
inline constexpr ExpectedType Promise = e::Class(0xa1c0dae0u);
inline constexpr ExpectedType Matrix = e::Class(0xca91fe1du);
inline constexpr ExpectedType Volume = e::Class(0xfc25184bu);
inline constexpr ExpectedType Swept = e::Class(0x4da166edu);
inline constexpr ExpectedType Watched = e::Class(0x3751a393u);
inline constexpr ExpectedType Document = e::Class(0xed82b86cu);
inline constexpr ExpectedType Colour = e::Class(0x9be26fb8u);
// An enumeration, not a class. LoadObjectHandleClass declares its range, 0 to 63, under this same
// hash, and the handle thunks read the argument as an Int.
inline constexpr ExpectedType LayerIndex = e::Enum(0xac5a9cc2u);
// Built-in kinds that need no hash. Object and Any are the loose ones, used where a signature
// names no particular class or value type.
inline constexpr ExpectedType Void = e::Void, Int = e::Int, Bool = e::Bool, Float = e::Float, String = e::String,
                              Object = e::AnyObject, Any = e::AnyValue;

// The types are template arguments, so they must be compile-time constants and ExpectedType must
// stay usable as a template parameter. Of<Int, Vector3>, for example, is the address of the
// checker for one Vector3 argument and an Int result. Equal lists give the same function.
template <ExpectedType R, ExpectedType... A>
inline constexpr ScriptSignatureChecker Of = &engine::CheckSignatureOf<R, A...>;

// The signatures of the library's bindings.
inline constexpr ScriptSignatureChecker kVoid = Of<Void>;
// The first type is the result, so this one means a single Float argument and nothing returned.
inline constexpr ScriptSignatureChecker kVoidFloat = Of<Void, Float>;
inline constexpr ScriptSignatureChecker kVoidInt = Of<Void, Int>;
inline constexpr ScriptSignatureChecker kVoidBool = Of<Void, Bool>;
inline constexpr ScriptSignatureChecker kVoidObject = Of<Void, Object>;
inline constexpr ScriptSignatureChecker kVoidVector3 = Of<Void, Vector3>;
inline constexpr ScriptSignatureChecker kVoidDuration = Of<Void, Duration>;
inline constexpr ScriptSignatureChecker kVoidWatched = Of<Void, Watched>;
// Shared by the four methods of the object handle table, which differ only in the switch and the
// value they set.
inline constexpr ScriptSignatureChecker kVoidLayerIndex = Of<Void, LayerIndex>;
inline constexpr ScriptSignatureChecker kVoidIntVector3 = Of<Void, Int, Vector3>;
inline constexpr ScriptSignatureChecker kVoidBoolColour = Of<Void, Bool, Colour>;
inline constexpr ScriptSignatureChecker kVoidString = Of<Void, String>;
inline constexpr ScriptSignatureChecker kVoidStringStringString = Of<Void, String, String, String>;
// Any in the last place leaves the third argument's type open; the two texts before it are still
// checked.
inline constexpr ScriptSignatureChecker kVoidStringStringAny = Of<Void, String, String, Any>;
inline constexpr ScriptSignatureChecker kVoidStringAny = Of<Void, String, Any>;
inline constexpr ScriptSignatureChecker kVoidStringMap = Of<Void, String, Map>;
inline constexpr ScriptSignatureChecker kVoidMap = Of<Void, Map>;
inline constexpr ScriptSignatureChecker kVoidStringFloat = Of<Void, String, Float>;
inline constexpr ScriptSignatureChecker kVoidIntInt = Of<Void, Int, Int>;

inline constexpr ScriptSignatureChecker kBool = Of<Bool>;
inline constexpr ScriptSignatureChecker kBoolTimePoint = Of<Bool, TimePoint>;
inline constexpr ScriptSignatureChecker kBoolDuration = Of<Bool, Duration>;
// A plural name stands for two arguments of the type, where kBoolTimePoint takes one.
inline constexpr ScriptSignatureChecker kBoolTimePoints = Of<Bool, TimePoint, TimePoint>;
inline constexpr ScriptSignatureChecker kBoolDurations = Of<Bool, Duration, Duration>;
inline constexpr ScriptSignatureChecker kBoolString = Of<Bool, String>;
inline constexpr ScriptSignatureChecker kBoolVector3Float = Of<Bool, Vector3, Float>;

inline constexpr ScriptSignatureChecker kInt = Of<Int>;
inline constexpr ScriptSignatureChecker kIntString = Of<Int, String>;
inline constexpr ScriptSignatureChecker kIntVector3 = Of<Int, Vector3>;
inline constexpr ScriptSignatureChecker kIntTimePoint = Of<Int, TimePoint>;
inline constexpr ScriptSignatureChecker kIntDuration = Of<Int, Duration>;
inline constexpr ScriptSignatureChecker kIntEdgeHit = Of<Int, EdgeHit>;
// One Int is the result and two are arguments; kVoidIntInt takes the same two and returns nothing.
inline constexpr ScriptSignatureChecker kIntIntInt = Of<Int, Int, Int>;
// Takes the same arguments as kEdgeHitPick and differs only in the result, an Int in place of an
// EdgeHit.
inline constexpr ScriptSignatureChecker kIntPick = Of<Int, Vector3, Vector3, Float, Float>;
// The Bool sits between the two Floats, at argument index 3, and moves the last Float to index 4;
// a thunk that reads by index has to follow.
inline constexpr ScriptSignatureChecker kIntPickSided = Of<Int, Vector3, Vector3, Float, Bool, Float>;
inline constexpr ScriptSignatureChecker kIntTimePoints = Of<Int, TimePoint, TimePoint>;
inline constexpr ScriptSignatureChecker kIntDurations = Of<Int, Duration, Duration>;

inline constexpr ScriptSignatureChecker kFloat = Of<Float>;
// After the result come the same six types, in the same order, that CheckArgsPoseCast tests, so a
// change to one belongs in both.
inline constexpr ScriptSignatureChecker kFloatPoseCast = Of<Float, Vector3, Float, Vector3, Float, Matrix, Vector3>;

inline constexpr ScriptSignatureChecker kString = Of<String>;
inline constexpr ScriptSignatureChecker kStringString = Of<String, String>;
inline constexpr ScriptSignatureChecker kStringObject = Of<String, Object>;

inline constexpr ScriptSignatureChecker kObject = Of<Object>;
inline constexpr ScriptSignatureChecker kObjectInt = Of<Object, Int>;
inline constexpr ScriptSignatureChecker kObjectString = Of<Object, String>;
inline constexpr ScriptSignatureChecker kObjectVector3 = Of<Object, Vector3>;

inline constexpr ScriptSignatureChecker kArray = Of<Array>;
inline constexpr ScriptSignatureChecker kArrayInt = Of<Array, Int>;
// Its last two arguments are the pair that CheckArgsFilterInt tests, here at index 1.
inline constexpr ScriptSignatureChecker kArrayOverlap = Of<Array, Volume, Filter, Int>;
// Same arguments as kPromiseAllHits, which returns a Promise in place of the Array.
inline constexpr ScriptSignatureChecker kArrayAllHits = Of<Array, Vector3, Vector3, Float, Filter, Int>;

inline constexpr ScriptSignatureChecker kMatrixString = Of<Matrix, String>;
inline constexpr ScriptSignatureChecker kMatrixInt = Of<Matrix, Int>;

inline constexpr ScriptSignatureChecker kVector3 = Of<Vector3>;
inline constexpr ScriptSignatureChecker kVector3String = Of<Vector3, String>;
inline constexpr ScriptSignatureChecker kVector3Int = Of<Vector3, Int>;
// The first Vector3 is the result, so this takes one argument, not two.
inline constexpr ScriptSignatureChecker kVector3Vector3 = Of<Vector3, Vector3>;
inline constexpr ScriptSignatureChecker kVector2 = Of<Vector2>;
inline constexpr ScriptSignatureChecker kLayers = Of<Layers>;
inline constexpr ScriptSignatureChecker kDocument = Of<Document>;
inline constexpr ScriptSignatureChecker kEdgeHitPick = Of<EdgeHit, Vector3, Vector3, Float, Float>;
inline constexpr ScriptSignatureChecker kMesh = Of<Mesh>;
// The result is a Mesh; the arguments are a String, a Vector3 and a Float.
inline constexpr ScriptSignatureChecker kMeshBuilder = Of<Mesh, String, Vector3, Float>;
inline constexpr ScriptSignatureChecker kTimePoint = Of<TimePoint>;
// The first TimePoint is the result; the arguments are a TimePoint and a Duration, in that order.
inline constexpr ScriptSignatureChecker kTimePointAdd = Of<TimePoint, TimePoint, Duration>;
// Three Durations: the result and two arguments.
inline constexpr ScriptSignatureChecker kDurationDurations = Of<Duration, Duration, Duration>;
inline constexpr ScriptSignatureChecker kDurationTimePoints = Of<Duration, TimePoint, TimePoint>;
inline constexpr ScriptSignatureChecker kDurationInt = Of<Duration, Int>;
inline constexpr ScriptSignatureChecker kDurationFloat = Of<Duration, Float>;

// The arguments follow the order that CheckArgsObjectFilterVector3Float tests: Swept, Filter,
// Vector3, Float.
inline constexpr ScriptSignatureChecker kHitSweep = Of<Hit, Swept, Filter, Vector3, Float>;
// Six arguments; from index 1 on they match the five that CheckArgsVector3Vector3Float covers.
inline constexpr ScriptSignatureChecker kHitTrajectory = Of<Hit, Vector3, Vector3, Vector3, Float, Float, Filter>;
inline constexpr ScriptSignatureChecker kHitRay = Of<Hit, Vector3, Vector3, Float, Filter>;
// One Float more than kHitRay, which puts the Filter at index 4 and not 3.
inline constexpr ScriptSignatureChecker kHitSphere = Of<Hit, Vector3, Vector3, Float, Float, Filter>;
inline constexpr ScriptSignatureChecker kPromiseTrajectory =
    Of<Promise, Vector3, Vector3, Vector3, Float, Float, Filter>;
// The Promise signatures repeat the argument lists of their direct counterparts, so a call keeps
// its arguments and only the result type changes.
inline constexpr ScriptSignatureChecker kPromiseRay = Of<Promise, Vector3, Vector3, Float, Filter>;
inline constexpr ScriptSignatureChecker kPromiseAllHits = Of<Promise, Vector3, Vector3, Float, Filter, Int>;
inline constexpr ScriptSignatureChecker kPromiseSphere = Of<Promise, Vector3, Vector3, Float, Float, Filter>;

// Run checkers.
bool CheckArgsObjectFilterVector3Float(ScriptCheckContext* context, int32_t i);
// Like the other run checkers, reads no count of its own: the caller picks i so that the run lines
// up with the signature's arguments.
bool CheckArgsFilterInt(ScriptCheckContext* context, int32_t i);
bool CheckArgMap(ScriptCheckContext* context, int32_t i);
// Goes on past the three types in its name to a Float and a Filter at i + 3 and i + 4.
bool CheckArgsVector3Vector3Float(ScriptCheckContext* context, int32_t i);
bool CheckArgsPoseCast(ScriptCheckContext* context, int32_t i);
bool CheckArgsFloatFilter(ScriptCheckContext* context, int32_t i);

}  // namespace script::sig
