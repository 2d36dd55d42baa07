/*
 * Evaluates three fixed attachments, then loads a model by name through its own model file store
 * and counts the idle ticks until the data is dropped. The store is installed globally for the
 * run, and the previous one is put back before it goes out of scope. PrintAttachmentReport runs
 * this with fixed arguments and prints the result as one line.
 */
#include "core/objects/attachment_demo.h"

#include "core/entity/transform_attachment.h"
#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"

namespace engine {

AttachmentDemoResult RunAttachmentDemo(const char* modelFolder, const char* modelName) {
  AttachmentDemoResult result;
  AttachmentRef plain = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({2, 0, 5})));
  AttachmentRef offset = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({2, 0, 5})));
  offset->SetOffsetMatrix(Matrix4::Translation({0, 1, 0}), true);
  offset->SetOffsetMatrix(Matrix4::RotateY(0.5f), false);
  AttachmentRef overridden = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::RotateX(0.3f)));
  overridden->SetOverrideTranslation({0, 3, 0});
  overridden->SetOverrideRotation(Matrix4::Identity());
  for (const AttachmentRef* a : {&plain, &offset, &overridden}) {
    Matrix4 m;
    if ((*a)->Evaluate(&m)) ++result.evaluated;
    // The loop walks pointers to the references themselves, so comparing addresses picks out the
    // offset one. Its translation is in row 3 of the matrix.
    if (a == &offset) result.position = Float3{m.m[3][0], m.m[3][1], m.m[3][2]};
  }

  PackageFileSystem package(modelFolder);
  ModelFileStore store(&package);
  ModelFileStore* previousStore = GetModelFileStore();
  SetModelFileStore(&store);
  {
    // The inner scope destroys the listener, registry and file service while the store they work
    // with is still installed and alive.
    FileService files;
    ResourceLoadRegistry registry(&FindModelFileResource, &files);
    ListenerRef listener = registry.AddListener(modelName);
    registry.Tick();
    registry.WaitForLoads();
    if (listener->future->State() == FutureState::Resolved) {
      ModelResource* resource = listener->future->Value();
      result.loaded = true;
      result.streamedBytes = resource->residentBytes.size();
      listener->Detach();
      // A drop during the third tick records 3 and ends the loop; data still resident after eight
      // ticks leaves the count at 0.
      for (int32_t tick = 1; tick <= 8 && resource->dataResident; ++tick) {
        registry.Tick();
        if (!resource->dataResident) result.idleTicksToDrop = tick;
      }
    }
  }
  SetModelFileStore(previousStore);
  return result;
}

void PrintAttachmentReport(std::FILE* out) {
  const AttachmentDemoResult r = RunAttachmentDemo("data/models", "streamed");
  std::fprintf(out, "attachments: %d evaluated, offset one at (%.2f, %.2f, %.2f), resource streamed %s", r.evaluated,
               r.position.x, r.position.y, r.position.z, r.loaded ? "loaded" : "not loaded");
  if (r.loaded) {
    std::fprintf(out, ", %llu streamed bytes, dropped after %d idle ticks", static_cast<unsigned long long>(r.streamedBytes),
                 r.idleTicksToDrop);
  }
  std::fprintf(out, "\n");
}

}  // namespace engine
