#pragma once
// A filled navigation build document and its trip through the three stored
// forms, which the program runs as a start-up check.
#include "world/navbuild/nav_build_document.h"

namespace engine {

// A document whose values differ from the defaults in every record, with an
// entry in several keyed lists.
NavBuildSettings FilledNavDocument();

// Writes `document` to the node tree, reads it back, writes that to the
// member document, reads it back, writes that to the tagged binary stream
// and reads it back; true when the last document equals `document`.
bool NavDocumentSurvivesThreeForms(const NavBuildSettings& document);

}  // namespace engine
