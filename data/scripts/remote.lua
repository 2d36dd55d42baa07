-- Makes a remote call across the world's loopback session: the client's
-- connection to the host (the world scripts' `Connection`) takes a call
-- reference of the network class Greeting's remote method Greet with its
-- argument, and on the host Greet, which this script implements, runs
-- with it.
local connection = Connection
local argument = 7
local frameNow, sentIn, ranIn, ranWith = 0, nil, nil, nil

if connection ~= nil then
  function Greeting:Greet(n)
    if ranIn == nil then ranIn, ranWith = frameNow, n end
  end
end

function OnWorldFrame(frame)
  frameNow = frame
  if sentIn ~= nil or connection == nil then return end
  connection:Send(ref(Greeting.new(), "Greet", argument))
  sentIn = frame
end

function OnWorldEnded()
  if connection == nil then return "the remote-call script found no connection" end
  if sentIn == nil then return "the remote-call script sent nothing" end
  if ranIn == nil then
    return string.format("a script's remote call Greet(%d), sent in frame %d, never arrived", argument, sentIn)
  end
  -- The value is the one the host received.
  return string.format("a script's remote call Greet(%d) over the loopback session arrived on the host in frame %d "
                       .. "(sent in frame %d)", ranWith, ranIn, sentIn)
end
