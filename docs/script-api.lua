---@meta
-- The script API for the Lua language server, written by `script_api` from what the modules register; do not edit it by hand.

---@class vector
---@field x number
---@field y number
---@field z number

