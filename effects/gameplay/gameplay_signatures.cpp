/*
 * Each checker chains its tests with ||, where true means a mismatch, so the first failure ends
 * the chain and false means the signature matches. The count is tested before any argument is
 * looked at, and the shared tail helpers take the index where their run starts.
 */
#include "effects/gameplay/gameplay_signatures.h"

namespace engine::gameplay {

// Covers arguments i to i + 3 but not the count or result, which callers must check first.
bool CheckArgsObjectBoolFloatInt(ScriptCheckContext* context, int32_t i) {
  return CheckArgumentType(context, i, expect::AnyObject) || CheckArgumentType(context, i + 1, expect::Bool) ||
         CheckArgPairFloatInt(context, i + 2);
}

bool CheckSignatureVoidStringObject(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 2, sig::Void) || CheckArgPairStringObject(context, 0);
}

// The count 5 is the hit at 0 plus the helper's four: object 1, bool 2, float 3, int 4.
bool CheckSignatureVoidClassCBE7B392ObjectBoolFloatInt(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 5, sig::Void) || CheckArgumentType(context, 0, sig::Hit) ||
         CheckArgsObjectBoolFloatInt(context, 1);
}

bool CheckSignatureVoidClass8C68A61DObjectBoolFloatInt(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 5, sig::Void) || CheckArgumentType(context, 0, sig::SceneObject) ||
         CheckArgsObjectBoolFloatInt(context, 1);
}

bool CheckSignatureClass4DA166EDClassCBE7B392StringFloat(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 3, sig::Entity) || CheckArgumentType(context, 0, sig::Hit) ||
         CheckArgPairStringFloat(context, 1);
}

bool CheckSignatureClass4DA166EDClassCA91FE1DStringFloat(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 3, sig::Entity) || CheckArgumentType(context, 0, sig::Matrix) ||
         CheckArgPairStringFloat(context, 1);
}

// Two leading class arguments move the string and float to 2 and 3, hence the count 4.
bool CheckSignatureClass4DA166EDClass4DA166EDClassCA91FE1DStringFloat(ScriptCheckContext* context) {
  return CheckCountAndResult(context, 4, sig::Entity) || CheckArgumentType(context, 0, sig::Entity) ||
         CheckArgumentType(context, 1, sig::Matrix) || CheckArgPairStringFloat(context, 2);
}

}  // namespace engine::gameplay
