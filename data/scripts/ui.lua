-- Puts a line of text on a UI label as the world loads and says what the
-- label shows; from the first frame the label shows it in the UI's view.
local Attach = 0x69cb5973  -- an element's display object made from a movie symbol
local Place = 0x9e512e01   -- an element's position (x, y, depth) in the movie's pixels
local label = UiLabel.new()
label.text = "Welcome to the start world"

function OnWorldLoaded()
  return string.format('a UI label shows "%s"', label.text)
end

-- The UI's view is up once the frames run: the label takes its place in it.
local shown = false
function OnWorldFrame()
  if not shown then
    shown = true
    UiElement[Attach](label, "Welcome")
    UiElement[Place](label, 40, 40, 0)
  end
end
