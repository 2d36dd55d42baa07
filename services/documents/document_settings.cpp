#include "services/documents/document_settings.h"

namespace engine {

StringListVariable PlainNameSetting(TextRef("services.documents.plainNames"));
BoolVariable ServiceDocumentsEnabledSetting(TextRef("services.documents.enabled"), false);
Int64Variable ItemRefreshIntervalSetting(TextRef("services.documents.itemRefreshInterval"), 0);
DocumentVariable ItemCatalogSetting(TextRef("services.documents.itemCatalog"));

}  // namespace engine
