-- Table with string keys: build keys, insert, look up, remove.
local map = {}
local keys = {}
local n = 200000
for i = 1, n do keys[i] = "key " .. i end
for i = 1, n do map[keys[i]] = i - 1 end
local sum = 0
for round = 1, 10 do
  for _, key in ipairs(keys) do sum = sum + map[key] end
end
for _, key in ipairs(keys) do map[key] = nil end
local count = 0
for _ in pairs(map) do count = count + 1 end
print(sum)
print(count)
