// Level: c0 = (input minimum, 1 / input range, output minimum, output
// maximum), all / 255; the gamma curve is the second image (256 x 1, the
// value in every channel). An input range of 0 arrives as the largest
// float: the curve's ends then meet at the minimum.
#ifndef COORDS
#define COORDS 2
#endif
// Constants: the filter constant buffer as vectors c[0..79] (pixel constant
// buffer 3). Pixels are read as whole bytes and written as whole bytes, so
// the integer arithmetic of the processor filters carries over exactly.
#ifndef FILTER_D3D9
layout(std140, binding = 17) uniform FilterConstants { vec4 c[80]; };
layout(location = 0) out vec4 result;
#endif
layout(location = 0) in vec2 vUv[COORDS];
layout(binding = 0) uniform sampler2D image;

ivec4 Fetch(sampler2D s, ivec2 p) {
    return ivec4(round(texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0) * 255.0));
}
ivec2 TexelOf(sampler2D s, vec2 uv) { return ivec2(floor(uv * vec2(textureSize(s, 0)))); }
void Write(ivec4 v) { result = vec4(v & 255) / 255.0; }
int Q(int c, int a) { return a == 0 ? 0 : min(255, 255 * c / a); }
ivec3 Q3(ivec3 c, int a) { return ivec3(Q(c.r, a), Q(c.g, a), Q(c.b, a)); }
ivec3 P3(ivec3 c, int a) { return (c & 255) * a / 255; }
int Luma4096(ivec3 p) { return 1224 * p.r + 2404 * p.g + 466 * p.b; }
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
