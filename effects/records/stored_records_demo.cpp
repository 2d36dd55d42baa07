/*
 * Builds one mesh record and one reference list record, sends each through the three stored forms
 * in memory, and notes per form whether the copy equals the source. ThroughEveryForm fills the
 * flags and Verdict turns them into words for the run report. The installed hook runs it with
 * printing on and drops the result; a direct caller can pass false and read the flags instead.
 */
#include "effects/records/stored_records_demo.h"

#include <cstdio>
#include <string>

#include "effects/records/named_refs.h"
#include "effects/records/stored_forms.h"
#include "engine/application.h"
#include "script/utility/mesh_descriptor.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// Every form's reading of `written` into a fresh record of its kind,
// compared by the tagged bytes (the complete form) of the two.
template <class R>
void ThroughEveryForm(const R& written, bool (&equal)[3]) {
  const std::vector<uint8_t> expected = TaggedBytes([&](TaggedBinaryWriter& w) { written.WriteBinary(w); });
  for (int form = 0; form < 3; ++form) {
    // A fresh record for each form keeps values read from one form from hiding a loss in the next.
    R* read = new R();
    if (form == 0) {
      DocumentNode node;
      written.WriteNode(node);
      read->ReadNode(node);
    } else if (form == 1) {
      MemberDocument value;
      written.WriteMember(value);
      read->ReadMember(&value);
    } else {
      // The stream form needs no writing step, because the expected bytes are already this
      // record's stream.
      MemoryStream in(expected.data(), expected.size());
      TaggedBinaryReader reader(in);
      read->ReadBinary(reader);
    }
    // The returned value is dropped, so the byte comparison alone decides the form's flag.
    TakeDocumentFailure();
    equal[form] = TaggedBytes([&](TaggedBinaryWriter& w) { read->WriteBinary(w); }) == expected;
    CountedObject::Release(read);
  }
}

std::string Verdict(const bool (&equal)[3]) {
  const char* names[3] = {"node tree", "member document", "tagged stream"};
  std::string differs;
  for (int i = 0; i < 3; ++i) {
    if (equal[i]) continue;
    // The first differing form gets the lead-in and later ones a comma: flags {true, false, false}
    // give "differs in member document, tagged stream".
    differs += differs.empty() ? "differs in " : ", ";
    differs += names[i];
  }
  return differs.empty() ? "equal" : differs;
}

}  // namespace

StoredRecordsDemoResult RunStoredRecordsDemo(bool print) {
  StoredRecordsDemoResult result;
  script::MeshDescriptor* mesh = script::CreateMeshDescriptor();
  script::EditableMesh* box = script::EditableMesh::CreateBox("stored box", {0, 0, 0}, 1.0f);
  mesh->geometry = box->Geometry();
  mesh->textureName = EngineString::FromCString("crate");
  box->Release();
  ThroughEveryForm(*mesh, result.meshEqual);
  CountedObject::Release(mesh);

  auto* list = new RefListRecord();
  list->ref.name = EngineString::FromCString("spawner");
  list->text = EngineString::FromCString("crates");
  for (const char* name : {"crate_a", "crate_b", "crate_c"}) {
    list->refs.emplace_back();
    list->refs.back().name = EngineString::FromCString(name);
  }
  ThroughEveryForm(*list, result.listEqual);
  CountedObject::Release(list);

  if (print) {
    AddRunReportF("particles", "stored mesh record %s, reference list %s in 3 forms",
                Verdict(result.meshEqual).c_str(), Verdict(result.listEqual).c_str());
  }
  return result;
}

bool InstallStoredRecordsDemo(Application& app) {
  return app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { RunStoredRecordsDemo(true); });
}

}  // namespace engine
