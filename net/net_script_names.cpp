// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// A row holds the owner's hash, the kind, the entry's own hash, the name and its description with
// @ notes for parameters and result. Functions have owner 0; a class row repeats its own hash as
// owner, and the rows of its methods, properties and members follow with that hash. Look entries
// up by owner and hash together: 0xf03df84a is SetName on Client but SendTo on Server. For the
// same reason a hash cannot be worked out from the name beside it, so a new row needs the hash its
// binding uses. Adjacent text pieces are joined without a space.
constexpr engine::ScriptNameRow kRows[] = {
    {0x00000000u, K::Function, 0x11fa96d4u, "ClearNetFrameTarget",
     "stops the session's frame pacing from following a client's connection (see SetNetFrameTarget)"},
    {0x00000000u, K::Function, 0xc78a9d06u, "ClockDelay",
     "how far the session's playing clock runs behind the received one @return the delay in milliseconds, as "
     "net.replication.clockDelayMs sets it"},
    {0x00000000u, K::Function, 0x29fc4f95u, "Function1",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0x369fac39u, "Function2",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0x42d1d90du, "Function3",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0x4328de3fu, "Function4",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0x8abe91a1u, "Function5",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0xaffd5a5bu, "Function6",
     "(scaffolding) a placeholder the network binding tables bind; does nothing"},
    {0x00000000u, K::Function, 0xcd32a98au, "GetNetClock",
     "the session's network clock, shared by every process of the session @return the clock in milliseconds"},
    {0x00000000u, K::Function, 0x601c0e98u, "GetNetworkDataFolder",
     "the folder the session's network files (recordings, identities) are kept in @return the folder's path"},
    {0x00000000u, K::Function, 0x1ea8ec0fu, "GlobalFunctionBinder1",
     "(scaffolding) takes an object and does nothing"},
    {0x00000000u, K::Function, 0x46be4ce3u, "IsHost",
     "whether this process may act as the session's host for the session's own functions @return true in every"
     " process at present"},
    {0x00000000u, K::Function, 0xff8f6229u, "JoinPath",
     "the path of a file in the network data folder @name a plain file name, without folders @return the path,"
     " empty (and a log line) for a name that is not a plain file name"},
    {0x00000000u, K::Function, 0x264d057du, "LoadFileObject",
     "reads a whole file of the network data folder into memory @path the file's name in the network data "
     "folder (or the path JoinPath gave for one) @return a ByteArray of the file's contents, empty when it "
     "cannot be read or the path leaves the folder"},
    {0x00000000u, K::Function, 0xa52ca30fu, "MakeUniqueFilePath",
     "a file path in a folder that no file has yet, made by numbering the name @folder the folder the file "
     "goes into @name the file's name @return the unused path"},
    {0x00000000u, K::Function, 0xf1745160u, "NewDefaultLinkIdentity",
     "the default link identity, made from the net.session.defaultLinkIdentity pattern and value settings; "
     "both peers of a link must use the same @return a new SessionMarkerA of the default identity"},
    {0x00000000u, K::Function, 0xd25116b0u, "NewLinkIdentity",
     "makes a link identity from four byte files and a name; both peers of a secured link must hold matching "
     "identities @keyA a ByteArray whose first 32 bytes are the first key block @keyB a ByteArray whose first "
     "32 bytes are the second key block @value a ByteArray whose first 4 bytes are the value block @pattern a "
     "ByteArray whose first 8 bytes are the pattern block @name the identity's name @return a new "
     "SessionMarkerA, nil (and a log line) when a file is too short"},
    {0x00000000u, K::Function, 0xe3c6f0c8u, "NewLocalPeerAddress",
     "the address of this process in the session @return a new PeerAddress of the local peer"},
    {0x00000000u, K::Function, 0x371d0c4eu, "NoIndex",
     "the index the session uses for no peer or slot @return the no-index value, -1"},
    {0x00000000u, K::Function, 0x2498fa8eu, "PruneFiles",
     "deletes the oldest files of one kind in the network data folder beyond the number the session keeps "
     "@pattern the file name pattern of the kind"},
    {0x00000000u, K::Function, 0x77d05680u, "RegisterMessageName",
     "adds a name to the session's reason table: messages and disconnect reasons travel as the hashes of these"
     " names; nothing without a session @name the message name"},
    {0x00000000u, K::Function, 0xd924c271u, "SetDoubleBuffer",
     "switches the double buffering of the replicated state (the net.replication double buffer setting) "
     "@enabled true to keep two buffers, false for one"},
    {0x00000000u, K::Function, 0xa1851c98u, "SetNetFrameTarget",
     "paces this process's frames on a client's connection to its host, so that its frames follow the host's "
     "ticks @client the Client whose connection sets the pace"},
    {0x00000000u, K::Function, 0xfeb55c8bu, "SetScriptSwitch",
     "sets the session's spare switch setting, which scripts and the replication may read @value the switch's "
     "new value"},
    {0x00000000u, K::Function, 0x65f289f3u, "UnregisterMessageName",
     "takes a name out of the session's reason table that RegisterMessageName added; nothing without a session"
     " @name the message name"},
    {0x84a9f07au, K::Class, 0x84a9f07au, "Client", "the client, as scripts reach it"},
    {0x84a9f07au, K::Method, 0xf975be16u, "Broadcast",
     "sends a one-shot query to an address outside the connection and reads its reply @address the address to "
     "query, \"host:port\" @query the object whose class's query is written"},
    {0x84a9f07au, K::Method, 0x827c793du, "Connect",
     "binds a local socket and connects to a host; the connection comes up over the next frames (see "
     "IsConnected), and a lost host is rejoined with growing delays @localAddress where to bind, \"host:port\""
     " (\"\" or port 0 lets the system pick) @hostAddress the host's address, \"host:port\" with an IPv4 "
     "address or a name such as localhost @return the local address bound, \"udp://IP:port\", or an empty "
     "string after a failure (logged with the address and the likely cause)"},
    {0x84a9f07au, K::Method, 0xb393649au, "ConnectorDisconnect",
     "closes the connection to the host (the host hears that it was stopped); no rejoin follows. Without a "
     "connection it only logs"},
    {0x84a9f07au, K::Method, 0x442cf534u, "ConnectorSample",
     "the link statistics of one peer (round trip, loss, bytes) @peer the PeerAddress of the peer @return a "
     "new LinkSample of the peer's statistics, empty for an unknown peer"},
    {0x84a9f07au, K::Method, 0x57540dd4u, "Disconnect",
     "closes the connection to the host and stops rejoining @reason the text the host is told as the cause"},
    {0x84a9f07au, K::Method, 0x4646b49cu, "IsConnected",
     "whether the connection to the host is up @return true once the host has accepted the connection"},
    {0x84a9f07au, K::Method, 0xf391bc29u, "IsConnecting",
     "whether a connection to the host is being made @return true from Connect until the connection is up or "
     "has failed"},
    {0x84a9f07au, K::Method, 0x9b41a742u, "LinkLabel",
     "a short text of the connection's state for a status line @return the peer's status text"},
    {0x84a9f07au, K::Method, 0x11bd553du, "Method1",
     "the object set in one of the connector's call-target slots @slot the slot, 0 to 63 @return the object "
     "Method3 set there, nil when the slot is empty"},
    {0x84a9f07au, K::Method, 0x1c9144cdu, "Method2",
     "clears one of the connector's call-target slots @slot the slot, 0 to 63 (others raise a script error)"},
    {0x84a9f07au, K::Method, 0x1cc56e50u, "Method3",
     "puts an object's class in one of the connector's call-target slots, so that remote calls naming the slot"
     " reach that class @object the object whose class the slot takes @slot the slot, 0 to 63 (others raise a "
     "script error)"},
    {0x84a9f07au, K::Method, 0xf03df84au, "SetName",
     "gives the connector a name, which is kept and logged @name the name"},
    {0x84a9f07au, K::Member, 0xc649fda9u, "OnConnected",
     "implemented by the script: called when the connection to the host is up and the host has welcomed this "
     "player @connection the object of the connection to the host (its remote calls and figures)"},
    {0x84a9f07au, K::Member, 0x6004d843u, "OnQueryReply",
     "implemented by the script: called (after the frame's network update) with the host's reply to a one-shot "
     "query sent with SendQuery @reply the reply object, its sender's address in its sender member"},
    {0x84a9f07au, K::Member, 0xc1617b14u, "OnError",
     "implemented by the script: called (after the frame's network update) when connecting or the connection "
     "failed @reason the text of what went wrong"},
    {0x53e848a7u, K::Class, 0x53e848a7u, "ConnectionView", "the connection view, as scripts reach it"},
    {0x53e848a7u, K::Method, 0xed3e8147u, "Describe",
     "the address of the peer at the other end, as text @return the address text"},
    {0x53e848a7u, K::Method, 0x3435493fu, "HasLinkValue",
     "whether the connection has recent events of its link to report @return true when it has recent events"},
    {0x53e848a7u, K::Method, 0x2c3e9fafu, "Kick",
     "disconnects the peer of this connection @reason the text the peer is told as the cause"},
    {0x53e848a7u, K::Method, 0xa35a248eu, "Method1",
     "the address of the peer at the other end of this connection @return a new PeerAddress of the peer"},
    {0x53e848a7u, K::Method, 0x8e9eb028u, "Send",
     "sends a remote call reference over the connection @call the reference made with ref(object, \"Member\", "
     "arguments)"},
    {0x53e848a7u, K::Method, 0xaf630d9au, "ViewSample",
     "the link statistics of this connection @return a new LinkSample of the peer's statistics"},
    {0x28065f67u, K::Class, 0x28065f67u, "FloatRecord3", "the float record 3, as scripts reach it"},
    {0x28065f67u, K::Property, 0x2d6e2c88u, "max",
     "the highest value a float sent with these settings can take, the top of its quantised range (0 by default)"},
    {0x28065f67u, K::Property, 0x23946badu, "min",
     "the lowest value a float sent with these settings can take, the bottom of its quantised range (0 by default)"},
    {0x28065f67u, K::Property, 0x88b8ea00u, "step",
     "the precision a float sent with these settings keeps: the size of one quantisation step between min and max; it "
     "must be above 0 and fit the range in 32 bits, or the write fails"},
    {0xf92012cdu, K::Class, 0xf92012cdu, "InterpolatingReceiver", "the interpolating receiver, as scripts reach it"},
    {0xf92012cdu, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the receiver, which then places it from the "
     "received samples @name the new entity's name"},
    {0xf92012cdu, K::Method, 0x81807ce8u, "Initialize",
     "takes no arguments and does nothing for this receiver (the smoothing receiver makes its smoothers here)"},
    {0xf92012cdu, K::Method, 0x64dff1a4u, "LogState",
     "writes the receiver's state (its timeline and offset) to the log, for debugging"},
    {0xf92012cdu, K::Method, 0x348274b0u, "SetParentTableFrom",
     "sets the table the received parent ids are looked up in, for transforms sent relative to a parent @table"
     " the SessionMarkerC parent table"},
    {0xf92012cdu, K::Method, 0xc911a376u, "SmoothingError",
     "how far the shown transform lags behind the newest received sample @return the distance in metres, 0 "
     "before any sample"},
    {0xf92012cdu, K::Property, 0xe6a44dc1u, "ApplyPosition",
     "true applies the received position to the entity"},
    {0xf92012cdu, K::Property, 0x1c30b41bu, "ApplyRotation",
     "true applies the received rotation to the entity"},
    {0xf92012cdu, K::Property, 0x9a5e2683u, "Entity",
     "the entity the receiver places, an EntityRef"},
    {0xf92012cdu, K::Property, 0x3cac1c34u, "MaxOffset",
     "the longest offset kept while smoothing, in metres (1 at first); any excess is applied in one frame"},
    {0xf92012cdu, K::Property, 0x6a04909cu, "OffsetDecaySpeed",
     "the least speed at which the smoothing offset shrinks, in metres per second (1 at first)"},
    {0xf92012cdu, K::Property, 0x1fed4b3du, "OffsetSmoothing",
     "true lets the receiver smooth a jump out over time instead of snapping (false at first)"},
    {0xf92012cdu, K::Property, 0x0366f56au, "SetEnabled",
     "true while the receiver places its entity; false stops it"},
    {0xf92012cdu, K::Property, 0xb55a2253u, "Settings",
     "the TransformSettings object that says how the transform is sent and read"},
    {0xf92012cdu, K::Property, 0xf7255143u, "velocity",
     "a vector object the receiver writes the entity's velocity into"},
    {0xf92012cdu, K::Property, 0x048b19a4u, "VelocityWindow",
     "the window, in sample time, over which the velocity is worked out when the sender sends none (50 at "
     "first; 0 turns it off)"},
    {0xf92012cdu, K::Property, 0x64e40552u, "WriteVelocityToInfo",
     "true also writes the velocity into the entity's transform-change information (false at first)"},
    {0xf92012cdu, K::Member, 0xaa7a8c49u, "Teleport",
     "implemented by the script: called with no arguments when the received transform jumped (a teleport) "
     "instead of moving"},
    {0x59b56a54u, K::Class, 0x59b56a54u, "LinkSample", "the link sample, as scripts reach it"},
    {0x59b56a54u, K::Method, 0xd526088au, "IsConnectionError",
     "whether the link to the peer has failed @return true after a connection error"},
    {0x59b56a54u, K::Method, 0x52ddb65fu, "IsValid",
     "whether the sample holds a peer's statistics @return true for a known peer"},
    {0x59b56a54u, K::Property, 0xd351b4dau, "HostValue",
     "the sample's host value, a statistic of the peer's link as the transport measures it"},
    {0x59b56a54u, K::Property, 0x09f268dau, "LinkValue",
     "the sample's link value, a statistic of the peer's link as the transport measures it"},
    {0x59b56a54u, K::Property, 0xb332dc7bu, "RangeValue",
     "the sample's range value, a statistic of the peer's link as the transport measures it"},
    {0x59b56a54u, K::Property, 0x9ca9ed6cu, "ReceivedMs",
     "the milliseconds since something was last received from the peer"},
    {0xa124f67fu, K::Class, 0xa124f67fu, "LinkedFloatRecord3", "the linked float record 3, as scripts reach it"},
    {0xa124f67fu, K::Property, 0x2d6e2c88u, "max",
     "the third of the record's three floats, named an upper bound (0 by default); the engine stores it for scripts "
     "and reads it nowhere"},
    {0xa124f67fu, K::Property, 0x23946badu, "min",
     "the second of the record's three floats, named a lower bound (0 by default); the engine stores it for scripts "
     "and reads it nowhere"},
    {0xa124f67fu, K::Property, 0x5a870f48u, "scale",
     "the first of the record's three floats, named a scale (0 by default); the engine stores it for scripts and "
     "reads it nowhere"},
    {0x6acfbbf7u, K::Class, 0x6acfbbf7u, "LinkedFloatRecord6", "the linked float record 6, as scripts reach it"},
    {0x6acfbbf7u, K::Property, 0x0537607cu, "Fifth",
     "the fifth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0x6acfbbf7u, K::Property, 0x756608c4u, "First",
     "the first of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0x6acfbbf7u, K::Property, 0x80da491du, "Fourth",
     "the fourth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0x6acfbbf7u, K::Property, 0x5151c088u, "Second",
     "the second of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0x6acfbbf7u, K::Property, 0x70fdaf0au, "Sixth",
     "the sixth of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0x6acfbbf7u, K::Property, 0xcf7e0423u, "Third",
     "the third of the record's six floats (0 by default); the engine stores it for scripts and reads it nowhere"},
    {0xba7eb9c2u, K::Class, 0xba7eb9c2u, "LinkedObjectRecord", "the linked object record, as scripts reach it"},
    {0xba7eb9c2u, K::Property, 0x264c31f5u, "blending",
     "the object the record links to, kept for the replication"},
    {0x53c84380u, K::Class, 0x53c84380u, "ModedRemoteObject", "the moded remote object, as scripts reach it"},
    {0x53c84380u, K::Method, 0x2e60434cu, "Method1",
     "the object's session time; it is bound to no session clock, so always 0 @return a new DateTime of 0"},
    {0x53c84380u, K::Method, 0xb0e852e0u, "Method2",
     "the peer's time; it is bound to no connection, so always 0 @return a new DateTime of 0"},
    {0x53c84380u, K::Method, 0xa35a248eu, "ModedAddress",
     "the object's own peer address, made from the default address when the object is made @return a new PeerAddress "
     "copied from it"},
    {0x53c84380u, K::Method, 0x8e9eb028u, "Send",
     "takes a remote call; the object is bound to no connection, so nothing is sent @ref the call reference or "
     "message object that would be sent"},
    {0x53c84380u, K::Property, 0xaa2c1adau, "stage",
     "a mode number scripts keep on the object, 0 by default; the engine stores it and reads it nowhere else"},
    {0x53c84380u, K::Member, 0x07ddd9a7u, "OnDisconnected",
     "declared for scripts to write, with no arguments, for a disconnection; the object has no connection, so the "
     "engine does not call it"},
    {0x3e52a231u, K::Class, 0x3e52a231u, "OwnedReplicated", "the owned replicated, as scripts reach it"},
    {0x3e52a231u, K::Method, 0x5a46042eu, "NotifyObjectField",
     "tells the replica that an object field of its class changed, so that it is sent @object the object whose"
     " field changed"},
    {0x3e52a231u, K::Method, 0x8e9eb028u, "Send",
     "sends a remote call reference over the replica's connection @call the reference made with ref(object, "
     "\"Member\", arguments)"},
    {0x3e52a231u, K::Property, 0x87df1239u, "Target",
     "the object the replica is bound to"},
    {0xb67c1ca9u, K::Class, 0xb67c1ca9u, "PairContainer", "the pair container, as scripts reach it"},
    {0xb67c1ca9u, K::Method, 0xc9f2dd98u, "BindPair",
     "binds the container to a pair of objects, keeping both counted (the pair bound before is let go) @first the "
     "first object of the pair, an array @second the second object of the pair, a SessionMarkerA"},
    {0xb67c1ca9u, K::Method, 0x11bd553du, "Method1",
     "the object in one of the container's 64 slots @slot the slot, 0 to 63 (another slot is a script error) @return "
     "the object held there, nil when the slot is empty"},
    {0xb67c1ca9u, K::Method, 0x1c9144cdu, "Method2",
     "empties one of the container's 64 slots @slot the slot, 0 to 63 (another slot is a script error)"},
    {0xb67c1ca9u, K::Method, 0x1cc56e50u, "Method3",
     "puts an object into one of the container's 64 slots, letting go of the one there @object the object to hold "
     "@slot the slot, 0 to 63 (another slot is a script error)"},
    {0x0341460fu, K::Class, 0x0341460fu, "PeerAddress", "the peer address, as scripts reach it"},
    {0x0341460fu, K::Method, 0x996d0f52u, "Clone",
     "makes an independent copy of the address @return a new PeerAddress of the same peer"},
    {0x0341460fu, K::Method, 0x1574e16au, "Equals",
     "whether two addresses name the same peer @other the PeerAddress to compare with @return true when every "
     "field is equal"},
    {0x0341460fu, K::Method, 0x7a22b111u, "IsRemote",
     "whether the address names a peer in another process @return true for a remote peer"},
    {0x0341460fu, K::Method, 0x52ddb65fu, "IsValid",
     "whether the address names a peer at all @return true for a valid address"},
    {0x0341460fu, K::Method, 0x74ad8f19u, "ToString",
     "the address as text for logs @return the address's text"},
    {0x0341460fu, K::Property, 0xc0b8b1d4u, "Signed",
     "the address as one signed number: its sign is the kind, its magnitude the id"},
    {0xf1dd24ddu, K::Class, 0xf1dd24ddu, "PlaybackRemoteObject", "the playback remote object, as scripts reach it"},
    {0xf1dd24ddu, K::Method, 0x2e60434cu, "Method1",
     "the recording's current time as the playback has reached it @return a new DateTime: the recording's start plus "
     "how far it has played, 0 once the playback is gone"},
    {0xf1dd24ddu, K::Method, 0xa35a248eu, "PlaybackAddress",
     "the recorded peer's own address @return a new PeerAddress copied from the one the object holds"},
    {0xf1dd24ddu, K::Method, 0x8e9eb028u, "Send",
     "takes a remote call to the recorded peer; a recording cannot be called back, so nothing is sent @ref the call "
     "reference or message object that would be sent"},
    {0x8319a301u, K::Class, 0x8319a301u, "ReceivedFlag", "the received flag, as scripts reach it"},
    {0x8319a301u, K::Property, 0x4c124fc8u, "value",
     "the flag's value as last received from the sending peer"},
    {0xd3be287au, K::Class, 0xd3be287au, "ReceivedFloat", "the received float, as scripts reach it"},
    {0xd3be287au, K::Property, 0x2f2d1f1eu, "Settings",
     "the settings object of how the number is received from the sending peer"},
    {0xd3be287au, K::Property, 0x4c124fc8u, "value",
     "the number as last received from the sending peer"},
    {0x98932e95u, K::Class, 0x98932e95u, "RecordingPlayback", "the recording playback, as scripts reach it"},
    {0x98932e95u, K::Method, 0x827c793du, "Connect",
     "opens a recorded session by its name; no recording is reached by name, so it answers nothing @name the "
     "recording's name @return always nil"},
    {0x98932e95u, K::Method, 0x57540dd4u, "Disconnect",
     "stops the running playback; its session ends and its recorded peer's time reads 0"},
    {0x98932e95u, K::Method, 0x11bd553du, "Method1",
     "the object in one of the playback's 64 slots, which the recording's remote calls address @slot the slot, 0 to "
     "63 (another slot is a script error) @return the object held there, nil when the slot is empty"},
    {0x98932e95u, K::Method, 0x1c9144cdu, "Method2",
     "empties one of the playback's 64 slots, which the recording's remote calls address @slot the slot, 0 to 63 "
     "(another slot is a script error)"},
    {0x98932e95u, K::Method, 0x1cc56e50u, "Method3",
     "puts an object into one of the playback's 64 slots, where the recording's remote calls reach it @object the "
     "object the calls go to @slot the slot, 0 to 63 (another slot is a script error)"},
    {0x98932e95u, K::Method, 0x23142dfcu, "StartPlayback",
     "starts playing a recorded session back from a reader's stream or a loaded file object's bytes (copied); a "
     "playback already running is replaced @source the StreamReader or file object holding the recording @return the "
     "recorded peer as a PlaybackRemoteObject, nil when its object could not be made"},
    {0x90fa4543u, K::Class, 0x90fa4543u, "RemoteNetObject", "the remote net object, as scripts reach it"},
    {0x90fa4543u, K::Method, 0x2e60434cu, "Method1",
     "the session's time on this client now: the session's time base plus the clock @return a new DateTime of the "
     "session time, 0 before the session has a replicator"},
    {0x90fa4543u, K::Method, 0xa35a248eu, "Method2",
     "the address of the connection to the host this object stands for @return a new PeerAddress naming that "
     "connection"},
    {0x90fa4543u, K::Method, 0xb0e852e0u, "Method3",
     "the host's clock as its newest update stated it, on the session's time base @return a new DateTime of the "
     "host's time, the time base alone before the welcome or any update"},
    {0x90fa4543u, K::Method, 0x8e9eb028u, "Send",
     "sends a remote call to the host: the message's class must hold a call index on both sides, and nothing is sent "
     "when it does not or the connection is not up @ref a call reference (target class, member and values) or an "
     "object whose class's first remote method is called with its fields"},
    {0x5d80f489u, K::Class, 0x5d80f489u, "RemoteTransformBuffer", "the remote transform buffer, as scripts reach it"},
    {0x5d80f489u, K::Method, 0x3f3e031eu, "AddSample",
     "adds a received transform with the sender's time; one not later than the newest is dropped, and a full buffer "
     "(256) drops its oldest @transform the received Matrix @senderTime the sender's clock at the sample, in "
     "milliseconds"},
    {0x5d80f489u, K::Property, 0x461e26ffu, "DelayMs",
     "how far behind the newest sample playback runs, in milliseconds (50 by default)"},
    {0x5d80f489u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the buffer moves along the received transforms, an EntityRef"},
    {0x5d80f489u, K::Property, 0x26d978c4u, "MaxLeadMs",
     "the largest lead, in milliseconds, of the newest sample over the playback time before the clock is re-anchored "
     "(100 by default)"},
    {0x5d80f489u, K::Property, 0x740c824au, "MinLeadMs",
     "the smallest lead, in milliseconds, of the newest sample over the playback time before the clock is re-anchored "
     "(0 by default)"},
    {0xc51b8f4cu, K::Class, 0xc51b8f4cu, "ReplicaHub", "the replica hub, as scripts reach it"},
    {0xc51b8f4cu, K::Method, 0xac7a6ceau, "AddFieldListener",
     "calls a handler whenever a replicated field of the object changes: the field whose value is the watched object; "
     "nothing without such a field, and a handler that does not take exactly one argument is logged and refused "
     "@watched the object held in the replicated field to listen to @handler a reference to a one-argument member, "
     "called with the session time of the change"},
    {0xc51b8f4cu, K::Method, 0xd186a4ecu, "Creator",
     "the address of the peer that made the replicated object @return a new PeerAddress holding a copy of it"},
    {0xc51b8f4cu, K::Method, 0x1e9c3802u, "GetEmptyObject",
     "answers an empty object reference, for scripts that want one @return always nil"},
    {0xc51b8f4cu, K::Method, 0xeeb05bb6u, "IsReady",
     "tells whether the replicated object has arrived whole, its references resolved @return true once the replica is "
     "ready"},
    {0xc51b8f4cu, K::Method, 0xb3e0cdb9u, "RemoveFieldListener",
     "stops an owner's handlers being called for the replicated field that holds a watched object @owner the object "
     "whose bound handlers are removed @watched the object held in the replicated field"},
    {0xc51b8f4cu, K::Method, 0x1a53f9fau, "RemoveListenersOf",
     "removes every field handler bound to an owner, from all of the object's replicated fields @owner the object "
     "whose bound handlers are removed"},
    {0xc51b8f4cu, K::Method, 0x8e9eb028u, "Send",
     "sends a remote call reference over the replica's connection @call the reference made with ref(object, "
     "\"Member\", arguments)"},
    {0xc51b8f4cu, K::Member, 0x7f55d92du, "OnDestroyed",
     "implemented by the script: called with no arguments on the hub's object when the replica is closed"},
    {0xc51b8f4cu, K::Member, 0x59bdca4bu, "OnReplicated",
     "implemented by the script: called with no arguments on the hub's object when the replica becomes ready"},
    {0x694d82ebu, K::Class, 0x694d82ebu, "SentFlag", "the sent flag, as scripts reach it"},
    {0x694d82ebu, K::Property, 0x4c124fc8u, "value",
     "the flag's value, sent to the other peers when it changes"},
    {0x446e9fc1u, K::Class, 0x446e9fc1u, "SentFloat", "the sent float, as scripts reach it"},
    {0x446e9fc1u, K::Property, 0x2f2d1f1eu, "Settings",
     "the settings object of how the number is sent to the other peers"},
    {0x446e9fc1u, K::Property, 0x4c124fc8u, "value",
     "the number that is sent to the other peers"},
    {0x1105db87u, K::Class, 0x1105db87u, "Server", "the server, as scripts reach it"},
    {0x1105db87u, K::Method, 0x8c30f186u, "Dispose",
     "stops hosting: the host's socket is closed and its players are let go"},
    {0x1105db87u, K::Method, 0x4a0f12beu, "GetTime",
     "the session's clock now, the time base every process of the session shares @return a new DateTime of the"
     " session time"},
    {0x1105db87u, K::Method, 0x892a7980u, "Hold",
     "keeps an object alive for as long as the host lives (one object at a time; the previous one is let go) "
     "@object the object to hold"},
    {0x1105db87u, K::Method, 0xb393649au, "HostDisconnect",
     "closes one player's connection (the player hears that it was stopped) @peer the PeerAddress of the "
     "player"},
    {0x1105db87u, K::Method, 0xef8ee4eeu, "Listen",
     "a text query of the host: the text is logged and the answer is empty @text the query @return the "
     "empty string"},
    {0x1105db87u, K::Method, 0x11bd553du, "Method1",
     "the object set in one of the host's call-target slots @slot the slot, 0 to 63 @return the object Method3"
     " set there, nil when the slot is empty"},
    {0x1105db87u, K::Method, 0x1c9144cdu, "Method2",
     "clears one of the host's call-target slots @slot the slot, 0 to 63 (others raise a script error)"},
    {0x1105db87u, K::Method, 0x1cc56e50u, "Method3",
     "puts an object's class in one of the host's call-target slots, so that remote calls naming the slot "
     "reach that class @object the object whose class the slot takes @slot the slot, 0 to 63 (others raise a "
     "script error)"},
    {0x1105db87u, K::Method, 0xf03df84au, "SendTo",
     "sends a text to one player over its connection; nothing when the address names no connection @peer "
     "the PeerAddress of the player @text the text"},
    {0x1105db87u, K::Method, 0x2d595bedu, "ServerAddress",
     "the host's own connection as an address while it is up @return a new PeerAddress, an empty one while "
     "the host holds no connection of its own (a host that listens holds none)"},
    {0x1105db87u, K::Method, 0xa55a4d2eu, "StartHosting",
     "opens the host's socket and waits for players; a failure is logged with the address and the likely cause"
     " (the port in use by another program) @address the address to listen on, \"host:port\" with an IPv4 "
     "address or a name such as localhost @return the address bound, \"udp://IP:port\", or an empty string "
     "when no socket could be opened"},
    {0x1105db87u, K::Property, 0xaa2c1adau, "stage",
     "the host's role, 1 to 5 (1 at start): 2 marks the process as the session's authority over its peers; 1, "
     "3 and 4 clear that mark, other values change nothing"},
    {0x1105db87u, K::Member, 0xfa4573f2u, "OnJoined",
     "implemented by the script: called when a player has joined the hosted session @connection the view of "
     "the player's connection (its address, role, figures and remote calls)"},
    {0x1105db87u, K::Member, 0xa0748d15u, "OnListen",
     "implemented by the script: called with no arguments once the host listens on its socket"},
    {0x1105db87u, K::Member, 0x401e53b4u, "OnPeerAttached",
     "implemented by the script: called when a player's connection attaches, before its join @peer the "
     "PeerAddress of the player's connection"},
    {0x016f95c4u, K::Class, 0x016f95c4u, "SessionMarkerA", "the session marker a, as scripts reach it"},
    {0xe5788a6cu, K::Class, 0xe5788a6cu, "SessionMarkerB", "the session marker b, as scripts reach it"},
    {0xaff45026u, K::Class, 0xaff45026u, "SessionMarkerC", "the session marker c, as scripts reach it"},
    {0xb72f2d55u, K::Class, 0xb72f2d55u, "SmoothingReceiver", "the smoothing receiver, as scripts reach it"},
    {0xb72f2d55u, K::Method, 0x3543169cu, "CorrectionAngularVelocity",
     "the spin the rotation smoother adds this frame to close the rotation error @return a new vector in "
     "radians per second"},
    {0xb72f2d55u, K::Method, 0x654eea21u, "CorrectionVelocity",
     "the velocity the position smoother adds this frame to close the position error @return a new vector in "
     "metres per second"},
    {0xb72f2d55u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the receiver, which then places it from the "
     "received samples @name the new entity's name"},
    {0xb72f2d55u, K::Method, 0x81807ce8u, "Initialize",
     "makes the position and rotation smoothers from the current settings; the receiver smooths only after "
     "this call"},
    {0xb72f2d55u, K::Method, 0x53ddb204u, "ReceivedTransform",
     "the transform last received from the sender @return a new matrix object"},
    {0xb72f2d55u, K::Method, 0xc911a376u, "SmoothingError",
     "how far the shown transform is from the received one @return the distance in metres"},
    {0xb72f2d55u, K::Method, 0xd4ae0e3cu, "TargetAngularVelocity",
     "the spin received from the sender @return a new vector in radians per second"},
    {0xb72f2d55u, K::Method, 0x86be5a74u, "TargetVelocity",
     "the velocity received from the sender @return a new vector in metres per second"},
    {0xb72f2d55u, K::Property, 0x7a132011u, "angularVelocity",
     "a vector object the receiver writes the entity's spin into"},
    {0xb72f2d55u, K::Property, 0xe6a44dc1u, "ApplyPosition",
     "true applies the received position to the entity"},
    {0xb72f2d55u, K::Property, 0x1c30b41bu, "ApplyRotation",
     "true applies the received rotation to the entity"},
    {0xb72f2d55u, K::Property, 0x9a5e2683u, "Entity",
     "the entity the receiver places, an EntityRef"},
    {0xb72f2d55u, K::Property, 0xd8ba3255u, "MinAngle",
     "rotation errors smaller than this angle are ignored (0 at first)"},
    {0xb72f2d55u, K::Property, 0x026166cfu, "MinCorrection",
     "position errors shorter than this are ignored, in metres (0 at first)"},
    {0xb72f2d55u, K::Property, 0x8fd04becu, "positionSettings",
     "the SmoothingCurve of how fast position errors are closed, by their size"},
    {0xb72f2d55u, K::Property, 0x832b7077u, "rotationSettings",
     "the SmoothingCurve of how fast rotation errors are closed, by their size"},
    {0xb72f2d55u, K::Property, 0x0366f56au, "SetEnabled",
     "true while the receiver places its entity; false stops it"},
    {0xb72f2d55u, K::Property, 0xb55a2253u, "Settings",
     "the TransformSettings object that says how the transform is sent and read"},
    {0xb72f2d55u, K::Property, 0x876a2039u, "SnapAngle",
     "rotation errors with an angle beyond this snap at once instead of being smoothed (0 at first)"},
    {0xb72f2d55u, K::Property, 0x305edf4bu, "SnapDistance",
     "position errors longer than this snap at once instead of being smoothed, in metres (0 at first); a snap "
     "calls Teleport"},
    {0xb72f2d55u, K::Property, 0x3b04f7cau, "SnapHorizontalDistance",
     "position errors longer than this in the ground plane (x and z) snap at once, in metres (0 at first)"},
    {0xb72f2d55u, K::Property, 0xf7255143u, "velocity",
     "a vector object the receiver writes the entity's velocity into"},
    {0xb72f2d55u, K::Member, 0xaa7a8c49u, "Teleport",
     "implemented by the script: called with no arguments when the received transform snapped (a teleport) "
     "instead of being smoothed"},
    {0xfbdee776u, K::Class, 0xfbdee776u, "StateNotifier", "the state notifier, as scripts reach it"},
    {0xfbdee776u, K::Property, 0xddbee3deu, "NotifyScript",
     "true makes the replicated value call OnValueChanged when it changes"},
    {0xfbdee776u, K::Member, 0x0513de2cu, "OnValueChanged",
     "implemented by the script: called by the replication and playback code when the replicated value changed"},
    {0x2f1fbf26u, K::Class, 0x2f1fbf26u, "TextBuffer", "the text buffer, as scripts reach it"},
    {0x2f1fbf26u, K::Method, 0x812b4bf3u, "AppendError",
     "adds a text at the end of the buffer's text @text the text to add"},
    {0x2f1fbf26u, K::Method, 0x6c922633u, "GetError",
     "reads the whole text the buffer holds @return a copy of the text, empty when nothing was set"},
    {0x2f1fbf26u, K::Method, 0x96ff62f5u, "IsError",
     "tells whether the buffer holds any text @return true when its text is not empty"},
    {0x2f1fbf26u, K::Method, 0x644631d9u, "SetError",
     "replaces the text the buffer holds with another @text the new text (empty clears it)"},
    {0x8045f2f4u, K::Class, 0x8045f2f4u, "TransformReplicator", "the transform replicator, as scripts reach it"},
    {0x8045f2f4u, K::Method, 0xa880d0d3u, "CreateEntity",
     "makes a new entity with the given name and gives it to the replicator, which then sends its transform @name the "
     "new entity's name"},
    {0x8045f2f4u, K::Method, 0x64dff1a4u, "LogState",
     "writes a trace line of a peer's timeline entry (its older and newer time, fraction and usable time, and where "
     "the entity is); an unknown peer is logged as such @peer the PeerAddress of the peer to trace"},
    {0x8045f2f4u, K::Method, 0x348274b0u, "SetParentTableFrom",
     "sets the table parent objects are looked up in, so the transform is sent relative to its parent by index @table "
     "the SessionMarkerC parent table"},
    {0x8045f2f4u, K::Property, 0x7a132011u, "angularVelocity",
     "a vector object the replicator reads the angular velocity it sends from, and writes a restored one into"},
    {0x8045f2f4u, K::Property, 0xd1ece5a1u, "ChangeDriven",
     "true sends the transform only when it changed (its world matrix, a script velocity beyond the settings' "
     "thresholds, or a forced send); false (the default) sends it every update"},
    {0x8045f2f4u, K::Property, 0x9a5e2683u, "Entity", "the entity whose transform the replicator sends, an EntityRef"},
    {0x8045f2f4u, K::Property, 0xb55a2253u, "Settings",
     "the TransformSettings object that says how the transform is sent and read"},
    {0x8045f2f4u, K::Property, 0xf7255143u, "velocity",
     "a vector object the replicator reads the velocity it sends from, and writes a restored one into"},
    {0xd0d208a4u, K::Class, 0xd0d208a4u, "TransformSettings", "the transform settings, as scripts reach it"},
    {0xd0d208a4u, K::Property, 0xa3362a99u, "AngleDeltaRange",
     "the largest angle change, in degrees, sent as a small delta from the previous message (10 at first); "
     "larger changes are sent whole"},
    {0xd0d208a4u, K::Property, 0xc741e83bu, "AnglePrecision",
     "the smallest angle step the rotation is sent with, in degrees (1 at first); fixed by the first message"},
    {0xd0d208a4u, K::Property, 0xb185953fu, "AngularVelocityDirectionPrecision",
     "the smallest step of the angular velocity's direction, in degrees (1 at first); fixed by the first "
     "message"},
    {0xd0d208a4u, K::Property, 0xeed34004u, "AngularVelocityMagnitudePrecision",
     "the smallest step of the angular velocity's size (0.01 at first); fixed by the first message"},
    {0xd0d208a4u, K::Property, 0xee98ced7u, "BoundedPosition",
     "true limits the sent position to a box of half-size PositionRange around the origin; false uses the "
     "default box of 10000 metres"},
    {0xd0d208a4u, K::Property, 0x5aaed33fu, "MagnitudeDeltaRange",
     "the largest change of a velocity's size sent as a small delta (5 at first)"},
    {0xd0d208a4u, K::Property, 0x9f1da759u, "MaxSpeed",
     "the largest speed the velocity is sent with, in metres per second (1000 at first)"},
    {0xd0d208a4u, K::Property, 0x5ea497bau, "ParentRelative",
     "true sends the transform relative to the entity's parent instead of in world space"},
    {0xd0d208a4u, K::Property, 0x1dc81adfu, "PositionDeltaRange",
     "the largest position change, in metres, sent as a small delta from the previous message (5 at first)"},
    {0xd0d208a4u, K::Property, 0x714aa031u, "PositionPrecision",
     "the smallest position step the position is sent with, in metres (0.01 at first)"},
    {0xd0d208a4u, K::Property, 0x4c9e32dcu, "PositionRange",
     "the half-size of the position box while BoundedPosition is on, in metres (200 at first)"},
    {0xd0d208a4u, K::Property, 0x23551d4eu, "RotationFirstAxisOnly",
     "true sends only the rotation about the first axis (a heading)"},
    {0xd0d208a4u, K::Property, 0x7d655ea4u, "RotationTwoAxes",
     "true sends the rotation about two axes only"},
    {0xd0d208a4u, K::Property, 0x50ecf831u, "SendAngularVelocity",
     "true sends the angular velocity with each transform (false at first)"},
    {0xd0d208a4u, K::Property, 0x7e59ea4cu, "SendPosition",
     "true (the default) sends the position with each transform"},
    {0xd0d208a4u, K::Property, 0xabca6b98u, "SendRotation",
     "true (the default) sends the rotation with each transform"},
    {0xd0d208a4u, K::Property, 0x66f6aa96u, "SendVelocity",
     "true sends the linear velocity with each transform (false at first)"},
    {0xd0d208a4u, K::Property, 0x11fa98e5u, "VelocityDirectionPrecision",
     "the smallest step of the velocity's direction, in degrees (1 at first); fixed by the first message"},
    {0xd0d208a4u, K::Property, 0x2b63d385u, "VelocityMagnitudePrecision",
     "the smallest step of the velocity's size, in metres per second (0.01 at first); fixed by the first "
     "message"},
};

// Its constructor does the work: it hands the table to the script names under the label "net"
// during dynamic initialisation, so the names are not there for code that runs earlier. Nothing
// else here refers to this object, so the names exist only in a program that this source is linked
// into. The table is constexpr and has static lifetime, which means that it is complete before
// this constructor runs and stays valid to the end of the program, even if only a pointer to it is
// kept.
const engine::ScriptNameTableRegistrar kNames("net", kRows);

}  // namespace
