// Turns the node tree of a stored .blend below the first node of a script class into live scene content: scene
// nodes with their transforms, new meshes with materials and the blend's textures, cameras and lights, all inside
// one Scene, and registers the blend's actions with the animation state. Plain C++ over the scene graph: the
// script binding (BlendResult.instantiate) only reads its arguments and wraps the result in Node objects.
// Whatever the parent links of a file say, each node is built and placed once and the result is a tree.
// Sees the scene graph and the blend records only: no script VM, no renderer (textures come through loaders).
#pragma once

#include "instantiate/blend_library.h"
#include "scene/animation_state.h"
#include "scene/mesh.h"
#include "scene/scene.h"

#include <memory>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace Orvel3D
{

// The meshes an instantiation made; the scene nodes only point at them, so their owner must outlive every node
// that names one (the script binding moves each into a Mesh object that its node pins).
using BlendMeshList = std::vector<std::unique_ptr<Mesh>>;

struct BlendInstance
{
    // The instance root, now a child of the scene's root and owned by the scene; null when nothing was built.
    SceneNode* root = nullptr;
    // (node id text, node) of every built node whose record has a node id, in ascending record id order.
    std::vector<std::pair<std::string, SceneNode*>> namedNodes;
};

// What an instantiation works with besides the scene, none of it owned: the stored blends, the loaders that turn
// their images into renderer textures, and the animation state that takes the blend's actions.
struct BlendInstantiationServices
{
    BlendLibrary& blends;
    const TextureFromFileFn& textureFromFile;
    const TextureFromMemoryFn& textureFromMemory;
    AnimationState& animation;
};

// Instantiates `className` from the blend stored under `blendPath` in `services.blends` into `scene`: loads the
// blend's textures (the services' loaders), registers its actions with `services.animation` under `prefix`, then
// builds the nodes below the first node of that class (byte-exact match). New meshes are appended to `meshes`.
// An unknown path gives an empty result and changes nothing; a blend without nodes, or without a node of that
// class (logged as a WARN line), gives an empty result after the textures and actions. What the new nodes, cameras
// and lights hold is asked of the scene's memory (Scene::growMemory) before they are built: a refusal gives an
// empty result after the textures and actions, and builds nothing.
BlendInstance InstantiateBlendClass(const BlendInstantiationServices& services, const std::string& blendPath,
                                    const std::string& className, const std::string& prefix, Scene& scene,
                                    BlendMeshList& meshes);

// The actions of `blend` as the nodes `instanceIds` (indices into `blend.nodes`) use them: an action that one of
// those nodes names with a slot keeps only the curves of the slots they name, unless one of them names it without
// a slot (0), which keeps every curve; actions none of them names are kept whole.
std::unordered_map<std::string, BlendActionData> ActionsForNodes(const LoadBlendResult& blend,
                                                                 const std::vector<size_t>& nodeIndices);

} // namespace Orvel3D
