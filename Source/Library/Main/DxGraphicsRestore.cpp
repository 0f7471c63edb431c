#include "Source/Library/Main/DxGraphicsRestore.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

// Minimal stand-in until the full graph restore lands.

int InheritGraphRestoreSource(GraphHandleData* child, const GraphHandleData* parent) {
    child->restoreSource = parent->restoreSource;
    if (child->restoreSource != nullptr) ++child->restoreSource->referenceCount;
    return 0;
}

int SetGraphRestoreSource(GraphHandleData* graph, GraphRestoreSource* source) {
    GraphRestoreSource* old = graph->restoreSource;
    graph->restoreSource = source;
    if (source != nullptr) ++source->referenceCount;
    if (old != nullptr && --old->referenceCount <= 0) FREE_TAGGED(old);
    return 0;
}

}  // namespace VoDov
