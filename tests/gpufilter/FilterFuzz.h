// The body of the filter fuzz targets of both back ends: filter and blend
// codes with their parameters from the input bytes, run through the public
// filter entries and the blend dispatcher: any code (valid or not),
// rectangles and destinations anywhere, in place and between graphs,
// sub-images, float graphs, and handles in the parameters that may be
// invalid.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FilterFuzz {

// Each target's back end: started once before the first input (false when
// it cannot start), and waited for after each input.
bool StartBackEnd();
void FinishBackEnd();

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t U8() { return n > 0 ? (--n, *p++) : 0; }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | U8();
        return int32_t(v);
    }
    // Mostly small values, sometimes anything.
    int32_t Number() {
        const uint8_t sel = U8();
        if (sel % 16 == 0) return I32();
        return int32_t(int8_t(U8())) * (sel % 4 == 0 ? 16 : 1);
    }
    double Real() {
        const uint8_t sel = U8();
        switch (sel % 8) {
        case 0: return 1e30 * (sel & 8 ? -1 : 1);
        case 1: return 0.0 / 0.0;
        default: return double(int16_t(uint16_t(U8()) << 8 | U8())) / 256.0;
        }
    }
};

inline std::vector<int> graphs;

inline int Pick(Reader& r) {
    const uint8_t i = r.U8();
    if (i % 11 == 10) return -1 - int(i % 3);
    return graphs[size_t(i) % graphs.size()];
}

// The graphs the inputs pick from, once the graphics system is up; false
// when one could not be made.
inline bool MakeGraphs() {
    using namespace VoDov;
    const int a = CreateDrawableGraph(37, 23, 1), b = CreateDrawableGraph(64, 48, 1);
    const int c = CreateDrawableGraph(18, 11, 1), d = CreateGraphOfSize(20, 6, 1);
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.drawableFloat = 1;
    const int f = MakeGraphWithParams(&params, 16, 16, 0, 0, 0, 0, nullptr);
    for (int g : {a, b, c, d, f}) {
        if (g < 0) return false;
        FillGraphWithColor(g, 90, 160, 30, 200);
        graphs.push_back(g);
    }
    graphs.push_back(CreateSubGraph(3, 5, 30, 20, b));
    return graphs.back() >= 0;
}

inline void Run(const uint8_t* data, size_t size) {
    using namespace VoDov;
    Reader r{data, size};
    for (int step = 0; step < 6 && r.n > 0; ++step) {
        const uint8_t kind = r.U8();
        const int code = kind & 0x80 ? r.Number() : r.U8() % 36;
        std::vector<GraphFilterArg> args;
        const int count = r.U8() % 10;
        for (int i = 0; i < count; ++i) {
            switch (r.U8() % 4) {
            case 0: args.emplace_back(r.Real()); break;
            case 1: args.emplace_back(Pick(r)); break;
            default: args.emplace_back(r.Number()); break;
            }
        }
        const GraphFilterArgs list(args.data(), int(args.size()));
        const int source = Pick(r), destination = Pick(r);
        switch (kind % 4) {
        case 0: ApplyGraphFilter(source, code, list); break;
        case 1: ApplyGraphFilterToOther(source, destination, code, list); break;
        case 2:
            ApplyGraphFilterRectToOther(source, destination, r.Number(), r.Number(), r.Number(), r.Number(), r.Number(),
                                        r.Number(), code, list);
            break;
        default:
            RunGraphFilterOrBlend(1, source, Pick(r), destination, r.Number(), code, r.Number(), r.Number(), r.Number(),
                                  r.Number(), r.Number(), r.Number(), r.U8() & 1, r.Number(), r.Number(), r.U8() & 1,
                                  r.Number(), r.Number(), list);
            break;
        }
    }
}

}  // namespace FilterFuzz
