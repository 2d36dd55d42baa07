// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// Each row gives the owner's hash, the kind, the entry's own hash, its name and its help text.
// Global functions have owner 0; class rows repeat their own hash as owner. A member hash needs
// its owner to give a name: 0x0adb8c87 is FlagA in DetailRecord but FlagB in EntryRecord. Nor does
// a name fix the hash: Command1 differs between ServiceObjectA and ServiceObjectD. In the help
// text, @name introduces a parameter and @return the result. Adjacent literals are joined without
// a separator, so a split text must keep its space inside the quotes.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0xaba95fa5u, "CreateServiceManager",
     "makes the service manager, which keeps the online services' sessions @offline true to run without the "
     "online services @owner the owner the manager answers for @return the new ServiceManager"},
    {0x00000000u, K::Function, 0x31f69006u, "CurrentServiceManager",
     "the service manager CreateServiceManager made @return the ServiceManager, nil before one is made"},
    {0x00000000u, K::Function, 0x7904d4fau, "DeliverNotificationDocument",
     "hands the notification documents received since the last call to their listeners now"},
    {0x00000000u, K::Function, 0xb91dad1au, "GetIdText",
     "reads the words a string-pair value holds @value the StringPairValue to read @return its text, empty for"
     " nil or a destroyed object"},
    {0x00000000u, K::Function, 0x44a6bd25u, "ScriptObjectFromJsonObject",
     "makes a script object from a JSON object: members become properties @json the JSON object @return the "
     "new script object"},
    {0x00000000u, K::Function, 0x5346b2deu, "ScriptObjectToJsonObject",
     "makes a JSON object from a script object's properties @object the script object @return the new JSON "
     "object"},
    {0x00000000u, K::Function, 0xc79ead3fu, "Sha1HexText",
     "the SHA-1 digest of a text, written out in hexadecimal @text the text to digest @return the digest as 40"
     " hexadecimal digits"},
    {0xe24e455bu, K::Class, 0xe24e455bu, "ActiveService",
     "the online service while the service manager is active: the signed-in user's identity and texts, "
     "promise-returning requests, command names run once the entry store has settled, and the service's "
     "events"},
    {0xe24e455bu, K::Method, 0xa012fcd3u, "ApplyText",
     "runs at once the command text stored under the name for the service's user (a per-user document "
     "holding a text); nothing runs when none is stored @name the command's name"},
    {0xe24e455bu, K::Method, 0xc5216ed0u, "EmptyPromise",
     "makes a promise that is already resolved @return a promise resolved at once with nil"},
    {0xe24e455bu, K::Method, 0xb39b2fccu, "ExecuteCommand",
     "runs a command text through the settings' command interpreter, without echo @text the command text, "
     "one or more commands"},
    {0xe24e455bu, K::Method, 0xcfa837c8u, "FrameUpdate",
     "runs the service's per-frame work, which the module's frame hook also runs every frame"},
    {0xe24e455bu, K::Method, 0x02628345u, "GetId",
     "reads the signed-in user's identity @return a new text pair: the user's id and display form, both "
     "empty without a user"},
    {0xe24e455bu, K::Method, 0x7cc6141fu, "GetSecondText",
     "reads the service's second text @return the text, empty when the service has none"},
    {0xe24e455bu, K::Method, 0x18faf2afu, "GetServiceText",
     "reads the display form of the signed-in user, as the service gives it to scripts @return the "
     "display form, empty without a user"},
    {0xe24e455bu, K::Method, 0x7b0972e6u, "GetThirdText",
     "reads the service's third text @return the text, empty when the service has none"},
    {0xe24e455bu, K::Method, 0x69783867u, "IdentityRequestPromise",
     "asks the platform for the identity of the signed-in user's id @return a promise that settles with "
     "the identity's texts as an array, or is rejected at once with code 0 when the user has no access "
     "token"},
    {0xe24e455bu, K::Method, 0xb8dccd74u, "LogRecord",
     "logs an item record; no service stands behind it; a nil or destroyed record is a script error "
     "@record the item record: two texts and a number"},
    {0xe24e455bu, K::Method, 0x4fe267cfu, "LogRecordBool",
     "logs an item record and answers the default; a nil or destroyed record is a script error @record "
     "the item record: two texts and a number @return the default answer, false"},
    {0xe24e455bu, K::Method, 0xbf64240eu, "LogText",
     "logs a text; nothing else is done with it @text the text to log"},
    {0xe24e455bu, K::Method, 0x2bedfac0u, "QueueCommand",
     "queues a command name with a promise and asks the entry store for the name's entry; the command "
     "text stored under the name for the service's user runs, and the promise resolves with nil, at the "
     "first update after the store has settled @name the "
     "command's name @return the promise of the queued name; rejected with code 1 when the service ends "
     "first"},
    {0xe24e455bu, K::Method, 0x16646570u, "Refresh",
     "kept for scripts that call it; no service stands behind it"},
    {0xe24e455bu, K::Method, 0xc7bdb750u, "ResolvedTextPromise",
     "makes a promise of the service's text @return a promise resolved at once with the signed-in user's "
     "display form"},
    {0xe24e455bu, K::Method, 0xc3777b1bu, "ServiceRecordInt",
     "logs an item record and answers the default; a nil or destroyed record is a script error @record "
     "the item record: two texts and a number @return the default answer, 0"},
    {0xe24e455bu, K::Method, 0x03daa207u, "ServiceRecordValues",
     "logs an item record with two numbers; a nil or destroyed record is a script error @record the item "
     "record: two texts and a number @a the first number logged @b the second number logged"},
    {0xe24e455bu, K::Method, 0xb9a3d249u, "ServiceSwitch",
     "kept for scripts that call it; the value is not used @on the switch's wanted state"},
    {0xe24e455bu, K::Method, 0xbed7bcddu, "ServiceTextPair",
     "logs a pair of texts; nothing else is done with them @first the first text logged @second the "
     "second text logged"},
    {0xe24e455bu, K::Method, 0xc12446fcu, "StartBackgroundJob",
     "starts a job on the background pool that, while the service lives, writes every stored entry of the "
     "service's store out (and removes the storage of entries without a value), then runs the platform's "
     "background work; the job holds the service weakly and never keeps it alive; without a pool it logs "
     "and does nothing"},
    {0xe24e455bu, K::Method, 0xd2309824u, "TestPair",
     "tests a text pair; no service stands behind it @pair the text pair to test @return always true"},
    {0xe24e455bu, K::Method, 0xec1a36abu, "UseObject",
     "kept for scripts that call it; the array is not used @items an array object handed to the service"},
    {0xe24e455bu, K::Member, 0x79abd7a8u, "PostEventD",
     "implemented by the script: called, through the script event queue, on the fourth service event"},
    {0xe24e455bu, K::Member, 0x720b70afu, "PostEventE",
     "implemented by the script: called, through the script event queue, on the fifth service event"},
    {0xe24e455bu, K::Member, 0x57207adau, "PostPairEvent",
     "implemented by the script: called, through the script event queue, with a text pair and a flag from "
     "the service @first the pair's first text @second the pair's second text @flag the flag the service "
     "sent"},
    {0xe24e455bu, K::Member, 0x86c9c487u, "RaiseEventA",
     "implemented by the script: called at once, after a log line, on the first service event"},
    {0xe24e455bu, K::Member, 0xdd40002cu, "RaiseEventB",
     "implemented by the script: called at once on the second service event"},
    {0xe24e455bu, K::Member, 0xe98f0da4u, "RaiseEventC",
     "implemented by the script: called at once on the third service event"},
    {0x39b33317u, K::Class, 0x39b33317u, "CounterService", "the counter service, as scripts reach it"},
    {0x39b33317u, K::Method, 0xa23f69d0u, "FetchTable",
     "asks the online service for the player's counter table @return a Future that resolves with the table as a "
     "TupleCounterTable"},
    {0x39b33317u, K::Method, 0x15d4310au, "GetStats",
     "asks the online service for the counter tables of the given names @names an array of table names @return a "
     "Future that resolves with an array of TupleCounterTable objects"},
    {0x39b33317u, K::Method, 0x17c90bfau, "SetColumnNames",
     "names the columns of a counter's tuples, the names its packed table is sent with @counter the TupleCounter's "
     "name @names an array of strings, one column name per tuple position"},
    {0x39b33317u, K::Method, 0x9ae89d7fu, "SetIntSetting",
     "sets a whole-number setting sent with every packed table @name the setting's name @value the setting's value"},
    {0x39b33317u, K::Method, 0x175c6982u, "SetOption",
     "sets a whole-number option (0 by default) that every later request of this service hands to the online "
     "service with it @value the option's value"},
    {0x39b33317u, K::Method, 0xce55216fu, "SubmitTables",
     "sends counter tables to the online service, each packed with its counters' rows and the whole-number settings "
     "(destroyed or empty entries are left out) @tables an array of TupleCounterTable objects @return a Future that "
     "resolves when the service has taken them"},
    {0x1d8de8fdu, K::Class, 0x1d8de8fdu, "DetailRecord", "the detail record, as scripts reach it"},
    {0x1d8de8fdu, K::Method, 0x6c87d32cu, "DetailNumberB",
     "the detail's second whole number, which scripts can read but not set @return the number, 3 by default"},
    {0x1d8de8fdu, K::Method, 0x12b07dd1u, "DetailPair",
     "the detail's first two texts as a pair @return a new StringPairValue of the two texts"},
    {0x1d8de8fdu, K::Property, 0x5046e2d6u, "DataA",
     "the first document of data that came with the detail, a DocumentValue; read-only, empty by default"},
    {0x1d8de8fdu, K::Property, 0x0adb8c87u, "FlagA",
     "the detail's first true or false value, false by default; the service gives it no further meaning"},
    {0x1d8de8fdu, K::Property, 0x99bac060u, "FlagB",
     "the detail's second true or false value, false by default; the service gives it no further meaning"},
    {0x1d8de8fdu, K::Property, 0x58e9e3e1u, "NumberA",
     "the detail's first whole number, -1 by default; the service gives it no further meaning"},
    {0x1d8de8fdu, K::Property, 0xe8cc4ee6u, "Third",
     "the detail's third text, empty by default; the service gives it no further meaning"},
    {0x715adbe6u, K::Class, 0x715adbe6u, "EntryDetail", "the entry detail, as scripts reach it"},
    {0x715adbe6u, K::Property, 0x01426190u, "current", "the detail's current value, a whole number, 0 by default"},
    {0x715adbe6u, K::Property, 0x06cc8ffbu, "definition",
     "the second text of the detail, the definition it refers to, empty by default"},
    {0x715adbe6u, K::Property, 0x63546e78u, "id", "the first text of the detail, its id, empty by default"},
    {0x715adbe6u, K::Property, 0x6ed7b9d9u, "maximum", "the detail's maximum value, a whole number, 0 by default"},
    {0x8f7e3681u, K::Class, 0x8f7e3681u, "EntryPage", "the entry page, as scripts reach it"},
    {0x8f7e3681u, K::Property, 0x79e14b6eu, "challenges",
     "the page's challenges, as the service filled them in"},
    {0x8f7e3681u, K::Property, 0x8de60421u, "Number1",
     "the page's first number, as the service filled it in"},
    {0x8f7e3681u, K::Property, 0x938446f2u, "Number2",
     "the page's second number, as the service filled it in"},
    {0x2a2b364du, K::Class, 0x2a2b364du, "EntryRecord", "the entry record, as scripts reach it"},
    {0x2a2b364du, K::Property, 0xee681236u, "Data",
     "the document of data that came with the entry, a DocumentValue; read-only, nil when the entry has none"},
    {0x2a2b364du, K::Property, 0xbad1f8a3u, "FlagA",
     "the entry's first true or false value, false by default; the service gives it no further meaning"},
    {0x2a2b364du, K::Property, 0x0adb8c87u, "FlagB",
     "the entry's second true or false value, false by default; the service gives it no further meaning"},
    {0x2a2b364du, K::Property, 0xc94b2173u, "Third",
     "the entry's third text, empty by default; the service gives it no further meaning"},
    {0x2a2b364du, K::Property, 0xadcc8ab3u, "user",
     "the user the entry is about: its first two texts as a new StringPairValue; read-only"},
    {0x67baaa3eu, K::Class, 0x67baaa3eu, "FlowIdleState", "the flow idle state, as scripts reach it"},
    {0x67baaa3eu, K::Method, 0x5282e8f0u, "StartAlternateRequest",
     "starts the service's alternate request from idle; the flow moves to requesting @request the "
     "SessionRequest record @document the DocumentValue of the request"},
    {0x67baaa3eu, K::Method, 0x697ddde6u, "StartRequest",
     "starts a service request from idle; the flow moves to requesting @request the SessionRequest record "
     "@document the DocumentValue of the request"},
    {0x94432595u, K::Class, 0x94432595u, "FlowJoinedState",
     "the session flow's state while this machine is in a service session: it reads and writes the "
     "session's shared values, runs the session's queries, leaves the session, and hears the session's "
     "documents and requests"},
    {0x94432595u, K::Method, 0xa995c0e7u, "GetSessionId",
     "reads the joined session's identifier from the service @return the session's identifier text"},
    {0x94432595u, K::Method, 0xb37ed192u, "GetValues",
     "reads the session's shared values @return a new document value holding a copy of the values"},
    {0x94432595u, K::Method, 0xf2c659a9u, "JGetBool",
     "reads a flag of the session's shared values @key the value's name @default the answer when there is "
     "no such flag or the state is not active @return the flag, or the default"},
    {0x94432595u, K::Method, 0x3eccfe1cu, "JGetInt",
     "reads a number of the session's shared values @key the value's name @default the answer when there "
     "is no such number or the state is not active @return the number, or the default"},
    {0x94432595u, K::Method, 0x472b818bu, "JGetString",
     "reads a text of the session's shared values @key the value's name @default the answer when there is "
     "no such text or the state is not active @return the text, or the default"},
    {0x94432595u, K::Method, 0xff975336u, "JLeave",
     "leaves the session: the session flow turns to leaving and the service is told; FlowJoinedLeft "
     "follows"},
    {0x94432595u, K::Method, 0x545866cbu, "JoinedQuery3",
     "runs the service's third session query @return a new document value the service fills"},
    {0x94432595u, K::Method, 0x10d6e748u, "JoinedQuery4",
     "runs the service's fourth session query @return a new session request the service fills"},
    {0x94432595u, K::Method, 0xc2e91b58u, "JQuery2",
     "runs the service's second session query @return the number the service answers"},
    {0x94432595u, K::Method, 0xd26457d5u, "JSetBool",
     "writes a flag into the session's shared values @key the value's name @value the flag to store"},
    {0x94432595u, K::Method, 0x7216371bu, "JSetInt",
     "writes a number into the session's shared values @key the value's name @value the number to store"},
    {0x94432595u, K::Method, 0x8e066353u, "JSetString",
     "writes a text into the session's shared values @key the value's name @value the text to store"},
    {0x94432595u, K::Method, 0x00a7e14eu, "JSubObject",
     "reaches the state's second service object when the service offers it @return the service object, or "
     "nil when the service has none"},
    {0x94432595u, K::Method, 0x53c80c10u, "Query1",
     "runs the service's first session query @return the text the service answers"},
    {0x94432595u, K::Member, 0x4b298f98u, "FlowJoinedLeft",
     "implemented by the script: called when the session is left @object the state's first service "
     "object, or nil"},
    {0x94432595u, K::Member, 0x4f2301f3u, "OnDetailRecords",
     "implemented by the script: the service delivers the joined session's list of entries @records an "
     "array of detail record objects"},
    {0x94432595u, K::Member, 0xb06aa606u, "OnDocumentA",
     "implemented by the script: called with the session's first kind of document @document a new "
     "document value"},
    {0x94432595u, K::Member, 0xef2d0383u, "OnDocumentB",
     "implemented by the script: called with the session's second kind of document @document a new "
     "document value"},
    {0x94432595u, K::Member, 0x2b4bd4b2u, "OnSessionRequest",
     "implemented by the script: the service hands over a new request object that came in for this "
     "session @request the new request object"},
    {0x94432595u, K::Member, 0x2a0636edu, "OnTextAndNumber",
     "implemented by the script: the service passes a pair of values, one string and one integer @text "
     "the string the service passes @value the integer the service passes"},
    {0x2802ff9bu, K::Class, 0x2802ff9bu, "FlowRequestingState", "the flow requesting state, as scripts reach it"},
    {0x2802ff9bu, K::Method, 0x7a74e324u, "RequestingCancel",
     "cancels the running service request; the flow moves to its cancelling state"},
    {0xc0b116b6u, K::Class, 0xc0b116b6u, "FlowSuspendedState", "the flow suspended state, as scripts reach it"},
    {0x3f494161u, K::Class, 0x3f494161u, "GeneratedIdentifier", "the generated identifier, as scripts reach it"},
    {0x3f494161u, K::Method, 0x3b808d0cu, "IdentifierText",
     "the made-up unique id this object was given, written out @return a copy of the id's text"},
    {0x02b3aa1bu, K::Class, 0x02b3aa1bu, "UserId", "the user id, as scripts reach it"},
    {0x02b3aa1bu, K::Method, 0x1574e16au, "Equals",
     "whether two user ids name the same user @other the user id to compare with @return true when their texts"
     " are equal"},
    {0x02b3aa1bu, K::Method, 0x02628345u, "GetId",
     "the text the id is shown as @return a copy of the display text"},
    {0x02b3aa1bu, K::Method, 0x52ddb65fu, "IsValid",
     "whether the id names a user @return true when its text is not empty"},
    {0xd8e371dcu, K::Class, 0xd8e371dcu, "IdValueRecord", "the id value record, as scripts reach it"},
    {0xd8e371dcu, K::Property, 0x63546e78u, "id",
     "the record's id, as the service filled it in"},
    {0xd8e371dcu, K::Property, 0x4c124fc8u, "value",
     "the record's value, as the service filled it in"},
    {0xba39ddbdu, K::Class, 0xba39ddbdu, "IdValuesRecord", "the id values record, as scripts reach it"},
    {0xba39ddbdu, K::Property, 0x63546e78u, "id",
     "the record's id text (empty at first)"},
    {0xba39ddbdu, K::Property, 0x4570a247u, "values",
     "the object of the values the record holds under its id"},
    {0x22d4349eu, K::Class, 0x22d4349eu, "Identity", "the identity, as scripts reach it"},
    {0x22d4349eu, K::Property, 0x28c0e0fdu, "Items1",
     "a script array of strings that comes with the identity (empty as the service fills it)"},
    {0x22d4349eu, K::Property, 0xda850e4eu, "Number1",
     "the identity's identifier; one outside the 32-bit range is logged and, inside a script call, a script error"},
    {0x22d4349eu, K::Property, 0x1510f4f0u, "Text1",
     "the identity's second text, empty by default; the service gives it no further meaning"},
    {0x22d4349eu, K::Property, 0x42aeb920u, "Text2",
     "the identity's first text, empty by default; the service gives it no further meaning"},
    {0x22d4349eu, K::Property, 0xf31e93adu, "Text3",
     "the identity's third text, empty by default; the service gives it no further meaning"},
    {0x2317d98cu, K::Class, 0x2317d98cu, "IntegerValue", "the integer value, as scripts reach it"},
    {0x2317d98cu, K::Property, 0x1efd05f8u, "Value",
     "the integer the value holds, read and set by the service that uses it"},
    {0x68023499u, K::Class, 0x68023499u, "KeyValueRecord", "the key value record, as scripts reach it"},
    {0x68023499u, K::Property, 0x3efbdc4cu, "key",
     "the record's key, as the service filled it in"},
    {0x68023499u, K::Property, 0x4c124fc8u, "value",
     "the record's value, as the service filled it in"},
    {0xad757c64u, K::Class, 0xad757c64u, "KeyedRecord", "the keyed record, as scripts reach it"},
    {0xad757c64u, K::Property, 0xd0168fa3u, "iv",
     "the initialisation vector that goes with the key, a ByteArray, nil by default"},
    {0xad757c64u, K::Property, 0x3efbdc4cu, "key", "the key itself, a ByteArray, nil by default"},
    {0xad757c64u, K::Property, 0x7610b27eu, "nonce", "the nonce that goes with the key, a ByteArray, nil by default"},
    {0xad757c64u, K::Property, 0x384cf3b6u, "RecordField1",
     "a text that goes with the record's keys, empty by default; the service gives it no further meaning"},
    {0xad757c64u, K::Property, 0xa1f2c926u, "RecordField3",
     "the record's second ByteArray of key material, nil by default"},
    {0x72b4c415u, K::Class, 0x72b4c415u, "LocalizedValueRecord", "the localized value record, as scripts reach it"},
    {0x72b4c415u, K::Property, 0x3aea9456u, "locale",
     "the locale the record's value is for (a language code), as the service filled it in"},
    {0x72b4c415u, K::Property, 0x4c124fc8u, "value",
     "the record's value in that locale, as the service filled it in"},
    {0xd63d65acu, K::Class, 0xd63d65acu, "NamedEntryListObject", "the named entry list object, as scripts reach it"},
    {0xd63d65acu, K::Method, 0x3c1430f8u, "GetEntryState",
     "the state of a named entry, as its item last reached it @name the entry's name @return 1 or 2 for an entry, 0 "
     "for a name without one or on a list not opened"},
    {0xd63d65acu, K::Method, 0xc6db3acau, "Init",
     "opens the list on a service identity: a new item tracker named by the pair's first text; nothing on an open "
     "list or for a dead pair @identity a StringPairValue naming the identity"},
    {0xd63d65acu, K::Method, 0xe40bba23u, "IsInitialized",
     "tells whether the list was opened with Init and not closed since @return true while the list has its tracker"},
    {0xd63d65acu, K::Method, 0xb6afe14au, "LogLookup",
     "writes a log line of a lookup of a name in the list's tracker, saying whether the tracker has the item @name "
     "the item's name"},
    {0xd63d65acu, K::Method, 0x1f094f52u, "Terminate", "closes the list: its tracker goes and its entries are dropped"},
    {0xd63d65acu, K::Member, 0xfb13a03du, "EntryUpdateFirst",
     "implemented by the script: called with an entry's name when its item moves from state 1 to state 2"},
    {0xd63d65acu, K::Member, 0x197c9984u, "EntryUpdateSecond",
     "implemented by the script: called with an entry's name when its item moves back from state 2 to state 1"},
    {0xe41fa132u, K::Class, 0xe41fa132u, "NamedList", "the named list, as scripts reach it"},
    {0xe41fa132u, K::Property, 0x63546e78u, "id", "the text that names the list, empty by default"},
    {0xe41fa132u, K::Property, 0xb99ed685u, "RecordField",
     "the list's second whole number, -1 by default; the service gives it no further meaning"},
    {0xe41fa132u, K::Property, 0xde9ee56fu, "records",
     "the script array of NamedValue records the list holds (nil until a reply fills it)"},
    {0xe41fa132u, K::Property, 0xdb686e20u, "totalCount",
     "the list's first whole number, the total count the service states for it, 0 by default"},
    {0x369d6bc8u, K::Class, 0x369d6bc8u, "NamedValue", "the named value, as scripts reach it"},
    {0x369d6bc8u, K::Property, 0x3e6d28a7u, "Number1",
     "the record's number, as the service filled it in"},
    {0x369d6bc8u, K::Property, 0xfbedaab0u, "userId",
     "the id of the user the record is about, as the service filled it in"},
    {0xd8041b97u, K::Class, 0xd8041b97u, "ObjectHolderValue", "the object holder value, as scripts reach it"},
    {0xd8041b97u, K::Property, 0x4570a247u, "values",
     "the object the value holds (its values), handed to the service that reads it"},
    {0xf1d0e46cu, K::Class, 0xf1d0e46cu, "ObjectPairValue", "the object pair value, as scripts reach it"},
    {0xf1d0e46cu, K::Property, 0x3d0f65c6u, "statuses",
     "the first object the pair holds (the statuses)"},
    {0xf1d0e46cu, K::Property, 0xe73b3a27u, "tokens",
     "the second object the pair holds (the tokens)"},
    {0xd54f7b16u, K::Class, 0xd54f7b16u, "PairEntry", "the pair entry, as scripts reach it"},
    {0xd54f7b16u, K::Property, 0x9a17b0a1u, "initialValue",
     "the entry's initial value, narrowed to 32 bits from the service's 64, 0 by default"},
    {0xd54f7b16u, K::Property, 0xdb938568u, "ownType",
     "the entry's first whole number, its own type as the service numbers it, 0 by default"},
    {0xd54f7b16u, K::Property, 0x3b93b5aeu, "RecordField1",
     "the entry's last whole number, 0 by default; the service gives it no further meaning"},
    {0xd54f7b16u, K::Property, 0x559dc6b8u, "RecordField2",
     "the script array of text pairs (localized value records) that come with the entry"},
    {0xd54f7b16u, K::Property, 0x6ff6c926u, "RecordField3",
     "the entry's fifth whole number, narrowed to 32 bits from the service's 64, 0 by default"},
    {0xd54f7b16u, K::Property, 0x8654d248u, "RecordField4",
     "the entry's fourth whole number, narrowed to 32 bits from the service's 64, 0 by default"},
    {0xd54f7b16u, K::Property, 0xfa136addu, "RecordField7",
     "the entry's second whole number, 0 by default; the service gives it no further meaning"},
    {0xd54f7b16u, K::Property, 0x8810217bu, "stateName",
     "the name of the state the entry is in, as text, empty by default"},
    {0xd89f8478u, K::Class, 0xd89f8478u, "PairIdentity", "the pair identity, as scripts reach it"},
    {0xd89f8478u, K::Property, 0x24b40b29u, "RecordField1",
     "the identity's second text, empty by default; the service gives it no further meaning"},
    {0xd89f8478u, K::Property, 0x559dc6b8u, "RecordField2",
     "the script array of text pairs (localized value records) that come with the identity"},
    {0xd89f8478u, K::Property, 0x871a63d2u, "RecordField3",
     "the identity's first text, empty by default; the service gives it no further meaning"},
    {0xd89f8478u, K::Property, 0xa1adce92u, "RecordField4",
     "the script array of PairEntry records that come with the identity"},
    {0xd89f8478u, K::Property, 0xadb844d5u, "RecordField5",
     "the identity's second whole number, 0 by default; the service gives it no further meaning"},
    {0xd89f8478u, K::Property, 0xfa136addu, "RecordField6",
     "the identity's first whole number, 0 by default; the service gives it no further meaning"},
    {0xb327d698u, K::Class, 0xb327d698u, "PairLists", "the pair lists, as scripts reach it"},
    {0xb327d698u, K::Property, 0x1e69c586u, "Items1",
     "the first script array of value pairs the record carries (nil until a reply fills it)"},
    {0xb327d698u, K::Property, 0x2369dbb5u, "Items2",
     "the second script array of value pairs the record carries (nil until a reply fills it)"},
    {0xb327d698u, K::Property, 0x01e86391u, "Number1",
     "a whole number the record carries beside its two lists, 0 by default; the service gives it no further meaning"},
    {0x407483fbu, K::Class, 0x407483fbu, "PairSummary", "the pair summary, as scripts reach it"},
    {0x407483fbu, K::Property, 0x0a2f413au, "Items1",
     "the script array of every value pair the summary was made from (nil until a reply fills it)"},
    {0x407483fbu, K::Property, 0x05ecba70u, "Number1",
     "the average second value of the pairs whose first value is 0 (0 when there are none)"},
    {0x407483fbu, K::Property, 0x56bf949au, "Number2", "how many of the pairs have a first value other than 0"},
    {0x407483fbu, K::Property, 0xbbbd92e1u, "Number3", "how many of the pairs have a first value of 0"},
    {0xec32298du, K::Class, 0xec32298du, "RegionRecord", "the region record, as scripts reach it"},
    {0xec32298du, K::Property, 0xe2be3afbu, "Flag1",
     "a true or false value the record carries about the region, false by default; the service gives it no further "
     "meaning"},
    {0xec32298du, K::Property, 0x056ed8c1u, "Items1",
     "the script array of ServiceRecord16 records that come with the region (nil until a reply fills it)"},
    {0xec32298du, K::Property, 0x790b0d15u, "Items2",
     "the script array of localized value records that come with the region (nil until a reply fills it)"},
    {0xec32298du, K::Property, 0xc3634219u, "name", "the record's name, empty by default"},
    {0xec32298du, K::Property, 0x478ab78fu, "region", "the region the record is about, as text, empty by default"},
    {0x3a772515u, K::Class, 0x3a772515u, "RequestSlotRecord", "the request slot record, as scripts reach it"},
    {0x3a772515u, K::Property, 0xae9450d8u, "counters",
     "the script array of EntryDetail records of the entry, its counters (empty when it has none)"},
    {0x3a772515u, K::Property, 0x06cc8ffbu, "definition",
     "the second text of the entry, the definition it comes from, empty by default"},
    {0x3a772515u, K::Property, 0x63546e78u, "id", "the first text of the entry, its id, empty by default"},
    {0x3a772515u, K::Property, 0xe14de274u, "isActive",
     "true while the entry's state is 0, the active one (false by default); exactly one of isActive, isComplete and "
     "isExpired is set from the service"},
    {0x3a772515u, K::Property, 0x448b792du, "isComplete",
     "true when the entry's state is 1, completed (false by default)"},
    {0x3a772515u, K::Property, 0xed392b8du, "isExpired",
     "true when the entry's state is 2, expired (false by default)"},
    {0x3a772515u, K::Property, 0xd50b724du, "slotId", "the entry's slot, a whole number, -1 by default"},
    {0x3a772515u, K::Property, 0x4b6f2a3cu, "tick",
     "the entry's third whole number, a tick count, -1 by default; the service gives it no further meaning"},
    {0x3a772515u, K::Property, 0x9f5323e0u, "type", "the entry's type, a whole number, -1 by default"},
    {0x4f411a23u, K::Class, 0x4f411a23u, "ServiceClient",
     "the script's connection to the online service: it starts and opens the service session, sends texts "
     "and messages, asks the service for values through pending requests, and hears the service's answers "
     "through its Callback members"},
    {0x4f411a23u, K::Method, 0x0ef96140u, "Acknowledge",
     "acknowledges the notice the service last sent, when one is waiting @return true when a notice was "
     "waiting and is now acknowledged, false when there was none"},
    {0x4f411a23u, K::Method, 0x3444cd58u, "Action1",
     "runs the service's first immediate action; nothing is answered"},
    {0x4f411a23u, K::Method, 0xa90a473au, "Action2",
     "runs the service's second immediate action; nothing is answered"},
    {0x4f411a23u, K::Method, 0x3fac1334u, "BeginInterval",
     "starts a timed interval in the session report; nothing happens without a session reporter"},
    {0x4f411a23u, K::Method, 0x46c57fa2u, "CachedText",
     "reads the text the crash context keeps cached for reports @return a copy of the cached text, empty "
     "when there is none"},
    {0x4f411a23u, K::Method, 0x032d64ddu, "Client",
     "asks the service to check or apply a text @text the text the request sends @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x3e3f5256u, "Client1",
     "asks the service at once whether it accepts a text; a refusal also calls Callback17 with the "
     "service's record @text the text the service checks @return true when the service accepts the text"},
    {0x4f411a23u, K::Method, 0x86bb451fu, "Client2",
     "accepted for scripts that call it; it does nothing with its argument @value an integer that is not "
     "read"},
    {0x4f411a23u, K::Method, 0xa2f6fca0u, "Client3",
     "accepted for scripts that call it; it does nothing with its argument @text a text that is not read"},
    {0x4f411a23u, K::Method, 0xcaf6abdau, "Client4",
     "accepted for scripts that call it; it does nothing with its argument @value an integer that is not "
     "read"},
    {0x4f411a23u, K::Method, 0xf52e729cu, "Client5",
     "accepted for scripts that call it; it does nothing with its argument @flag a bool that is not read"},
    {0x4f411a23u, K::Method, 0x87280f1fu, "CloseSession",
     "closes the service session that OpenSession1 or OpenSession2 opened; nothing happens before Start"},
    {0x4f411a23u, K::Method, 0xe6cecf91u, "CountA",
     "reads the service's first count @return the count as the service gives it"},
    {0x4f411a23u, K::Method, 0xc0f1bedau, "CountB",
     "reads the service's second count @return the count, at most 2147483647"},
    {0x4f411a23u, K::Method, 0x04dadb9bu, "CounterRecord",
     "reads the service's counter record @return a new record object of the counters, or nil when the "
     "service has none"},
    {0x4f411a23u, K::Method, 0x435816ceu, "DescribeObject",
     "describes a script object as a member document, logs that description and answers the object's "
     "first text; it takes any arguments @return the described object's first text"},
    {0x4f411a23u, K::Method, 0x57540dd4u, "Disconnect",
     "resets the service session whatever state it is in @return always true"},
    {0x4f411a23u, K::Method, 0x0f198954u, "EndInterval",
     "ends the timed interval of the session report that BeginInterval started; nothing happens without a "
     "session reporter"},
    {0x4f411a23u, K::Method, 0xae20fd1au, "EndState5",
     "ends the service session's fifth state when it is in it, and nothing otherwise @return a pending "
     "request already settled with nil"},
    {0x4f411a23u, K::Method, 0xaba15496u, "Entries",
     "reads the service's entry list, each entry a text with an integer @return an array of new record "
     "objects, one per entry in the service's order"},
    {0x4f411a23u, K::Method, 0xe6831175u, "EntriesFlag",
     "reads the service's entry list, each entry a text with an integer @flag the flag the service's list "
     "reading takes @return an array of new record objects, one per entry in the service's order"},
    {0x4f411a23u, K::Method, 0x0c524aa4u, "EntryPage",
     "reads the service's current list page whole @return a new record object of the page"},
    {0x4f411a23u, K::Method, 0x0a455e3fu, "EntryPageArray1",
     "reads the service's item list @return an array of new record objects, one per item in the service's "
     "order"},
    {0x4f411a23u, K::Method, 0xf11b8de5u, "EntryPageArray2",
     "reads the items of the service's current list page @return an array of new record objects, one per "
     "item in the service's order"},
    {0x4f411a23u, K::Method, 0xab32a477u, "FillText",
     "reads a text the service fills in @return the service's text, empty when it writes none"},
    {0x4f411a23u, K::Method, 0xad15c26au, "FirstFlag",
     "reads the first flag of the service's entry list @return the flag as the service holds it"},
    {0x4f411a23u, K::Method, 0x3c9e05cbu, "FlagEntries1",
     "hands the service a list of entries marked 1, one per text, in array order @texts an array of "
     "strings, one entry each"},
    {0x4f411a23u, K::Method, 0xef60e82du, "FlagEntries2",
     "hands the service a list of entries marked 0, one per text, in array order @texts an array of "
     "strings, one entry each"},
    {0x4f411a23u, K::Method, 0x2cfd33adu, "GetList",
     "reads the service's current list of records @return an array of new record objects in the service's "
     "order, empty when the service has none"},
    {0x4f411a23u, K::Method, 0xb04e5902u, "GetState",
     "reads the client's session state code: 1 after Start, else what SetState stored last @return the "
     "session state code, 0 before any start"},
    {0x4f411a23u, K::Method, 0x2a581467u, "HasPresetText",
     "stores a preset text that the service's handlers hand over until the client stops @text the preset "
     "text"},
    {0x4f411a23u, K::Method, 0x1aeb8179u, "KeyedEntry",
     "looks up the service's entry of a key: when the service holds it, Callback25 is called with its "
     "record; else the service is asked for it and answers later @key the key of the entry"},
    {0x4f411a23u, K::Method, 0xc57e529cu, "KeyedGroup",
     "looks up the service's group of a key: when the service holds it, Callback8 and then Callback30 are "
     "called with it; else the service is asked for it and answers later @key the key of the group"},
    {0x4f411a23u, K::Method, 0x9cc0a18fu, "KeyedRecord",
     "looks up the service's record of a key: when the service holds it, Callback2 is called with it, and "
     "Callback31 too when the key is the active one; else the service is asked for it @key the key of the "
     "record"},
    {0x4f411a23u, K::Method, 0x2c441817u, "KeyedTextList",
     "looks up the service's text list of a key: when the service holds it, Callback9 is called with the "
     "list and the key; else the service is asked for it @key the key of the text list"},
    {0x4f411a23u, K::Method, 0x560f0dcbu, "MapText",
     "maps a text through the service at once @text the text to map @return the service's mapped text"},
    {0x4f411a23u, K::Method, 0x7b743352u, "Message",
     "sends a message on a channel at once: the object serialized as its payload, the integer, and the "
     "channel's next sequence number (1 for the first message after a session opens) @channel the "
     "channel's name @value the integer the message carries @object the script object serialized into the "
     "payload @return the service's true or false for the sent message"},
    {0x4f411a23u, K::Method, 0x04ee9922u, "NullObject1",
     "kept for scripts that call it; no request is made @return always nil"},
    {0x4f411a23u, K::Method, 0x7fff9e5eu, "NullObject2",
     "kept for scripts that call it; no request is made and the argument is not read @object an object "
     "that is not read @return always nil"},
    {0x4f411a23u, K::Method, 0xe283e232u, "NullObject3",
     "kept for scripts that call it; no request is made and the argument is not read @text a text that is "
     "not read @return always nil"},
    {0x4f411a23u, K::Method, 0xb0140bf3u, "OpenSession1",
     "opens a named service session (the joining form), keeping the session texts and number for the "
     "service's handlers and starting the channels' sequence numbers again; success calls Callback16, "
     "failure Callback18 with the code @name the session's name @text1 the first session text @text2 the "
     "second session text @number the session's number @text4 the third session text @text5 the fourth "
     "session text"},
    {0x4f411a23u, K::Method, 0xf503612fu, "OpenSession2",
     "opens a named service session (the plain form), keeping the session texts and number for the "
     "service's handlers and starting the channels' sequence numbers again; success calls Callback16, "
     "failure Callback18 with the code @name the session's name @text1 the first session text @text2 the "
     "second session text @number the session's number @text4 the third session text @text5 the fourth "
     "session text"},
    {0x4f411a23u, K::Method, 0x60db8f91u, "OptionText",
     "stores the option text from which document requests build their header text @text the option text"},
    {0x4f411a23u, K::Method, 0xb3faf4a6u, "PendingPromise",
     "asks for a document and answers a promise the client holds until the answer arrives; one at a time: "
     "while one waits another is refused with code 155, and an empty service text with code 156 @a the "
     "first text of the request @b the second text of the request @c the third text of the request @d the "
     "fourth text of the request @return a promise that settles with the document's answer or with the "
     "refusal"},
    {0x4f411a23u, K::Method, 0x458a66b7u, "PostDocument",
     "posts a member document built from six texts and the option text through the request manager; "
     "Callback6 hears when it is accepted, Callback14 when it is refused @a the document's first text @b "
     "the document's second text @c the document's third text @d the document's fourth text @e the "
     "document's fifth text @f the document's sixth text"},
    {0x4f411a23u, K::Method, 0xca67daf4u, "PostTextValue",
     "posts a text with an integer and a flag to the service; nothing happens before Start @text the text "
     "posted @value the integer posted with it @flag the flag posted with it"},
    {0x4f411a23u, K::Method, 0x68ac2df3u, "QueryFlag1",
     "asks the service for its first flag at once @return the flag as the service answers it"},
    {0x4f411a23u, K::Method, 0xf1d7c8f4u, "QueryFlag2",
     "asks the service for its second flag at once @return the flag as the service answers it"},
    {0x4f411a23u, K::Method, 0x071fce9du, "ReportTextA",
     "reads the session report's first text @return a copy of the text, empty without a session reporter"},
    {0x4f411a23u, K::Method, 0xcb8bcd51u, "ReportTextB",
     "reads the session report's second text @return a copy of the text, empty without a session reporter"},
    {0x4f411a23u, K::Method, 0xff9c0720u, "Request",
     "sends a message on a channel as a request: the object serialized as its payload, the integer, and "
     "the channel's next sequence number (1 for the first after a session opens); it can be cancelled "
     "through the pending request @channel the channel's name @value the integer the message carries "
     "@object the script object serialized into the payload @return a pending request that settles later "
     "with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x054b2384u, "Request1",
     "asks the service for a list of texts of a text and a number; it answers at once @text the request's "
     "text, at least 4 characters (shorter is refused with code 160) @value the request's number @return "
     "a pending request that settles with an array of strings, or with the service's error"},
    {0x4f411a23u, K::Method, 0x8103556du, "Request10",
     "asks the service to apply two texts; it answers at once @a the request's first text @b the "
     "request's second text @return a pending request that settles with the service's true or false, or "
     "with its error"},
    {0x4f411a23u, K::Method, 0x841cb66bu, "Request11",
     "asks the service for a record of two texts and three numbers; it answers at once @a the request's "
     "first text @b the request's second text @c the request's first number @d the request's second "
     "number @e the request's third number @return a pending request that settles with a new record "
     "object, or with the service's error; it cannot be cancelled"},
    {0x4f411a23u, K::Method, 0x88cab339u, "Request12",
     "asks the service to run an operation without arguments; it answers at once @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x8b5b753fu, "Request13",
     "asks the service for the text that belongs to a text; it answers at once @text the request's text "
     "@return a pending request that settles with the service's text, or with its error"},
    {0x4f411a23u, K::Method, 0x8df0cba2u, "Request14",
     "asks the service to run an operation without arguments, logging that it asked; it answers at once "
     "@return a pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x932e9802u, "Request15",
     "asks the service to check or apply a text; it answers at once @text the request's text @return a "
     "pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x972b9b1du, "Request16",
     "asks the service to apply two numbers; it answers at once @a the request's first number @b the "
     "request's second number @return a pending request that settles with the service's true or false, or "
     "with its error"},
    {0x4f411a23u, K::Method, 0x98f1a0e9u, "Request17",
     "asks the service for a record of two texts and four numbers (the service takes them in the order a, "
     "b, c, f, d, e); it answers at once @a the request's first text @b the request's second text @c the "
     "request's first number @d the request's second number @e the request's third number @f the "
     "request's fourth number @return a pending request that settles with a new record object, or with "
     "the service's error; it cannot be cancelled"},
    {0x4f411a23u, K::Method, 0xa2907c4bu, "Request18",
     "asks the service to check or apply a text; it answers at once @text the request's text @return a "
     "pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xaad2bf13u, "Request19",
     "asks the service for records of a text and a list of texts; it answers at once @text the request's "
     "text @texts an array of strings sent with it @return a pending request that settles with an array "
     "of new record objects, or with the service's error"},
    {0x4f411a23u, K::Method, 0x148a7967u, "Request2",
     "asks the service to apply a text and two numbers; it answers at once @unused a text that is not "
     "read @text the request's text @a the request's first number @b the request's second number @return "
     "a pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xb116dbf7u, "Request20",
     "asks the service for its list of records; it answers at once @return a pending request that settles "
     "with an array of new record objects, or with the service's error"},
    {0x4f411a23u, K::Method, 0xb779636eu, "Request21",
     "asks the service for a record of a text and two numbers; it answers at once @text the request's "
     "text @a the request's first number @b the request's second number @return a pending request that "
     "settles with a new record object, or with the service's error"},
    {0x4f411a23u, K::Method, 0xba7b0ff6u, "Request22",
     "asks the service to check or apply a text; it answers at once @text the request's text; an empty "
     "one is refused with code 160 @return a pending request that settles with the service's true or "
     "false, or with its error"},
    {0x4f411a23u, K::Method, 0xc01431fdu, "Request23",
     "asks the service to store the first two texts of each record of a list; it answers at once @records "
     "an array of service record objects @return a pending request that settles with the service's true "
     "or false, or with its error"},
    {0x4f411a23u, K::Method, 0xc58616bdu, "Request24",
     "asks the service for a record of a text, two numbers and a list of texts; it answers at once @text "
     "the request's text @a the request's first number @b the request's second number @texts an array of "
     "strings sent with it @return a pending request that settles with a new record object, or with the "
     "service's error"},
    {0x4f411a23u, K::Method, 0xc81d9eb8u, "Request25",
     "asks the service to apply a number written as text; it answers at once @unused a text that is not "
     "read @number the number as decimal text; none or 0 is refused with code 160 @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xcdfc5d77u, "Request26",
     "asks the service to apply a number; it answers at once @value the request's number @return a "
     "pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xce4585efu, "Request27",
     "asks the service for the documents of a text, checked against the channel's sequence numbers; it "
     "answers at once @text the request's text @return a pending request that settles with an array of "
     "new document records, or with the service's error"},
    {0x4f411a23u, K::Method, 0xceac3d08u, "Request28",
     "asks the service to apply three texts (the service takes the third first); it answers at once @a "
     "the request's first text @b the request's second text @c the request's third text @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xd5781e72u, "Request29",
     "asks the service to run an operation without arguments; it answers at once @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x4014dfd0u, "Request3",
     "asks the service nothing: this request is not offered; it answers at once @text a text that is not "
     "read @list an array that is not read @a an integer that is not read @b an integer that is not read "
     "@return a pending request that settles with the refusal code 161 at once"},
    {0x4f411a23u, K::Method, 0xe717f33cu, "Request30",
     "asks the service to check or apply a text; it answers at once @text the request's text; an empty "
     "one is refused with code 160 @return a pending request that settles with the service's true or "
     "false, or with its error"},
    {0x4f411a23u, K::Method, 0xe775e322u, "Request31",
     "asks the service for the values of two texts and two numbers (as Request11 with 10 as its third "
     "number); it answers at once @a the request's first text @b the request's second text @c the "
     "request's first number @d the request's second number @return a pending request that settles with "
     "the mean of the values the service reports with status 0, or the error -1 when there is none; it "
     "cannot be cancelled"},
    {0x4f411a23u, K::Method, 0xe9746ed8u, "Request32",
     "asks the service to store a list of entries, each made of a record's two texts with a fresh random "
     "identifier; it answers at once @records an array of service record objects @return a pending "
     "request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0xeefa303eu, "Request33",
     "asks the service nothing: this request is not offered; it answers at once @record a service record "
     "that is not read @a a text that is not read @b a text that is not read @return a pending request "
     "that settles with the refusal code 2 at once"},
    {0x4f411a23u, K::Method, 0xfe5be78bu, "Request34",
     "asks the service for the documents of a text and a list of texts; it answers at once @text the "
     "request's text @texts an array of strings sent with it @return a pending request that settles with "
     "an array of new document records, or with the service's error"},
    {0x4f411a23u, K::Method, 0xff21ead3u, "Request35",
     "asks the service to check or apply a text; it answers at once @text the request's text @return a "
     "pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x442e829bu, "Request4",
     "asks the service to check or apply a text; it answers at once @text the request's text @return a "
     "pending request that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x458e4421u, "Request5",
     "asks the service for the bytes of a named item, as Request7 with an empty second text; it answers "
     "at once @name the item's name @return a pending request that settles with a new byte buffer record, "
     "or with the service's error"},
    {0x4f411a23u, K::Method, 0x4aa52cfdu, "Request6",
     "asks the service to register a list of texts, each given a fresh random identifier and logged; it "
     "answers at once @texts an array of strings, one entry each @return a pending request that settles "
     "with an array of new record objects, or with the service's error"},
    {0x4f411a23u, K::Method, 0x512e94a6u, "Request7",
     "asks the service for the bytes of a named item; it answers at once @name the item's name @text the "
     "second text of the request @return a pending request that settles with a new byte buffer record, or "
     "with the service's error"},
    {0x4f411a23u, K::Method, 0x593ec82fu, "Request8",
     "asks the service for a text; it answers at once @return a pending request that settles with the "
     "service's text, or with its error"},
    {0x4f411a23u, K::Method, 0x5f4f0beau, "Request9",
     "asks the service to store one entry of two texts with a fresh random identifier, as Request32 does; "
     "it answers at once @a the entry's first text @b the entry's second text @return a pending request "
     "that settles with the service's true or false, or with its error"},
    {0x4f411a23u, K::Method, 0x0ba03cb8u, "SecondFlag",
     "reads the second flag of the service's entry list @return the flag as the service holds it"},
    {0x4f411a23u, K::Method, 0x34a159a0u, "SendTexts1",
     "sends a key text to the service's first key receiver @key the key text sent"},
    {0x4f411a23u, K::Method, 0x554b900cu, "SendTexts2",
     "sends a key text to the service's second key receiver @key the key text sent"},
    {0x4f411a23u, K::Method, 0xbed42761u, "SendTexts3",
     "sends a key text to the service's third key receiver @key the key text sent"},
    {0x4f411a23u, K::Method, 0xe71106f5u, "SendTexts4",
     "sends a key text to the service's fourth key receiver @key the key text sent"},
    {0x4f411a23u, K::Method, 0xe82334c9u, "SendTexts5",
     "sends one text to the service at once @text the text sent"},
    {0x4f411a23u, K::Method, 0xe9fff370u, "SendTexts6",
     "sends a pair of texts to the service at once, in this order @first the first text of the pair "
     "@second the second text of the pair"},
    {0x4f411a23u, K::Method, 0x9bed4b6bu, "ServiceText",
     "reads the service's third text @return a copy of the text"},
    {0x4f411a23u, K::Method, 0x240f32b1u, "SessionFlag",
     "stores the client's session flag, which the service's handlers read; Start clears it @flag the new "
     "session flag"},
    {0x4f411a23u, K::Method, 0xc99d9e8bu, "SetFlag",
     "sets the service's flag at once @flag the new value of the flag"},
    {0x4f411a23u, K::Method, 0x41c7c33eu, "SetReportText",
     "sets the session report's third text; without a session reporter it is a script error @text the "
     "report text"},
    {0x4f411a23u, K::Method, 0xfd44367cu, "SetState",
     "stores the client's session state code, which the service's handlers read @state the new session "
     "state code"},
    {0x4f411a23u, K::Method, 0xfff6c463u, "Signature",
     "signs two texts with a key, the way the service's requests are signed @key the signing key @a the "
     "first signed text @b the second signed text @return the signature text"},
    {0x4f411a23u, K::Method, 0xefaf398du, "Start",
     "starts the service client: session state 1, the service started with the environment and the mode, "
     "and the service pumped every frame; refused while started or while the service session is not idle "
     "@a the first start text @b the second start text @c the third start text @mode the start mode, a "
     "value of the service's mode type @return true when the client started"},
    {0x4f411a23u, K::Method, 0x0f9915ddu, "StartedText1",
     "reads the service's second start text while the client is started @return a copy of the text, empty "
     "while not started"},
    {0x4f411a23u, K::Method, 0xc66081b2u, "StartedText2",
     "reads the service's first start text while the client is started @return a copy of the text, empty "
     "while not started"},
    {0x4f411a23u, K::Method, 0xcba4a44cu, "StartedText3",
     "reads the service's third start text while the client is started @return a copy of the text, empty "
     "while not started"},
    {0x4f411a23u, K::Method, 0x7af6cf74u, "StartFive",
     "starts the service client as StartSix does with an empty sixth text @a the first start text @b the "
     "second start text @c the third start text @d the fourth start text, handed to the service @e the "
     "fifth start text, handed to the service @return true when the client started"},
    {0x4f411a23u, K::Method, 0x0c9aff1cu, "StartSix",
     "starts the service client with six texts, the last three handed to the service, and starts the "
     "channels' sequence numbers again; refused while started or while the service session is not idle @a "
     "the first start text @b the second start text @c the third start text @d the fourth start text, "
     "handed to the service @e the fifth start text, handed to the service @f the sixth start text, "
     "handed to the service @return true when the client started"},
    {0x4f411a23u, K::Method, 0x0ad2ebccu, "TextA",
     "reads the service's first text @return a copy of the text"},
    {0x4f411a23u, K::Method, 0x764892b3u, "TextB",
     "reads the service's second text @return a copy of the text"},
    {0x4f411a23u, K::Method, 0xfa7b7515u, "TextList",
     "reads the service's text list @return an array of strings in the service's order"},
    {0x4f411a23u, K::Method, 0xb1f30022u, "TwoLists",
     "hands the service two lists of texts @first an array of strings, the first list @second an array of "
     "strings, the second list"},
    {0x4f411a23u, K::Member, 0x0241dcd8u, "Callback1",
     "implemented by the script: called with a list of service records and the object they belong to "
     "@records an array of service records @object the object the records belong to"},
    {0x4f411a23u, K::Member, 0x514b74b6u, "Callback10",
     "implemented by the script: called with a list of service records the service sent @records an array "
     "of service records"},
    {0x4f411a23u, K::Member, 0x52faa320u, "Callback11",
     "implemented by the script: called when the service reports the first of its two fifth-kind notices"},
    {0x4f411a23u, K::Member, 0x54a9a048u, "Callback12",
     "implemented by the script: called with two numbers the service reports @a the first number @b the "
     "second number"},
    {0x4f411a23u, K::Member, 0x5e8b5670u, "Callback13",
     "implemented by the script: called with a list of service records the service sent @records an array "
     "of service records"},
    {0x4f411a23u, K::Member, 0x66f3ac7eu, "Callback14",
     "implemented by the script: called when a posted document is refused or its request failed @code the "
     "error code @message the service's message"},
    {0x4f411a23u, K::Member, 0x6ae43945u, "Callback15",
     "implemented by the script: called with the counter record the service sent @record the service's "
     "counter record"},
    {0x4f411a23u, K::Member, 0x6e77df7fu, "Callback16",
     "implemented by the script: called when a session opens @text the text the service answered"},
    {0x4f411a23u, K::Member, 0x75bd52adu, "Callback17",
     "implemented by the script: called with the service's record when Client1 is refused, or when the "
     "service sends it @record the service's record"},
    {0x4f411a23u, K::Member, 0x769f009au, "Callback18",
     "implemented by the script: called with a code when a session fails to open or the service reports "
     "one @code the service's code"},
    {0x4f411a23u, K::Member, 0xa3c63882u, "Callback19",
     "implemented by the script: called with a service record the service sent @record the service's "
     "record"},
    {0x4f411a23u, K::Member, 0x0787269au, "Callback2",
     "implemented by the script: called with a keyed record when KeyedRecord or the service finds it "
     "@record the keyed record"},
    {0x4f411a23u, K::Member, 0xb20b3ce4u, "Callback20",
     "implemented by the script: called with a service record the service sent @record the service's "
     "record"},
    {0x4f411a23u, K::Member, 0xbc9ab473u, "Callback21",
     "implemented by the script: called with a number the service reports in a fourth-kind notice @value "
     "the service's number"},
    {0x4f411a23u, K::Member, 0xc477fe5bu, "Callback22",
     "implemented by the script: called once per item of a list the service sent, with its place and its "
     "record @index the item's place in the list @record the item's record"},
    {0x4f411a23u, K::Member, 0xc57a7c6fu, "Callback23",
     "implemented by the script: called with a list of service records the service sent @records an array "
     "of service records"},
    {0x4f411a23u, K::Member, 0xc5ce4d81u, "Callback24",
     "implemented by the script: called when the service reports a notice of kind 0"},
    {0x4f411a23u, K::Member, 0xd16e49f6u, "Callback25",
     "implemented by the script: called with a keyed entry when KeyedEntry or the service finds it "
     "@record the keyed entry's record"},
    {0x4f411a23u, K::Member, 0xd304617au, "Callback26",
     "implemented by the script: called with a number the service reports @value the service's number"},
    {0x4f411a23u, K::Member, 0xe4b84f4bu, "Callback27",
     "implemented by the script: called with a list of texts the service sent @texts an array of strings"},
    {0x4f411a23u, K::Member, 0xea03b413u, "Callback28",
     "implemented by the script: called once per item of a list the service sent, before Callback7 "
     "@record the item's record"},
    {0x4f411a23u, K::Member, 0xea48fa42u, "Callback29",
     "implemented by the script: called with the service's entry list @entries an array of entry records, "
     "a text with an integer each"},
    {0x4f411a23u, K::Member, 0x0a05fab8u, "Callback3",
     "implemented by the script: called with the service's list of records and a number @records an array "
     "of service records @value the number the service sent with them"},
    {0x4f411a23u, K::Member, 0xebf2cd93u, "Callback30",
     "implemented by the script: called for a keyed group after Callback8, with its entries @key the "
     "group's key @value the group's number @flag the group's flag @entries an array of the group's entry "
     "records"},
    {0x4f411a23u, K::Member, 0xfc133e57u, "Callback31",
     "implemented by the script: called with a keyed record when it belongs to the active key @record the "
     "keyed record"},
    {0x4f411a23u, K::Member, 0x0cc2b55bu, "Callback4",
     "implemented by the script: called with a flag the service reports @flag the service's flag"},
    {0x4f411a23u, K::Member, 0x182a7524u, "Callback5",
     "implemented by the script: called when the service reports the second of its two fifth-kind notices"},
    {0x4f411a23u, K::Member, 0x1d2bb162u, "Callback6",
     "implemented by the script: called when a posted document is accepted @a the first text of the "
     "answer @b the second text of the answer"},
    {0x4f411a23u, K::Member, 0x253446eeu, "Callback7",
     "implemented by the script: called with a whole list the service sent, after Callback28 for each "
     "item @records an array of service records"},
    {0x4f411a23u, K::Member, 0x2f9897b7u, "Callback8",
     "implemented by the script: called for a keyed group when KeyedGroup or the service finds it @key "
     "the group's key @value the group's number @flag the group's flag"},
    {0x4f411a23u, K::Member, 0x4ee3b267u, "Callback9",
     "implemented by the script: called with a keyed text list when KeyedTextList or the service finds it "
     "@texts an array of strings @key the list's key"},
    {0x99576119u, K::Class, 0x99576119u, "ServiceListener", "the service listener, as scripts reach it"},
    {0x99576119u, K::Method, 0xf0a9ec91u, "QueryServiceFlag",
     "the flag the outside service component reports @return the component's flag"},
    {0x99576119u, K::Member, 0xf9c93067u, "Declared",
     "implemented by the script: a member the listener declares for the service's second notice"},
    {0x99576119u, K::Member, 0x1ef53de2u, "OnUpdate",
     "implemented by the script: called when the outside service reports an update"},
    {0x5fa29f85u, K::Class, 0x5fa29f85u, "ServiceManager",
     "follows the platform's online service through idle, starting and active; when the service becomes "
     "active it makes the active service and the query handle for scripts, and it tells its script object "
     "of every change through its members"},
    {0x5fa29f85u, K::Method, 0x12b07dd1u, "GetActiveServiceObject",
     "reaches the object through which scripts use the online service while it is active @return the "
     "active service object, or nil while the service is not active"},
    {0x5fa29f85u, K::Method, 0x973f2e4eu, "GetServiceQueryObject",
     "reaches the handle that answers user queries with promises @return the query handle object, or nil "
     "while the service is not active"},
    {0x5fa29f85u, K::Method, 0xd9adb736u, "IsActive",
     "tells whether the online service is active @return true while active, false while idle or starting"},
    {0x5fa29f85u, K::Method, 0xcf204f2fu, "IsDeactivated",
     "tells whether the service ended since it was last active @return true after the service ended, "
     "false while active or before it ever was"},
    {0x5fa29f85u, K::Method, 0x6ab4f0c5u, "ManagerLocale",
     "reads the platform's current locale @return the locale's text"},
    {0x5fa29f85u, K::Method, 0x45b12473u, "ManagerPair",
     "kept for scripts that call it; the pair is not used @pair a text pair object"},
    {0x5fa29f85u, K::Method, 0x087ee6d1u, "Refresh",
     "kept for scripts that call it; nothing stands behind it"},
    {0x5fa29f85u, K::Method, 0x5f103c05u, "Start",
     "asks for the online service: idle becomes starting; the local variant becomes active at once, the "
     "platform one when the platform accepts"},
    {0x5fa29f85u, K::Method, 0x63451129u, "Stop",
     "ends the online service while it is starting or active"},
    {0x5fa29f85u, K::Member, 0x6dfc8268u, "ManagerActivated",
     "implemented by the script: called when the service becomes active @service the new active service "
     "object"},
    {0x5fa29f85u, K::Member, 0x97f4e8c1u, "ManagerIdentity",
     "implemented by the script: called with the signed-in user's identity @identity a text pair: the "
     "user's id and display form"},
    {0x5fa29f85u, K::Member, 0x02457a0au, "OnEnded",
     "implemented by the script: called when the service ends @service the active service object that ends"},
    {0x5fa29f85u, K::Member, 0x89c80238u, "OnEndedWithError",
     "implemented by the script: called when the service ends with an error @service the active service "
     "object that ends"},
    {0x5fa29f85u, K::Member, 0xc5b32eb6u, "OnResume",
     "implemented by the script: posted through the script event queue when the service resumes"},
    {0x5fa29f85u, K::Member, 0xb3204c28u, "OnSuspend",
     "implemented by the script: posted through the script event queue when the service is suspended"},
    {0x5fa29f85u, K::Member, 0x1a9f98b0u, "PostEventC",
     "implemented by the script: posted through the script event queue on the manager's third event"},
    {0x5fa29f85u, K::Member, 0x6fb32a1cu, "PostEventD",
     "implemented by the script: posted through the script event queue on the manager's fourth event"},
    {0x5fa29f85u, K::Member, 0xc49afe83u, "PostEventE",
     "implemented by the script: posted through the script event queue on the manager's fifth event"},
    {0xa501a1e8u, K::Class, 0xa501a1e8u, "ServiceObjectA",
     "a service object of the session service, with its own commands and shared values; what each command "
     "does is the service's"},
    {0xa501a1e8u, K::Method, 0xf53772abu, "ADocument",
     "hands the service a document for this object @document the document value to send"},
    {0xa501a1e8u, K::Method, 0xc9f9800fu, "ANumber",
     "hands the service a number for this object @value the number to send"},
    {0xa501a1e8u, K::Method, 0x9bfa4564u, "ASetBool",
     "writes a flag into this object's shared values @key the value's name @value the flag to store"},
    {0xa501a1e8u, K::Method, 0x7512347cu, "ASetInt",
     "writes a number into this object's shared values @key the value's name @value the number to store"},
    {0xa501a1e8u, K::Method, 0xf75fb4a8u, "Command1",
     "runs the service's first command on this object; nothing is answered"},
    {0xa501a1e8u, K::Method, 0xc5d767e4u, "Command2",
     "runs the service's second command on this object; nothing is answered"},
    {0xa501a1e8u, K::Method, 0x67dd3d01u, "ObjectACommand3",
     "runs the service's third command on this object @return the service's true or false"},
    {0xa501a1e8u, K::Method, 0x81b98952u, "SetString",
     "writes a text into this object's shared values @key the value's name @value the text to store"},
    {0xf0ab031cu, K::Class, 0xf0ab031cu, "ServiceObjectB", "the service object b, as scripts reach it"},
    {0xf0ab031cu, K::Method, 0x633a6f18u, "BCommandOn",
     "runs the service's command of this object in its switched-on form (no value); nothing without a service backend"},
    {0xf0ab031cu, K::Method, 0xfb26156cu, "BCommandWith",
     "runs the service's command of this object with a value; nothing without a service backend @value the whole "
     "number handed to the service"},
    {0xf0ab031cu, K::Method, 0x9a95fb21u, "BSetBool",
     "sets a true or false value under a key in this object's shared values of the service (logged) @key the value's "
     "key @value the true or false value to set"},
    {0xf0ab031cu, K::Method, 0x5488bd42u, "BSetInt",
     "sets a whole number under a key in this object's shared values of the service (logged) @key the value's key "
     "@value the whole number to set"},
    {0xf0ab031cu, K::Method, 0xdbe978eau, "RecordCommand1",
     "hands a text pair to the service's first record command (logged with the pair's display text); what the service "
     "records is its own @pair a StringPairValue: the text and its display form"},
    {0xf0ab031cu, K::Method, 0x2651ad5bu, "RecordCommand2",
     "hands a text pair to the service's second record command (logged with the pair's display text); what the "
     "service records is its own @pair a StringPairValue: the text and its display form"},
    {0x79e4f459u, K::Class, 0x79e4f459u, "ServiceObjectC",
     "a service object of the session service that works on text pairs and lists; what each operation "
     "does is the service's"},
    {0x79e4f459u, K::Method, 0x2810df9au, "CDropSix",
     "runs the service's sixth operation with a text pair and drops the answer at once @pair a text pair "
     "object"},
    {0x79e4f459u, K::Method, 0x806c09e6u, "ObjectCOperation1",
     "runs the service's first operation with an array @items the array handed to the service @return a "
     "promise that settles with the service's answer"},
    {0x79e4f459u, K::Method, 0x51d1f009u, "ObjectCOperation2",
     "runs the service's second operation with a text pair @pair a text pair object @return the service's "
     "true or false"},
    {0x79e4f459u, K::Method, 0xbf1f7060u, "ObjectCOperation3",
     "runs the service's third operation with a text pair @pair a text pair object @return the service's "
     "true or false"},
    {0x79e4f459u, K::Method, 0xb85d63efu, "ObjectCOperation4",
     "runs the service's fourth operation with a text pair; nothing is answered @pair a text pair object"},
    {0x79e4f459u, K::Method, 0x152e35e5u, "ObjectCOperation5",
     "runs the service's fifth operation with a text pair; nothing is answered @pair a text pair object"},
    {0x79e4f459u, K::Method, 0xc2e972a9u, "ObjectCOperation61",
     "runs the service's sixth operation with a text pair @pair a text pair object @return a promise that "
     "settles with the service's answer"},
    {0x79e4f459u, K::Method, 0xa93865b8u, "ObjectCOperation7",
     "runs the service's seventh operation with a text pair; nothing is answered @pair a text pair object"},
    {0x79e4f459u, K::Method, 0x6a768e0bu, "ObjectCOperation8",
     "runs the service's eighth operation @return an array the service fills"},
    {0x79e4f459u, K::Method, 0x51e0aba4u, "ObjectCOperation9",
     "runs the service's ninth operation @return an array the service fills"},
    {0x79e4f459u, K::Member, 0x03f94d34u, "OnPairA",
     "implemented by the script: the service delivers its first kind of text pair to this object @pair a "
     "new text pair object"},
    {0x79e4f459u, K::Member, 0x4fa87606u, "OnPairB",
     "implemented by the script: the service delivers its second kind of text pair to this object @pair a "
     "new text pair object"},
    {0x79e4f459u, K::Member, 0xbf34171fu, "OnPairC",
     "implemented by the script: the service delivers its third kind of text pair to this object @pair a "
     "new text pair object"},
    {0x79e4f459u, K::Member, 0xc3abafbdu, "OnPairD",
     "implemented by the script: the service delivers its fourth kind of text pair to this object @pair a "
     "new text pair object"},
    {0x7ca0b83au, K::Class, 0x7ca0b83au, "ServiceObjectD",
     "a service object of the session service, with its own commands, shared values, sub-objects and "
     "events; what each command does is the service's"},
    {0x7ca0b83au, K::Method, 0xb146037fu, "Command1",
     "runs the service's first command on this object; nothing is answered"},
    {0x7ca0b83au, K::Method, 0xa9b8ee88u, "Command2",
     "runs the service's second command on this object; nothing is answered"},
    {0x7ca0b83au, K::Method, 0xd26457d5u, "DSetBool",
     "writes a flag into the service's shared values @key the value's name @value the flag to store"},
    {0x7ca0b83au, K::Method, 0x7216371bu, "DSetInt",
     "writes a number into the service's shared values @key the value's name @value the number to store"},
    {0x7ca0b83au, K::Method, 0x00a7e14eu, "GetSubObjectB",
     "reaches this object's second service object when the service offers it @return the service object, "
     "or nil when the service has none"},
    {0x7ca0b83au, K::Method, 0x715db947u, "GetSubObjectC",
     "reaches this object's third service object @return the service object, one more reference to it"},
    {0x7ca0b83au, K::Method, 0x53204e13u, "ObjectDCommand3",
     "runs the service's third command on this object @return the service's true or false"},
    {0x7ca0b83au, K::Method, 0xa079d11eu, "ObjectDOperation1",
     "runs the service's first operation on this object; nothing is answered"},
    {0x7ca0b83au, K::Method, 0xdbc3d3eeu, "ObjectDOperation2",
     "runs the service's second operation on this object; nothing is answered"},
    {0x7ca0b83au, K::Method, 0x4dbdbde8u, "ObjectDOperation3",
     "runs the service's third operation on this object @return the service's true or false"},
    {0x7ca0b83au, K::Method, 0xd2fe55ddu, "ObjectDQuery1",
     "asks the service for this object's text @return the text the service answers"},
    {0x7ca0b83au, K::Member, 0xd4723548u, "OnDocument",
     "implemented by the script: the service delivers a document to this object @document a new document "
     "value"},
    {0x7ca0b83au, K::Member, 0xaac33a2fu, "OnEntryRecords",
     "implemented by the script: the service delivers a list of entries to this object @records an array "
     "of entry record objects"},
    {0x7ca0b83au, K::Member, 0xfb9ea5b0u, "OnFlag",
     "implemented by the script: the service reports a true or false value to this object @flag the value "
     "the service reports"},
    {0x7ca0b83au, K::Member, 0x22b7b5c1u, "OnObjectB",
     "implemented by the script: the service hands over this object's second service object @object the "
     "second service object"},
    {0x7ca0b83au, K::Member, 0x00057a91u, "OnText",
     "implemented by the script: the service sends a string to this object @text the string the service "
     "sends"},
    {0x1188e100u, K::Class, 0x1188e100u, "ServiceOwnerValue", "the service owner value, as scripts reach it"},
    {0x1188e100u, K::Property, 0xd4303649u, "Object",
     "the object the value holds, handed to the service manager as its owner"},
    {0xeb478551u, K::Class, 0xeb478551u, "ServiceRecord10", "the service record 10, as scripts reach it"},
    {0xeb478551u, K::Property, 0x63546e78u, "id",
     "the record's id, as the service filled it in"},
    {0xeb478551u, K::Property, 0x2cc6aadau, "RecordField",
     "the record's second field, as the service filled it in"},
    {0x0aa0ac0du, K::Class, 0x0aa0ac0du, "ServiceRecord11", "the service record 11, as scripts reach it"},
    {0x0aa0ac0du, K::Property, 0x2cdb4e2du, "Number1",
     "the fourth of the record's whole numbers, 2147483647 (the largest) by default; the service gives it no further "
     "meaning"},
    {0x0aa0ac0du, K::Property, 0x39b4d580u, "Number2",
     "the second of the record's whole numbers, 0 by default; the service gives it no further meaning"},
    {0x0aa0ac0du, K::Property, 0x985064b0u, "Number3",
     "the third of the record's whole numbers, 0 by default; the service gives it no further meaning"},
    {0x0aa0ac0du, K::Property, 0xc4138152u, "Number4",
     "the first of the record's whole numbers, 0 by default; the service gives it no further meaning"},
    {0xbf94d655u, K::Class, 0xbf94d655u, "ServiceRecord12", "the service record 12, as scripts reach it"},
    {0xbf94d655u, K::Property, 0x79e14b6eu, "challenges",
     "the script array of status records the record carries (nil until a reply fills it)"},
    {0xbf94d655u, K::Property, 0x8de60421u, "Number1",
     "a whole number the record carries, -1 by default; the service gives it no further meaning"},
    {0xbf94d655u, K::Property, 0x938446f2u, "Number2", "a time the record carries, in seconds, 0 by default"},
    {0x1de8694au, K::Class, 0x1de8694au, "ServiceRecord16", "the service record 16, as scripts reach it"},
    {0x1de8694au, K::Property, 0xb9d6b233u, "Flag1",
     "a true or false value the record carries, false by default; the service gives it no further meaning"},
    {0x1de8694au, K::Property, 0x63546e78u, "id", "the text that identifies the record, empty by default"},
    {0x1de8694au, K::Property, 0x790b0d15u, "Items1",
     "the script array of localized value records the record carries (nil until a reply fills it)"},
    {0x1de8694au, K::Property, 0x2cc6aadau, "Number1",
     "a whole number the record carries, 0 by default; the service gives it no further meaning"},
    {0xc31dcaf9u, K::Class, 0xc31dcaf9u, "ServiceRecord18", "the service record 18, as scripts reach it"},
    {0xc31dcaf9u, K::Property, 0x63546e78u, "id",
     "the record's id, as the service filled it in"},
    {0xc31dcaf9u, K::Property, 0x37c2d6e6u, "playlists",
     "the playlists the record lists, as the service filled them in"},
    {0x21763cd7u, K::Class, 0x21763cd7u, "ServiceRecord2", "the service record 2, as scripts reach it"},
    {0x21763cd7u, K::Property, 0x24b40b29u, "Text1",
     "the record's text, as the service filled it in"},
    {0x21763cd7u, K::Property, 0xfbedaab0u, "userId",
     "the id of the user the record is about, as the service filled it in"},
    {0x0cbaf76fu, K::Class, 0x0cbaf76fu, "ServiceRecord24", "the service record 24, as scripts reach it"},
    {0x0cbaf76fu, K::Property, 0x63b012dfu, "Items1",
     "the script array of state records the record carries for the user (nil until a reply fills it)"},
    {0x0cbaf76fu, K::Property, 0x8f4ccdd2u, "Number1",
     "a span of time the record carries, in elapsed milliseconds, 0 by default"},
    {0x0cbaf76fu, K::Property, 0xfbedaab0u, "userId",
     "the id of the user the record is about, as text, empty by default"},
    {0x0cbaf76fu, K::Property, 0x31e2f221u, "username", "the name of the user the record is about, empty by default"},
    {0x952b43b3u, K::Class, 0x952b43b3u, "SessionEndpointRecord", "the session endpoint record, as scripts reach it"},
    {0x952b43b3u, K::Property, 0xbe09f848u, "endpoint",
     "the session's endpoint, a NamedInteger object, or nil when the record names none"},
    {0x952b43b3u, K::Property, 0x08c56b0du, "errorCode",
     "the error code of the request the record answers, 0 by default"},
    {0x952b43b3u, K::Property, 0x410037f1u, "sessionId",
     "the id of the session the record is about, as text, empty by default"},
    {0x952b43b3u, K::Property, 0x78169b0bu, "Text1",
     "a text the record carries beside the session id, empty by default; the service gives it no further meaning"},
    {0x2abf8ed7u, K::Class, 0x2abf8ed7u, "SessionRecord", "the session record, as scripts reach it"},
    {0x2abf8ed7u, K::Property, 0x3e6d28a7u, "RecordField1",
     "the second whole number of an item of a keyed group's entry as the service lists it, 0 by default"},
    {0x2abf8ed7u, K::Property, 0xad4e34e4u, "RecordField2",
     "the first whole number of an item of a keyed group's entry as the service lists it, 0 by default"},
    {0x2abf8ed7u, K::Property, 0xe02fe30bu, "RecordField3",
     "the third whole number of an item of a keyed group's entry as the service lists it, 1 by default"},
    {0x2abf8ed7u, K::Property, 0x410037f1u, "sessionId",
     "the text of an item of a keyed group's entry as the service lists it (a session id), empty by default"},
    {0xdcf4ab62u, K::Class, 0xdcf4ab62u, "SessionRequest", "the session request, as scripts reach it"},
    {0xdcf4ab62u, K::Property, 0xf0eeec3eu, "mode",
     "the request's value, 0 by default; the session flow takes it as its own value when the request arrives"},
    {0xdcf4ab62u, K::Property, 0x420bafb1u, "Number1",
     "the request's id, -1 while unset; two requests with the same id and mode are the same request"},
    {0xdcf4ab62u, K::Property, 0xb9c868bau, "Text",
     "a text that goes with the request and is shown where it is described; it does not make two requests differ"},
    {0x8a36eddcu, K::Class, 0x8a36eddcu, "SessionsRecord", "the sessions record, as scripts reach it"},
    {0x8a36eddcu, K::Property, 0x4a465cadu, "Number1",
     "the record's third whole number, 0 by default; the service gives it no further meaning"},
    {0x8a36eddcu, K::Property, 0xa4d8ccd2u, "Number2",
     "the record's second whole number, 0 by default; the service gives it no further meaning"},
    {0x8a36eddcu, K::Property, 0xb5148044u, "Number3",
     "the record's first whole number, 0 by default; the service gives it no further meaning"},
    {0x8a36eddcu, K::Property, 0x73f0ffb4u, "playlist",
     "the playlist the sessions belong to, as text, empty by default"},
    {0x8a36eddcu, K::Property, 0x3f8b42c3u, "sessions", "the number of sessions the record counts, 0 by default"},
    {0x09332ee9u, K::Class, 0x09332ee9u, "StateRecord", "the state record, as scripts reach it"},
    {0x09332ee9u, K::Property, 0xe7ea0218u, "RecordField",
     "the record's number (-1 at first)"},
    {0x09332ee9u, K::Property, 0xdce30370u, "stateId",
     "the id of the state the record is about (empty at first)"},
    {0x09332ee9u, K::Property, 0x2c44717cu, "stateValue",
     "the state's value (0 at first)"},
    {0x51170ca9u, K::Class, 0x51170ca9u, "StatusRecord", "the status record, as scripts reach it"},
    {0x51170ca9u, K::Property, 0x50cf5ad4u, "RecordField",
     "the record's first field, as the service filled it in"},
    {0x51170ca9u, K::Property, 0x60763d81u, "status",
     "the status the record reports, as the service filled it in"},
    {0xbc630fbfu, K::Class, 0xbc630fbfu, "StringPairIntValue", "the string pair int value, as scripts reach it"},
    {0xbc630fbfu, K::Property, 0xb633f53au, "FirstText",
     "the first of the two texts the value carries"},
    {0xbc630fbfu, K::Property, 0xc3d23aedu, "Number",
     "the integer the value carries with its texts"},
    {0xbc630fbfu, K::Property, 0xeba84a0fu, "SecondText",
     "the second of the two texts the value carries"},
    {0x2aabd883u, K::Class, 0x2aabd883u, "SubscriptionsRecord", "the subscriptions record, as scripts reach it"},
    {0x2aabd883u, K::Property, 0xd56efed5u, "subscriptions",
     "the user's subscriptions, as the service filled them in"},
    {0x2aabd883u, K::Property, 0xfbedaab0u, "userId",
     "the id of the user the record is about, as the service filled it in"},
    {0x284f8d74u, K::Class, 0x284f8d74u, "TaskQueueHandle", "the task queue handle, as scripts reach it"},
    {0x284f8d74u, K::Method, 0xfed87424u, "GetName",
     "runs the service's first query for a key pair @key the StringPairValue the query is about @return a "
     "Promise that completes with the answer"},
    {0x284f8d74u, K::Method, 0xdde2ef76u, "TaskQueueHandle",
     "queues a service task for a key pair @key the StringPairValue naming the task @kind the task's kind (a "
     "value of the service's task enumeration) @return a Promise that completes with the task's answer"},
    {0x4c23476du, K::Class, 0x4c23476du, "TextPair", "the text pair, as scripts reach it"},
    {0x4c23476du, K::Property, 0x3efbdc4cu, "key",
     "the pair's first text (its key)"},
    {0x4c23476du, K::Property, 0x4c124fc8u, "value",
     "the pair's second text (its value)"},
    {0xbb372e00u, K::Class, 0xbb372e00u, "TextTriple", "the text triple, as scripts reach it"},
    {0xbb372e00u, K::Property, 0x1fc9e54du, "Text1",
     "the record's second text, as the service filled it in"},
    {0xbb372e00u, K::Property, 0x39fac2b3u, "Text2",
     "the record's first text, as the service filled it in"},
    {0xbb372e00u, K::Property, 0xfbedaab0u, "userId",
     "the id of the user the record is about, as the service filled it in"},
    {0x83e7bae8u, K::Class, 0x83e7bae8u, "TupleCounter", "the tuple counter, as scripts reach it"},
    {0x83e7bae8u, K::Method, 0x97e85999u, "Add",
     "adds an amount to the count of a tuple of ids, entering the tuple when it is new (amounts below 1 change "
     "nothing) @tuple an array of whole-number ids, 0 to 65535 each when the counter is packed @amount how much to "
     "add to the tuple's count"},
    {0x83e7bae8u, K::Method, 0xd88fcbb3u, "CopyFrom",
     "replaces the counter's tuples and counts with a copy of another counter's (the name stays); nothing for itself "
     "or a dead object @other the TupleCounter to copy from"},
    {0x83e7bae8u, K::Method, 0xd41d0a1fu, "Get",
     "the count of a tuple of ids @tuple an array of whole-number ids @return the tuple's count, 0 when it was never "
     "added; a count beyond 32 bits is clamped with a script error"},
    {0x83e7bae8u, K::Method, 0x02628345u, "GetId",
     "the counter's name, as Init set it @return the name, empty at first"},
    {0x83e7bae8u, K::Method, 0xc6db3acau, "Init",
     "names the counter, the name its table of counts travels under; its counts stay @name the counter's new name"},
    {0xe4f75050u, K::Class, 0xe4f75050u, "TupleCounterTable", "the tuple counter table, as scripts reach it"},
    {0xe4f75050u, K::Property, 0x11bd614fu, "chunks",
     "the table's counters, an array of TupleCounter (empty at first)"},
    {0xe4f75050u, K::Property, 0x3efbdc4cu, "key",
     "the table's name (empty at first)"},
    {0xe0749404u, K::Class, 0xe0749404u, "TypedDocument", "the typed document, as scripts reach it"},
    {0xe0749404u, K::Property, 0xd48df59du, "data",
     "the document's data object (nil at first)"},
    {0xe0749404u, K::Property, 0x4d8b2bc7u, "RecordField1",
     "the document's type number (0 at first)"},
    {0xe0749404u, K::Property, 0x5cd80c9bu, "RecordField2",
     "the document's type name (empty at first)"},
    {0x840980f5u, K::Class, 0x840980f5u, "ValueHistoryRecord", "the value history record, as scripts reach it"},
    {0x840980f5u, K::Property, 0x2ab8add3u, "history",
     "the script array of SessionRecord items of the entry, in the service's order"},
    {0x840980f5u, K::Property, 0x63546e78u, "id", "the text that names the entry, empty by default"},
    {0x840980f5u, K::Property, 0x0876ddedu, "Number1",
     "the second whole number of a keyed group's entry as the service lists it, 0 by default"},
    {0x840980f5u, K::Property, 0x1318527bu, "Number2",
     "the third whole number of a keyed group's entry as the service lists it, 0 by default"},
    {0x840980f5u, K::Property, 0x4c124fc8u, "value",
     "the first whole number of a keyed group's entry as the service lists it, 0 by default"},
    {0xa36989dau, K::Class, 0xa36989dau, "ValuePair", "the value pair, as scripts reach it"},
    {0xa36989dau, K::Property, 0x08c56b0du, "errorCode",
     "the record's first number (an error code when the record reports a failure)"},
    {0xa36989dau, K::Property, 0x60d05be2u, "Number2",
     "the record's second number, as the service filled it in"},
};

// Constructing this object hands the table over under the label "services" during static
// initialisation; no other code here refers to it. The rows are constexpr with static storage, so
// they are ready before the constructor runs and stay valid for the life of the program.
// Initialisation order across source files is not fixed, so another file's static initialiser must
// not count on these names being there. If this code is linked from a static library, the linker
// may drop an object file that nothing references, and the names with it.
const engine::ScriptNameTableRegistrar kNames("services", kRows);

}  // namespace
