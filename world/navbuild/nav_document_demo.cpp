/*
 * Builds a settings document with values set in many of its parts and checks that it comes through
 * three stored forms unchanged. The document passes through a node, a member value and a binary
 * stream in turn, each step reading what the one before produced, so a field lost in any form
 * shows up in the one comparison at the end.
 */
#include "world/navbuild/nav_document_demo.h"

#include "engine/stream.h"

namespace engine {

NavBuildSettings FilledNavDocument() {
  NavBuildSettings d;
  d.flag = true;
  d.toggle.state = false;
  d.traversal.scalar3 = 4.0f;
  d.traversal.ignoreKindRegions = true;
  d.traversal.namedNumbers.entries.push_back({InternedString::FromCString("water"), {3}});
  d.traversal.listA.entries.resize(1);
  d.traversal.listA.entries[0].name = InternedString::FromCString("step");
  d.traversal.listA.entries[0].record.enabled = true;
  d.traversal.listF.entries.push_back({InternedString::FromCString("gap"), {}});
  d.traversal.listF.entries[0].record.gapWidth = 0.75f;
  d.traversal.listF.entries[0].record.color = {1.0f, 0.5f, 0.25f, 1.0f};
  d.generation.upY = -1.0f;
  d.generation.mode1.value = 1;
  d.generation.blockA.flag = true;
  d.generation.blockB.seedRadius = 0.0f;
  d.generation.blockD.mode.value = 0;
  d.generation.blockE.scalar11to18[7] = 9.0f;
  d.generation.blockE.blockF.mode.value = 1;
  d.generation.blockE.blockF.scalar7 = 0.5f;
  d.auxiliaryData.parameter = 32;
  d.profileValues.entries.push_back({InternedString::FromCString("fine"), {0.25f}});
  d.visibility.enabled = true;
  d.visibility.ringRadius = 2.5f;
  return d;
}

bool NavDocumentSurvivesThreeForms(const NavBuildSettings& document) {
  DocumentNode node;
  document.WriteNode(node);
  NavBuildSettings fromNode;
  fromNode.ReadNode(node);

  MemberDocument value;
  fromNode.WriteMember(value);
  NavBuildSettings fromMember;
  fromMember.ReadMember(&value);

  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  fromMember.WriteBinary(writer);
  // Limited to the bytes written so far, so that the reader's remaining count refers to the
  // document alone.
  MemoryStream in(stream.Data(), static_cast<size_t>(stream.Position()));
  TaggedBinaryReader reader(in);
  NavBuildSettings fromBinary;
  // Remaining is asked only after a successful read. Leftover bytes fail the check even if the
  // fields match, since they mean that the writer and the reader disagree about the length.
  return fromBinary.ReadBinaryTagged(reader) && reader.Remaining() == 0 && NavDocumentsEqual(fromBinary, document);
}

}  // namespace engine
