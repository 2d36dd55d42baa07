-- Plays a sound on the world scripts' Walker: an emitter object makes a
-- sound instance, which takes an event of the audio system by name,
-- follows the walker and plays; the frames tell when the instance became
-- valid.
local EventName = "world/footsteps"
local _ = _G[0xfacc0b70]           -- the sound-instance class: built before the emitter makes one
local Emitter = _G[0x7c63b964]     -- the sound emitter, registered by hash alone
local CreateSound, EventNameOf, Play, Stop, IsValid = 0xfe196dcc, 0xc3634219, 0x6ce62dec, 0xee01a807, 0xe83bb6e7
local Follow = 0xa89e716e          -- the object the sound follows
local walker = Walker

local emitter = Emitter.new()
local sound = emitter[CreateSound](emitter)
local validIn = nil
if sound ~= nil then
  sound[EventNameOf] = EventName
  if walker ~= nil then sound[Follow] = walker end
  sound[Play](sound)
end

function OnWorldFrame(frame)
  if validIn == nil and sound ~= nil and sound[IsValid](sound) then validIn = frame end
end

-- The sound stops and is let go with the world, while the audio system
-- still runs.
function OnWorldEnded()
  if sound == nil then return "the sound script's emitter made no sound" end
  local on = walker ~= nil and sound[Follow] == walker and " on the walker" or ""
  sound[Stop](sound, true)
  sound, emitter = nil, nil
  if validIn == nil then return string.format("a script's sound of '%s' never played", EventName) end
  return string.format("a script's sound of '%s' played%s from frame %d", EventName, on, validIn)
end
