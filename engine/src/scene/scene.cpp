#include "scene/scene.h"

#include "scene/mat4.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Orvel3D
{

bool Scene::growMemory(size_t bytes) const
{
    return !memory || bytes == 0 || memory->grow(bytes);
}

bool Scene::resizeText(size_t oldBytes, size_t newBytes) const
{
    if (newBytes > oldBytes)
    {
        return growMemory(newBytes - oldBytes);
    }
    if (memory && newBytes < oldBytes)
    {
        memory->shrink(oldBytes - newBytes);
    }
    return true;
}

void Scene::shrinkMemory(size_t bytes) const
{
    if (memory && bytes > 0)
    {
        memory->shrink(bytes);
    }
}

size_t Scene::SubtreeBytes(const SceneNode& top)
{
    size_t bytes = 0;
    std::vector<const SceneNode*> pending{&top};
    while (!pending.empty())
    {
        const SceneNode* node = pending.back();
        pending.pop_back();
        bytes += sizeof(SceneNode) + EntryOverheadBytes + node->name.size() + node->nodeId.size() +
                 node->blendPath.size() + node->prefix.size();
        for (const std::string& action : node->actionNames)
        {
            bytes += sizeof(std::string) + action.size();
        }
        for (const std::unique_ptr<SceneNode>& child : node->children)
        {
            pending.push_back(child.get());
        }
    }
    return bytes;
}

void Scene::ensureRoot()
{
    if (root)
    {
        return;
    }
    root = std::make_unique<SceneNode>();
    root->id = nextNodeId++;
    root->scene = this;
}

SceneNode* Scene::addNode(const std::string& name)
{
    ensureRoot();
    auto node = std::make_unique<SceneNode>();
    node->id = nextNodeId++;
    node->name = name;
    return root->addChild(std::move(node));
}

std::unique_ptr<SceneNode> Scene::detachNode(SceneNode* node)
{
    if (!node || node->scene != this)
    {
        return nullptr;
    }
    if (node->parent)
    {
        return node->parent->removeChild(node);
    }
    if (node == root.get())
    {
        std::unique_ptr<SceneNode> taken = std::move(root);
        taken->setSceneRecursive(nullptr);
        return taken;
    }
    return nullptr;
}

SceneNode* Scene::attachNode(std::unique_ptr<SceneNode>&& node)
{
    // The root cannot hang under itself; refusing keeps the tree free of ownership cycles.
    if (!node || node.get() == root.get())
    {
        return nullptr;
    }
    ensureRoot();
    return root->addChild(std::move(node));
}

Camera* Scene::addCamera(std::unique_ptr<Camera> camera)
{
    if (!camera)
    {
        return nullptr;
    }
    cameras.push_back(std::move(camera));
    return cameras.back().get();
}

Light* Scene::addLight(std::unique_ptr<Light> light)
{
    if (!light)
    {
        return nullptr;
    }
    lights.push_back(std::move(light));
    return lights.back().get();
}

Camera* Scene::findCameraByTag(const std::string& tag) const
{
    for (const std::unique_ptr<Camera>& camera : cameras)
    {
        if (camera->tag == tag)
        {
            return camera.get();
        }
    }
    return nullptr;
}

Light* Scene::findLightByTag(const std::string& tag) const
{
    for (const std::unique_ptr<Light>& light : lights)
    {
        if (light->tag == tag)
        {
            return light.get();
        }
    }
    return nullptr;
}

void Scene::forEachNode(const std::function<void(SceneNode&)>& visit) const
{
    if (!root)
    {
        return;
    }
    // Children are pushed last to first so that they leave the stack in order.
    std::vector<SceneNode*> pending{root.get()};
    while (!pending.empty())
    {
        SceneNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        for (size_t i = node->children.size(); i-- > 0;)
        {
            pending.push_back(node->children[i].get());
        }
    }
}

void Scene::forEachNodeWithWorldMatrix(const std::function<void(SceneNode&, const float world[16])>& visit) const
{
    if (!root)
    {
        return;
    }
    struct Pending
    {
        SceneNode* node;
        float parentWorld[16];
    };
    std::vector<Pending> pending(1);
    pending[0].node = root.get();
    mat4Identity(pending[0].parentWorld);
    while (!pending.empty())
    {
        const Pending top = pending.back();
        pending.pop_back();
        // parentWorld · local, the same product getWorldMatrix forms for this node.
        float world[16];
        top.node->getLocalMatrix(world);
        if (top.node->parent)
        {
            mat4Multiply(top.parentWorld, world, world);
        }
        visit(*top.node, world);
        for (size_t i = top.node->children.size(); i-- > 0;)
        {
            Pending next;
            next.node = top.node->children[i].get();
            std::memcpy(next.parentWorld, world, sizeof(world));
            pending.push_back(next);
        }
    }
}

} // namespace Orvel3D
