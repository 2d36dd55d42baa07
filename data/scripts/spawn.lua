-- Spawns an object of one of the world's types from a script: the spawn
-- takes a name, a template document (one made by the script holds no
-- table, so the object's type is the world's type of its name), a module
-- text and four vectors (position, up, forward, scale). The object it hands
-- back tells its name and its type's name.
local Document = DocumentTable
local TypeName = "Crate"

local spawned = nil
if Document ~= nil then
  spawned = SpawnObjectFromScript(TypeName, Document.new(), "", {x = 3, y = 1, z = 4}, {x = 0, y = 1, z = 0},
                      {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
end

function OnWorldLoaded(objects)
  if spawned == nil then return string.format("no %s spawned", TypeName) end
  return string.format("a script spawned '%s', an object of the world's type %s",
                       spawned:Name(), spawned:GameObjectTypeName())
end
