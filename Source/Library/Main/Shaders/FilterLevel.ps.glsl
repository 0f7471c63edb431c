// Level: c0 = (input minimum, 1 / input range, output minimum, output
// maximum), all / 255; the gamma curve is the second image (256 x 1, the
// value in every channel). An input range of 0 arrives as the largest
// float: the curve's ends then meet at the minimum.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
layout(binding = 1) uniform sampler2D curve;

int Curve(int i) { return Fetch(curve, ivec2(i, 0)).r; }

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int A = s.a;
    int lo = int(c[0].x * 255.0);
    int range = int(round((c[0].x + 1.0 / c[0].y) * 255.0)) - lo;
    int olo = int(c[0].z * 255.0);
    int orange = int(c[0].w * 255.0) - olo;
    ivec3 v = s.rgb;
#if PMA
    v = Q3(v, A);
#endif
    ivec3 o;
    for (int k = 0; k < 3; ++k) {
        int x;
        if (range <= 0) {
            x = v[k] <= lo ? Curve(0) : Curve(255);
        } else {
            int i = (v[k] - lo) * 256 / range;
            x = i < 0 ? Curve(0) : (i > 255 ? Curve(255) : Curve(i));
        }
        o[k] = (x * orange + (olo << 8)) >> 8;
    }
#if PMA
    o = P3(o, A);
#endif
    Write(ivec4(o, A));
}
