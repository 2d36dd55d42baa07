-- Counts the character's entries into the world's trigger volumes, by
-- volume, as the frames report them.
local entered, order = {}, {}

function OnTriggerEntered(volume)
  if entered[volume] == nil then
    entered[volume] = 0
    order[#order + 1] = volume
  end
  entered[volume] = entered[volume] + 1
end

function OnWorldEnded()
  if #order == 0 then return "the trigger script heard no entry" end
  local parts = {}
  for _, volume in ipairs(order) do
    parts[#parts + 1] = string.format("'%s' %d time%s", volume, entered[volume], entered[volume] == 1 and "" or "s")
  end
  return "the trigger script heard the character enter " .. table.concat(parts, ", ")
end
