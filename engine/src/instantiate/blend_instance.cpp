/*
 * Instantiates one class of a stored blend into a scene. It finds the first node whose className
 * matches and walks that node's subtree once, breadth first. It registers the animation actions
 * those nodes use, trimmed to their slots, and asks the scene to grow by the estimated memory. It
 * then builds one SceneNode per id, with its mesh, material, camera or light, hangs the nodes
 * under their parents, and attaches the root to the scene. Meshes are owned by the caller's
 * BlendMeshList, and nodes point into it. The result is empty when the blend is not stored, has no
 * nodes, lacks the class, or the scene refuses the memory.
 */
#include "instantiate/blend_instance.h"

#include "log/logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

namespace Orvel3D
{

namespace
{

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The nodes of one instance: the class node's index first, then every node below it breadth first, each id once.
// Parent links are read from the record that wins for each id (the last one with that id), so every id has one
// parent and the walk meets every node of the instance exactly once, whatever cycles the file holds.
struct InstanceWalk
{
    // Maps each id to the index of its winning record: a later record with the same id overwrites
    // the earlier one at the assignment below.
    std::map<uint32_t, size_t> indexById;
    std::vector<uint32_t> order; // breadth first from the class node
};

InstanceWalk walkInstance(const LoadBlendResult& blend, size_t classIndex)
{
    InstanceWalk walk;
    for (size_t i = 0; i < blend.nodes.size(); ++i)
    {
        walk.indexById[blend.nodes[i].id] = i;
    }
    std::unordered_map<uint32_t, std::vector<uint32_t>> childrenOf;
    // Children in node order, as the records list them.
    for (size_t i = 0; i < blend.nodes.size(); ++i)
    {
        const BlendNodeData& node = blend.nodes[i];
        // Only the winning record adds a child link, so each id is listed under one parent.
        // Example: records [id 5 parent 1, id 5 parent 2] list 5 only under 2. The link comes from
        // parentId whatever hasRealParent says.
        if (walk.indexById[node.id] == i)
        {
            childrenOf[node.parentId].push_back(node.id);
        }
    }
    // Guards against cycles. An id already in the order, such as the class node listed under one
    // of its own descendants, is not pushed again, so the loop ends after each reachable id once.
    std::unordered_set<uint32_t> visited;
    const uint32_t classId = blend.nodes[classIndex].id;
    walk.order.push_back(classId);
    visited.insert(classId);
    // The loop indexes rather than iterates because push_back grows `order` during the walk and
    // may reallocate it.
    for (size_t at = 0; at < walk.order.size(); ++at)
    {
        const auto children = childrenOf.find(walk.order[at]);
        if (children == childrenOf.end())
        {
            continue;
        }
        for (uint32_t child : children->second)
        {
            if (visited.insert(child).second)
            {
                walk.order.push_back(child);
            }
        }
    }
    return walk;
}

std::unique_ptr<Mesh> buildMesh(const BlendMeshData& record, const BlendNodeData& node)
{
    auto mesh = std::make_unique<Mesh>();
    mesh->vertices.reserve(record.vertices.size());
    for (const BlendVertex& v : record.vertices)
    {
        // Copies position, RGBA color and uv into the engine's vertex layout.
        mesh->vertices.push_back(VertexPC{v.position[0], v.position[1], v.position[2], v.color[0], v.color[1],
                                          v.color[2], v.color[3], v.uv[0], v.uv[1]});
    }
    ++mesh->version;
    // A record without indices sets no vertex map.
    if (!record.indices.empty())
    {
        // The indices are copied because the record is const and setVertexMap takes its vector by
        // move.
        std::vector<uint32_t> indices = record.indices;
        mesh->setVertexMap(std::move(indices));
    }
    // The mesh's own shader name wins over the node's. When both are empty, ResolveMeshShader
    // gives NoShader, so the draw uses the active shader.
    mesh->shaderName = !record.shaderName.empty() ? record.shaderName : node.shaderName;
    return mesh;
}

uint32_t handleAt(const std::vector<uint32_t>& handles, int32_t index)
{
    // A negative or out-of-range texture index gives handle 0, InvalidTextureHandle. Example:
    // index 2 with two handles gives 0.
    return index >= 0 && static_cast<size_t>(index) < handles.size() ? handles[static_cast<size_t>(index)] : 0;
}

void applyMaterial(const StoredBlend& stored, const BlendMaterialData& material, SceneNode& node)
{
    PBRMaterial& target = node.material;
    std::copy(material.baseColor, material.baseColor + 4, target.baseColor);
    target.metallic = material.metallic;
    target.roughness = material.roughness;
    target.specular = material.specular;
    target.alpha = material.alpha;
    const std::vector<uint32_t>& handles = stored.textureHandles;
    target.baseColorTexture = handleAt(handles, material.baseColorTexture);
    target.metallicTexture = handleAt(handles, material.metallicTexture);
    target.roughnessTexture = handleAt(handles, material.roughnessTexture);
    target.normalTexture = handleAt(handles, material.normalTexture);
    node.hasMaterial = true;
    // Logs only a base color index that maps to a stored handle.
    if (material.baseColorTexture >= 0 && static_cast<size_t>(material.baseColorTexture) < handles.size())
    {
        ORVEL_INFO("  Material '{}' baseColorTexture -> handle={}", material.name, target.baseColorTexture);
    }
}

void addCamera(const BlendNodeData& record, SceneNode& node, Scene& scene)
{
    auto camera = std::make_unique<Camera>();
    // The scene's counter is post-incremented, so each camera gets its own id.
    camera->id = scene.nextCameraId++;
    camera->tag = !record.nodeId.empty() ? record.nodeId : record.name;
    // The log multiplies fovY by 180/3.14159 to print degrees.
    camera->fovY = static_cast<float>(ComputeCameraVerticalFov(record.camera));
    camera->nearZ = record.camera.clipStart;
    camera->farZ = record.camera.clipEnd;
    // A non-owning link: the node itself ends up owned by the scene tree.
    camera->node = &node;
    ORVEL_INFO("Auto-created Camera from blend: tag='{}' fov={:.2f}deg near={} far={} pos=({:.2f},{:.2f},{:.2f}) "
               "rot=({:.2f},{:.2f},{:.2f})",
               camera->tag, camera->fovY * 180.0 / 3.14159, camera->nearZ, camera->farZ, record.position[0],
               record.position[1], record.position[2], record.rotation[0], record.rotation[1], record.rotation[2]);
    scene.addCamera(std::move(camera));
}

void addLight(const BlendNodeData& record, SceneNode& node, Scene& scene)
{
    auto light = std::make_unique<Light>();
    light->id = scene.nextLightId++;
    light->tag = !record.nodeId.empty() ? record.nodeId : record.name;
    const BlendLightData& data = record.light;
    light->type = data.type;
    std::copy(data.color, data.color + 3, light->color);
    light->energy = data.energy;
    light->radius = data.radius;
    // The record's spotSize becomes the light's spotAngle.
    light->spotAngle = data.spotSize;
    light->spotBlend = data.spotBlend;
    light->areaWidth = data.areaSize;
    light->areaHeight = data.areaSizeY;
    light->node = &node;
    ORVEL_INFO("Auto-created Light from blend: tag='{}' type={} color=({:.2f},{:.2f},{:.2f}) energy={}", light->tag,
               light->type, light->color[0], light->color[1], light->color[2], light->energy);
    scene.addLight(std::move(light));
}

std::unique_ptr<SceneNode> buildNode(const StoredBlend& stored, const BlendNodeData& record,
                                     const std::string& blendPath, const std::string& prefix, BlendMeshList& meshes)
{
    const LoadBlendResult& blend = stored.data;
    auto node = std::make_unique<SceneNode>();
    std::copy(record.position, record.position + 3, node->position);
    std::copy(record.rotation, record.rotation + 3, node->rotation);
    std::copy(record.scale, record.scale + 3, node->scale);
    node->id = record.id;
    node->name = record.name;
    node->nodeId = record.nodeId;
    node->tags = record.tags;
    node->collisionLayers = record.collisionLayers;
    node->blendPath = blendPath;
    node->prefix = prefix;
    node->actionNames = record.actionNames;
    ORVEL_INFO("Instantiate node '{}' (id={} parentId={} hasRealParent={}): pos=({:.3f},{:.3f},{:.3f}) "
               "rot=({:.3f},{:.3f},{:.3f}) scale=({:.3f},{:.3f},{:.3f})",
               record.name, record.id, record.parentId, boolText(record.hasRealParent), record.position[0],
               record.position[1], record.position[2], record.rotation[0], record.rotation[1], record.rotation[2],
               record.scale[0], record.scale[1], record.scale[2]);
    // A node whose meshIndex is out of range has no mesh, and then no material is applied.
    if (record.meshIndex >= 0 && static_cast<size_t>(record.meshIndex) < blend.meshes.size())
    {
        const BlendMeshData& meshRecord = blend.meshes[static_cast<size_t>(record.meshIndex)];
        meshes.push_back(buildMesh(meshRecord, record));
        // The node points at the mesh the list owns; the unique_ptr keeps that address fixed as
        // the list grows.
        node->mesh = meshes.back().get();
        if (meshRecord.materialIndex >= 0 && static_cast<size_t>(meshRecord.materialIndex) < blend.materials.size())
        {
            applyMaterial(stored, blend.materials[static_cast<size_t>(meshRecord.materialIndex)], *node);
        }
    }
    return node;
}

// Hangs every built node but the root under its real parent, or under the instance root when it has none, its
// parent was not built, or the link would not make a tree. Breadth-first order places each parent first.
void placeNodes(const LoadBlendResult& blend, const InstanceWalk& walk,
                std::map<uint32_t, std::unique_ptr<SceneNode>>& built, SceneNode& root)
{
    // Maps each id to the node that now stands for it in the tree; the class node maps to the
    // instance root.
    std::map<uint32_t, SceneNode*> placed{{walk.order.front(), &root}};
    for (size_t at = 1; at < walk.order.size(); ++at)
    {
        const uint32_t id = walk.order[at];
        const BlendNodeData& record = blend.nodes[walk.indexById.at(id)];
        // Always present, since `built` was filled from the same order.
        std::unique_ptr<SceneNode>& node = built[id];
        SceneNode* parent = &root;
        // A node without a real parent goes under the root even when its parentId names a built
        // node.
        if (!record.hasRealParent)
        {
            ORVEL_INFO("Adding '{}' (no real parent) to instance root with world pos=({:.3f},{:.3f},{:.3f})",
                       record.name, record.position[0], record.position[1], record.position[2]);
        }
        else if (const auto found = placed.find(record.parentId); found != placed.end() && record.parentId != id)
        {
            parent = found->second;
            ORVEL_INFO("Adding '{}' as child of '{}' with local pos=({:.3f},{:.3f},{:.3f})", record.name, parent->name,
                       record.position[0], record.position[1], record.position[2]);
        }
        else
        {
            ORVEL_WARN("Parent {} not found for '{}', adding to instance root", record.parentId, record.name);
        }
        // The raw pointer is taken before the move so the node can still be recorded as placed.
        SceneNode* raw = node.get();
        // A null result means the parent did not take the child; the node is then hung under the
        // root.
        if (parent->addChild(std::move(node)) == nullptr)
        {
            root.addChild(std::move(node));
        }
        placed[id] = raw;
    }
}

// What the nodes of one instance hold in the scene (see buildNode, addCamera and addLight): each node, its texts
// and list of action names, and the camera or light it carries with its tag. The meshes are counted by their
// owner.
size_t instanceBytes(const LoadBlendResult& blend, const InstanceWalk& walk, const std::string& blendPath,
                     const std::string& prefix)
{
    size_t bytes = 0;
    for (uint32_t id : walk.order)
    {
        const BlendNodeData& record = blend.nodes[walk.indexById.at(id)];
        // Each node costs its struct, the scene's per-entry overhead and the texts buildNode
        // copies. Example: name "Cam", empty nodeId, an 8-byte path and a 2-byte prefix add 13
        // bytes to sizeof(SceneNode) + overhead.
        bytes += sizeof(SceneNode) + Scene::EntryOverheadBytes + record.name.size() + record.nodeId.size() +
                 blendPath.size() + prefix.size();
        for (const std::string& action : record.actionNames)
        {
            bytes += sizeof(std::string) + action.size();
        }
        // The same tag choice as addCamera and addLight: nodeId when set, else the name.
        const size_t tagBytes = !record.nodeId.empty() ? record.nodeId.size() : record.name.size();
        if (record.isCamera)
        {
            bytes += sizeof(Camera) + Scene::EntryOverheadBytes + tagBytes;
        }
        if (record.isLight)
        {
            bytes += sizeof(Light) + Scene::EntryOverheadBytes + tagBytes;
        }
    }
    return bytes;
}

std::string joinNodeIds(const std::vector<std::pair<std::string, SceneNode*>>& named)
{
    std::string text;
    for (const auto& [nodeId, node] : named)
    {
        (void)node;
        // A separator goes before every id but the first, giving "a, b, c".
        text.append(text.empty() ? "" : ", ").append(nodeId);
    }
    return text;
}

} // namespace

std::unordered_map<std::string, BlendActionData> ActionsForNodes(const LoadBlendResult& blend,
                                                                 const std::vector<size_t>& nodeIndices)
{
    // Per action name: the slots the nodes name; an empty optional (every curve) once one names no slot.
    std::unordered_map<std::string, std::optional<std::set<int32_t>>> slotsByAction;
    for (size_t index : nodeIndices)
    {
        const BlendNodeData& node = blend.nodes[index];
        for (size_t i = 0; i < node.actionNames.size(); ++i)
        {
            // An action with no slot listed counts as slot 0, which means every curve.
            const int32_t slot = i < node.actionSlots.size() ? node.actionSlots[i] : 0;
            // try_emplace keeps an entry that already exists; a new one starts as an empty set.
            auto [entry, isNew] = slotsByAction.try_emplace(node.actionNames[i], std::set<int32_t>{});
            if (slot == 0)
            {
                // Once any node uses every curve, the entry stays empty: later slots are ignored
                // because the optional is no longer engaged. Example: Walk with slot 3 on one node
                // and slot 0 on another keeps every curve of Walk.
                entry->second.reset();
            }
            else if (entry->second)
            {
                entry->second->insert(slot);
            }
            (void)isNew;
        }
    }
    // Every action of the blend is copied. Actions no node names, and those reset to every curve,
    // are passed on whole.
    std::unordered_map<std::string, BlendActionData> actions = blend.actions;
    for (auto& [name, action] : actions)
    {
        const auto used = slotsByAction.find(name);
        if (used == slotsByAction.end() || !used->second)
        {
            continue;
        }
        // Keeps only the curves whose slotHandle some node named. Example: Run with slots {2, 5}
        // keeps the curves of handles 2 and 5.
        std::erase_if(action.fcurves,
                      [&](const BlendFCurveData& curve) { return used->second->count(curve.slotHandle) == 0; });
    }
    return actions;
}

// The steps of an instantiation in their fixed order (find the class, walk its nodes once, build them, register
// the actions of the slots they use), kept in one place so the order reads top to bottom.
BlendInstance InstantiateBlendClass(const BlendInstantiationServices& services, const std::string& blendPath,
                                    const std::string& className, const std::string& prefix, Scene& scene,
                                    BlendMeshList& meshes)
{
    BlendInstance instance;
    if (services.blends.find(blendPath) == nullptr)
    {
        return instance;
    }
    services.blends.ensureTextures(blendPath, services.textureFromFile, services.textureFromMemory);
    // The reference is taken after ensureTextures, and applyMaterial later reads
    // stored.textureHandles through it.
    const StoredBlend& stored = *services.blends.find(blendPath);
    const LoadBlendResult& blend = stored.data;

    // nodes.size() marks "not found"; the first matching node wins.
    size_t classIndex = blend.nodes.size();
    for (size_t i = 0; i < blend.nodes.size(); ++i)
    {
        if (blend.nodes[i].className == className)
        {
            classIndex = i;
            break;
        }
    }
    InstanceWalk walk;
    std::vector<size_t> instanceIndices;
    if (classIndex < blend.nodes.size())
    {
        walk = walkInstance(blend, classIndex);
        for (uint32_t id : walk.order)
        {
            instanceIndices.push_back(walk.indexById.at(id));
        }
    }
    // Runs before the empty and not-found checks. With no class, the empty index list registers
    // every action of the blend unfiltered.
    services.animation.registerActions(blendPath, prefix, ActionsForNodes(blend, instanceIndices));
    if (blend.nodes.empty())
    {
        return instance;
    }
    if (classIndex == blend.nodes.size())
    {
        ORVEL_WARN("Blend instantiate: class '{}' not found in path '{}'", className, blendPath);
        return instance;
    }

    // The scene's owner may refuse what the instance would hold; then nothing is built.
    if (!scene.growMemory(instanceBytes(blend, walk, blendPath, prefix)))
    {
        return instance;
    }

    // Built in ascending id order, as the ids of the instance are listed; placed afterwards breadth first.
    std::map<uint32_t, std::unique_ptr<SceneNode>> built;
    for (uint32_t id : walk.order)
    {
        built[id] = nullptr;
    }
    // std::map iterates ids in ascending order, so namedNodes, cameras and lights follow that
    // order.
    for (auto& [id, node] : built)
    {
        const BlendNodeData& record = blend.nodes[walk.indexById.at(id)];
        // The camera and light point at this node, whose address stays fixed once it is moved into
        // the tree.
        node = buildNode(stored, record, blendPath, prefix, meshes);
        if (record.isCamera)
        {
            addCamera(record, *node, scene);
        }
        if (record.isLight)
        {
            addLight(record, *node, scene);
        }
        if (!node->nodeId.empty())
        {
            instance.namedNodes.emplace_back(node->nodeId, node.get());
        }
    }
    ORVEL_INFO("Blend instantiate: path='{}' className='{}' instanceNodes={} nodeIds=[{}]", blendPath, className,
               built.size(), joinNodeIds(instance.namedNodes));

    // placeNodes starts from the second id in the order, so this emptied entry is never touched.
    std::unique_ptr<SceneNode> root = std::move(built[walk.order.front()]);
    placeNodes(blend, walk, built, *root);
    instance.root = scene.attachNode(std::move(root));
    return instance;
}

} // namespace Orvel3D
