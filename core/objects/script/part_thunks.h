#pragma once
// Method thunks of part classes built from the native member they call:
// the argument count, the part through its script object's weak holder
// (checked to be of the class), the arguments by their native types, the
// call and the result by its type. Included by the files that build part
// binding tables only.
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/objects/object_part.h"
#include "core/objects/script/part_script.h"
#include "script/binding/thunk.h"

namespace engine::part_thunks {

template <class A>
A ReadArgument(ScriptArguments& args, int32_t index) {
  if constexpr (std::is_same_v<A, int32_t>) {
    return args.Int(index);
  } else if constexpr (std::is_same_v<A, float>) {
    return args.Float(index);
  } else if constexpr (std::is_same_v<A, bool>) {
    return args.Bool(index);
  } else {
    return args.String(index);
  }
}

template <class R>
void StoreResult(ScriptValue* result, const R& value) {
  if constexpr (std::is_same_v<R, bool>) {
    ReturnBool(result, value);
  } else if constexpr (std::is_same_v<R, int32_t>) {
    ReturnInt(result, value);
  } else {
    ReturnFloat(result, value);
  }
}

// The part of class T behind the call's script object: null (and the call
// left) when the count is wrong, the part is gone or is of another class.
template <class T>
bool BeginPartCall(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, T** part) {
  RefHolderBase* base = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, arity, argv, &base)) return false;
  *part = dynamic_cast<T*>(base);
  return *part != nullptr;
}

template <class T>
struct MemberTraits;
template <class T, class R, class... Args>
struct MemberTraits<R (T::*)(Args...)> {
  using Part = T;
  using Result = R;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};
template <class T, class R, class... Args>
struct MemberTraits<R (T::*)(Args...) const> {
  using Part = T;
  using Result = R;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

template <auto Member, class Tuple>
struct ThunkOf;
template <auto Member, class... Args>
struct ThunkOf<Member, std::tuple<Args...>> {
  using Traits = MemberTraits<decltype(Member)>;
  using Part = typename Traits::Part;
  using R = typename Traits::Result;

  template <size_t... I>
  static bool Call(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result,
                   std::index_sequence<I...>) {
    Part* part = nullptr;
    if (!BeginPartCall(vm, self, argc, static_cast<int32_t>(sizeof...(Args)), argv, &part)) return true;
    ScriptArguments args(vm, argv);
    std::tuple<Args...> values{ReadArgument<Args>(args, static_cast<int32_t>(I))...};
    if (args.Failed()) return true;
    if constexpr (std::is_void_v<R>) {
      (part->*Member)(std::get<I>(values)...);
    } else {
      StoreResult(result, (part->*Member)(std::get<I>(values)...));
    }
    return EndCall(vm);
  }
  static bool Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
    return Call(vm, self, argc, argv, result, std::index_sequence_for<Args...>{});
  }
};

template <auto Member>
constexpr ScriptMethodThunk Thunk = &ThunkOf<Member, typename MemberTraits<decltype(Member)>::Arguments>::Thunk;

}  // namespace engine::part_thunks
