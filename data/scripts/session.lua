-- Hosts or joins the world's session with other processes, as the settings
-- say (session.mode, session.address): native code hands this script the
-- mode and the endpoints as globals; playing locally it gets none and does
-- nothing. A host listens on its address; a joining process binds its own
-- and connects to the host. The characters travel once connected.
local HostClass = Server          -- the session's host replica
local ConnectorClass = Client     -- the session's client replica (the connector)
local mode, address, localAddress = SessionMode, SessionAddress, SessionLocalAddress
local replica, bound, joinedIn = nil, nil, nil

-- The session's events, as the replica classes raise them: the host hears
-- that it listens, each connection that attaches (with its peer address)
-- and each player that joins (with the view of that player's connection), a client that its connection is up (with the
-- object of its connection to the host) or that it failed (with why).
if HostClass ~= nil then
  function HostClass:OnListen() print("session: the host's script heard that it listens") end
  function HostClass:OnPeerAttached(peer) print("session: the host's script heard a connection attach as " .. peer:ToString()) end
  function HostClass:OnJoined(view) print("session: the host's script heard a player join from " .. view:Describe()) end
end
if ConnectorClass ~= nil then
  function ConnectorClass:OnConnected(host)
    print("session: the client's script heard its connection to " .. tostring(address) .. " come up" ..
          (host ~= nil and "" or " without a connection object"))
  end
  function ConnectorClass:OnError(reason) print("session: the client's script heard the join fail: " .. reason) end
end

if mode == "host" and HostClass ~= nil then
  replica = HostClass.new()
  bound = replica:StartHosting(address)
elseif mode == "join" and ConnectorClass ~= nil then
  replica = ConnectorClass.new()
  bound = replica:Connect(localAddress, address)
end
-- Kept for the whole world: the replica's socket goes with it.
SessionReplica = replica

function OnWorldFrame(frame)
  if joinedIn == nil and mode == "join" and replica ~= nil and replica:IsConnected() then joinedIn = frame end
end

function OnWorldEnded()
  if mode == nil then return nil end
  if bound == nil or bound == "" then return string.format("the session could not %s %s", mode, tostring(address)) end
  if mode == "host" then return "hosted the session on " .. bound end
  if joinedIn == nil then return "joined no session at " .. address end
  if not replica:IsConnected() then
    return string.format("joined the session at %s in frame %d and lost it", address, joinedIn)
  end
  return string.format("joined the session at %s from %s in frame %d", address, bound, joinedIn)
end
