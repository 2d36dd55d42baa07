#pragma once
// The client's 31 events: members its script class declares and scripts
// implement. Native code raises one by queueing its call on the script
// event queue (nothing of the script runs while it is raised, so handlers
// may raise events under the client lock); the queue later runs the member
// on the client's script object if that object still lives. The event
// holds the object weakly; records travel as copies and become objects of
// their class when the event runs; arrays and other objects are counted
// until then.
#include <cstdint>
#include <initializer_list>

#include "script/events/script_events.h"

namespace engine {

class ServiceClient;
class ServiceRecord;

inline constexpr int32_t ClientEventCount = 31;
// The binding-table entry of event 1; event n is entry 108 + n.
inline constexpr int32_t FirstClientEventEntry = 109;

// Events by their number (1..31).
enum ClientEvent : int32_t {
  EventRecordList = 1,         // array of EC32298D records, int
  EventSessionOpened = 2,      // string
  EventNoticeFirst = 3,
  EventNoticeSecond = 4,
  EventSessionFailed = 5,      // int
  EventNoticeValue = 6,        // int
  EventSessionStopped = 7,
  EventCounter = 8,            // int, int
  EventActiveKeyedRecord = 9,  // 0CBAF76F record
  EventKeyedRecord = 10,       // 0CBAF76F record
  EventKeyedEntry = 11,        // 2AABD883 record
  EventKeyedGroup = 12,        // string, int, bool
  EventKeyedGroupItems = 13,   // string, int, bool, array
  EventCountedText = 14,       // 09332EE9 record
  EventCountedTexts = 15,      // array
  EventPairRecords = 16,
  EventTextList = 17,
  EventNamedValues = 18,
  EventBinaryRecord = 19,
  EventLabelledRecord = 20,    // 952B43B3 record
  EventRecordItems = 21,
  EventKeyedTextList = 22,     // array of strings, string
  EventFlag = 23,              // bool
  EventNumber = 24,            // int
  EventPairedItem = 25,        // int, 3A772515 record
  EventPairedFirst = 26,
  EventPairedSummary = 27,
  EventPairedSecond = 28,
  EventTwoCounters = 29,       // 0AA0AC0D record
  EventDocumentAccepted = 30,  // string, string
  EventDocumentRejected = 31,  // int, string
};

uint32_t ClientEventHash(int32_t event);

// The record operations of event payloads: a ServiceRecord copied into the
// event, an object of its own class when the event runs.
const ScriptEventRecordOps& ServiceRecordEventOps();
inline ScriptEventValue RecordArgument(const ServiceRecord& record) {
  return ScriptEventValue::Record(&record, ServiceRecordEventOps());
}

// Queues event `event` for the client's script object with the listed
// arguments (queued with a null target when the object is gone: it then
// runs no member and frees its payload). False when nothing was queued.
bool PostClientEvent(ServiceClient* client, int32_t event, std::initializer_list<ScriptEventValue> arguments = {});

}  // namespace engine
