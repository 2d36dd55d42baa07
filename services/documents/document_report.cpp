#include "services/documents/document_report.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/online/online_platform.h"
#include "services/documents/document_settings.h"
#include "services/documents/file_entry_store.h"
#include "services/documents/item_tracker.h"
#include "services/documents/named_entry_list.h"

namespace engine {

namespace {

// Two entries written at once by one store and read back by another over
// the same folder (a folder of the run's own, removed afterwards).
int32_t EntriesInFiles() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return 0;
  char pattern[] = "service-documents-XXXXXX";
  const std::string folderPattern = (base / pattern).string();
  std::string folder = folderPattern;
  if (mkdtemp(folder.data()) == nullptr) return 0;
  int32_t found = 0;
  {
    const StoreKeyPair key;
    const uint8_t first[] = {'o', 'n', 'e'};
    const uint8_t second[] = {'t', 'w', 'o'};
    EncodedEntryStore writer(folder);
    writer.WriteNow(key, "first", first, sizeof(first));
    writer.WriteNow(key, "second", second, sizeof(second));
    EncodedEntryStore reader(folder);
    EngineArray value;
    for (const char* name : {"first", "second"}) found += reader.GetValue(key, name, &value) ? 1 : 0;
    value.Free();
  }
  std::filesystem::remove_all(folder, error);
  return found;
}

}  // namespace

void PrintServiceDocumentsReport(std::FILE* out) {
  const int32_t files = EntriesInFiles();

  // A list on an identity; its tracker starts from the catalog setting. The
  // service is taken as unavailable, so nothing is asked over the network:
  // the platform's flagged names and a record result arrive by hand.
  const MemberDocument savedCatalog = ItemCatalogSetting.Value();
  MemberDocument catalog;
  MemberDocument::ParseView(R"([{"key":"k1","name":"shield"},{"key":"k2","name":"sword"},{"key":"k3","name":"map"}])",
                            catalog);
  ItemCatalogSetting.SetValue(catalog);
  const bool available = platform::IsServiceAvailable();
  platform::SetServiceAvailable(false);
  int32_t items = 0;
  int32_t found = 0;
  int32_t entries = 0;
  {
    NamedEntryList list;
    list.OpenWith("player", "player display");
    ItemTracker* tracker = list.Tracker();
    if (tracker != nullptr) {
      tracker->RefreshFlaggedNames();
      platform::SetItemSourceAnswers({{EngineString("k1"), false, 1}}, {});
      platform::DeliverItemSources();
      TrackedItem& sword = tracker->MutableItems()[1];
      sword.sourceFlags = static_cast<uint8_t>(sword.sourceFlags | ItemInRecords);
      sword.count = 1;
      tracker->UpdateItem(sword);
      items = static_cast<int32_t>(tracker->Items().size());
      for (const TrackedItem& item : tracker->Items()) found += item.state != 0 ? 1 : 0;
    }
    entries = list.EntryCount();
    list.Close();
  }
  platform::SetItemSourceAnswers({}, {});
  platform::SetServiceAvailable(available);
  ItemCatalogSetting.SetValue(savedCatalog);
  std::fprintf(out, "service documents: %d entries in files, %d tracker items (%d found), %d list entries\n", files,
               items, found, entries);
}

}  // namespace engine
