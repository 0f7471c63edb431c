// Loading graphs and texture transfer.
// Minimal stand-in until the graph loads land: the transfers of base images
// into graphs that the division of an image needs.
#pragma once

#include "Source/Platform/Base.h"

namespace VoDov {

struct BASEIMAGE;

// Transfers the images from (x, y) on into the graph at (0, 0).
int TransferWholeBaseImageToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int x, int y,
                                  int handle, int applyColourKey, void* loaderContext);
// Transfers the rectangle of the images into the graph at (x, y).
int BlitBaseImagesToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, const Platform::RECT* rect,
                          int x, int y, int handle, int applyColourKey, void* loaderContext);

}  // namespace VoDov
