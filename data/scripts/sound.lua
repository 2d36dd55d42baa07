-- Plays a sound on the world scripts' Walker: an emitter object makes a
-- sound instance, which takes an event of the audio system by name,
-- follows the walker and plays; the frames tell when the instance became
-- valid.
local EventName = "world/footsteps"
local _ = SoundInstance   -- built before the emitter makes one
local Emitter = SoundEmitterObject
local walker = Walker

local emitter = Emitter.new()
local sound = emitter:Make()
local validIn = nil
if sound ~= nil then
  sound.name = EventName
  if walker ~= nil then sound.tracker = walker end
  sound:Play()
end

function OnWorldFrame(frame)
  if validIn == nil and sound ~= nil and sound:IsPlaying() then validIn = frame end
end

-- The sound stops and is let go with the world, while the audio system
-- still runs.
function OnWorldEnded()
  if sound == nil then return "the sound script's emitter made no sound" end
  local on = walker ~= nil and sound.tracker == walker and " on the walker" or ""
  sound:Stop(true)
  sound, emitter = nil, nil
  if validIn == nil then return string.format("a script's sound of '%s' never played", EventName) end
  return string.format("a script's sound of '%s' played%s from frame %d", EventName, on, validIn)
end
