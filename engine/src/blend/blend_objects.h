// The object and collection phase: one node per object element, then one per collection element, with
// ids, parents, names, transforms in engine axes, the mesh, camera or light the object's data names, the
// actions its animation uses and the engine values its custom properties carry. Every list walk keeps a
// visited set; an object that names itself as parent is not its own parent.
#pragma once

#include "blend/blend_context.h"
#include "blend/blend_phase_state.h"
#include "blend/blend_records.h"

#include <map>
#include <memory>

namespace Orvel3D
{

class ObjectPhase
{
public:
    ObjectPhase(BlendLoadContext& ctx, PhaseState& state, LoadBlendResult& result);
    ~ObjectPhase();
    ObjectPhase(const ObjectPhase&) = delete;
    ObjectPhase& operator=(const ObjectPhase&) = delete;

    // Looks up the object field offsets. Runs before the images.
    void lookUpObjectFields();
    // Gives every object and collection element its node id and records which collection lists each
    // object. Runs after the lights.
    void assignNodeIds();
    // Looks up the animation-data structures. Runs after the actions.
    void lookUpAnimation();
    // Appends the object nodes, then the collection nodes, to `result.nodes`.
    void buildObjectNodes();
    void buildCollectionNodes();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace Orvel3D
