-- Puts a line of text on a UI label as the world loads and says what the
-- label shows; from the first frame the label shows it in the UI's view,
-- and after a few seconds of the wall clock it goes, leaving the picture to
-- the world.
local label = UiLabel.new()
label.text = "Welcome to the start world"
-- Three seconds: long enough to read, gone before the first frames a
-- headless run writes after its start (its frames run faster than play).
local ShownSeconds = 3
local watch = HighResolutionTimer.new()

function OnWorldLoaded()
  return string.format('a UI label shows "%s"', label.text)
end

-- The UI's view is up once the frames run: the label takes its place in it.
local shown = false
function OnWorldFrame()
  if not shown then
    shown = true
    UiElement.Attach(label, "Welcome")         -- its display object, made from the movie symbol
    UiElement.SetPosition(label, 40, 40, 0)    -- x, y and depth in the movie's pixels
    watch:Start()
  elseif label.text ~= "" and watch:GetElapsedTime() >= ShownSeconds then
    label.text = ""
  end
end
