// How a graph is refilled after a device loss: a shared, counted restore
// source that a graph and its sub-graphs point to.
// Minimal stand-in until the full graph restore lands.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;

struct GraphRestoreSource {
    int32_t referenceCount;
};

// The child takes the parent's source and counts it.
int InheritGraphRestoreSource(GraphHandleData* child, const GraphHandleData* parent);
// Lets go of the graph's source (freed with its last user) and stores the new one.
int SetGraphRestoreSource(GraphHandleData* graph, GraphRestoreSource* source);

}  // namespace VoDov
