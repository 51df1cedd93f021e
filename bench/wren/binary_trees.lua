-- Allocates and walks many short-lived binary trees (the classic GC benchmark).
local function newTree(item, depth)
  if depth > 0 then
    local item2 = item + item
    depth = depth - 1
    return { item, newTree(item2 - 1, depth), newTree(item2, depth) }
  end
  return { item }
end

local function check(tree)
  if tree[2] == nil then return tree[1] end
  return tree[1] + check(tree[2]) - check(tree[3])
end

local minDepth = 4
local maxDepth = 14
local stretchDepth = maxDepth + 1

print(string.format("stretch tree of depth %d check: %d", stretchDepth, check(newTree(0, stretchDepth))))
local longLivedTree = newTree(0, maxDepth)

local iterations = 1
for d = 1, maxDepth do iterations = iterations * 2 end

local depth = minDepth
while depth < stretchDepth do
  local c = 0
  for i = 1, iterations do
    c = c + check(newTree(i, depth)) + check(newTree(-i, depth))
  end
  print(string.format("%d trees of depth %d check: %d", iterations * 2, depth, c))
  iterations = iterations // 4
  depth = depth + 2
end
print(string.format("long lived tree of depth %d check: %d", maxDepth, check(longLivedTree)))
