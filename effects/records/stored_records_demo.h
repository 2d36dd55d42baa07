#pragma once
// The stored records' part of the program's headless run: before the first
// frame a box mesh record and a reference list record are written to the
// node tree, the member document and the tagged stream and read back, and
// one line says whether every form gave them back equal.
namespace engine {
class Application;
}

namespace engine {

struct StoredRecordsDemoResult {
  bool meshEqual[3] = {};  // node tree, member document, tagged stream
  bool listEqual[3] = {};
};
StoredRecordsDemoResult RunStoredRecordsDemo(bool print);
// Adds the BeforeFrames hook; false when it could not be added.
bool InstallStoredRecordsDemo(Application& app);

}  // namespace engine
