#include "scene/scene_node.h"

#include "scene/mat4.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Orvel3D
{

SceneNode::~SceneNode()
{
    // Free the subtree with an explicit stack: a node leaves the stack only once its children have been taken
    // out, so every node is destroyed childless and no destructor recurses, whatever the depth.
    std::vector<std::unique_ptr<SceneNode>> pending = std::move(children);
    children.clear();
    while (!pending.empty())
    {
        SceneNode* last = pending.back().get();
        if (!last || last->children.empty())
        {
            pending.pop_back();
            continue;
        }
        for (std::unique_ptr<SceneNode>& child : last->children)
        {
            pending.push_back(std::move(child));
        }
        last->children.clear();
    }
}

void SceneNode::setSceneRecursive(Scene* newScene)
{
    // Every node of a subtree has its root's scene, so a subtree that already has `newScene` needs no walk: moving
    // trees around outside any scene (as loaders build them, bottom-up or top-down) stays linear.
    if (scene == newScene)
    {
        return;
    }
    std::vector<SceneNode*> pending{this};
    while (!pending.empty())
    {
        SceneNode* node = pending.back();
        pending.pop_back();
        node->scene = newScene;
        for (const std::unique_ptr<SceneNode>& child : node->children)
        {
            pending.push_back(child.get());
        }
    }
}

bool SceneNode::isSelfOrAncestor(const SceneNode* node) const
{
    for (const SceneNode* walk = this; walk; walk = walk->parent)
    {
        if (walk == node)
        {
            return true;
        }
    }
    return false;
}

bool SceneNode::wouldMakeCycle(const SceneNode* child) const
{
    // A node inside a scene's tree has the scene's root at the top of its chain, and the scene owns that root, so
    // a node the caller owns can only be an ancestor of it by being that root. Only a node outside every tree
    // needs the walk up its chain; this keeps building a long chain inside a scene linear.
    if (scene && scene->root.get() != child)
    {
        return false;
    }
    // A childless node is nobody's ancestor: it can only close a cycle by being this node. This keeps building a
    // chain outside any scene (as loaders do, one new leaf at a time) linear too.
    if (child->children.empty())
    {
        return child == this;
    }
    return isSelfOrAncestor(child);
}

SceneNode* SceneNode::addChild(std::unique_ptr<SceneNode>&& child)
{
    if (!child || wouldMakeCycle(child.get()))
    {
        return nullptr;
    }
    SceneNode* added = child.get();
    added->parent = this;
    added->setSceneRecursive(scene);
    children.push_back(std::move(child));
    return added;
}

std::unique_ptr<SceneNode> SceneNode::removeChild(SceneNode* child)
{
    auto found = std::find_if(children.begin(), children.end(),
                              [child](const std::unique_ptr<SceneNode>& entry) { return entry.get() == child; });
    if (!child || found == children.end())
    {
        return nullptr;
    }
    std::unique_ptr<SceneNode> removed = std::move(*found);
    children.erase(found);
    removed->parent = nullptr;
    removed->setSceneRecursive(nullptr);
    return removed;
}

void SceneNode::getLocalMatrix(float out[16]) const
{
    mat4FromPositionRotationScale(position, rotation, scale, out);
}

void SceneNode::getWorldMatrix(float out[16]) const
{
    // Gather the chain and multiply from the root down: the same products, in the same order, as the recursive
    // definition parentWorld · local, without recursion.
    std::vector<const SceneNode*> chain;
    for (const SceneNode* walk = this; walk; walk = walk->parent)
    {
        chain.push_back(walk);
    }
    chain.back()->getLocalMatrix(out);
    for (size_t i = chain.size() - 1; i-- > 0;)
    {
        float local[16];
        chain[i]->getLocalMatrix(local);
        mat4Multiply(out, local, out);
    }
}

void SceneNode::getWorldPosition(float out[3]) const
{
    float world[16];
    getWorldMatrix(world);
    out[0] = world[12];
    out[1] = world[13];
    out[2] = world[14];
}

void SceneNode::lookAt(float x, float y, float z)
{
    float from[3];
    getWorldPosition(from);
    const float dx = x - from[0];
    const float dy = y - from[1];
    const float dz = z - from[2];
    rotation[0] = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    rotation[1] = std::atan2(-dx, -dz);
    rotation[2] = 0.0f;
}

} // namespace Orvel3D
