// The compound 2-D draws: each is built from the draws of the one draw path
// (stretched, flipped, rotated, quadrangle) and the blend-image setting.
#pragma once

namespace VoDov {

// SetBlendImageGraph(graph, 1, param1, param2).
int SetBlendImageShort(int graph, int param1, int param2);
// DrawGraphAt with the blend image set for this draw only.
int DrawGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int param1, int param2);
// The source rectangle (srcX, srcY, srcW x srcH) stretched into (x1, y1)-(x2, y2);
// reversed corners mirror it.
int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW, int srcH, int graph,
                             int trans);
// The source rectangle at a float position, turned by the flags.
int DrawGraphPartAtF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                     int turnY);
int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                            int graph, int trans);
// Rotated about (centreX, centreY) of the graph, which lands at (x, y), with
// separate scales.
int DrawGraphRotatedScaledXY(int x, int y, int centreX, int centreY, double scaleX, double scaleY, double angle,
                             int graph, int trans, int turnX, int turnY);
int DrawGraphRotatedScaledXYF(float x, float y, float centreX, float centreY, double scaleX, double scaleY,
                              double angle, int graph, int trans, int turnX, int turnY);
int DrawGraphRotatedScaledXYFast(int x, int y, float centreX, float centreY, float scaleX, float scaleY, float angle,
                                 int graph, int trans, int turnX, int turnY);
int DrawGraphRotatedScaledXYFastF(float x, float y, float centreX, float centreY, float scaleX, float scaleY,
                                  float angle, int graph, int trans, int turnX, int turnY);

}  // namespace VoDov
