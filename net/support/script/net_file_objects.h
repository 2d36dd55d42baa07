#pragma once
// The network module's file objects are the script library's byte arrays.
#include "script/utility/file_objects.h"

namespace engine::net_script {

using engine::ByteArrayScript;
using engine::BytesOfFileObject;
using engine::FileBytes;
using engine::kByteArrayClassHash;
using engine::kMaxFileObjectBytes;
using engine::LoadFileObject;
using engine::RegisterByteArrayClass;
using engine::ReleaseByteArrayClass;

}  // namespace engine::net_script
