-- Puts a line of text on a UI label as the world loads and says what the
-- label shows.
local label = UiLabel.new()
label.text = "Welcome to the start world"

function OnWorldLoaded()
  return string.format('a UI label shows "%s"', label.text)
end
