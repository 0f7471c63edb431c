// Minimal stand-in until the full strings area lands.
#include "Source/Library/Main/DxMath.h"

#include <cmath>

namespace VoDov {

float SineTable[SineTableSize];

void ComputeSinCosDouble(double angle, double* sine, double* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

int InitBaseFunctions() {
    for (int i = 0; i < SineTableSize; ++i) {
        SineTable[i] = static_cast<float>(std::sin(i * 6.283185307179586 / SineTableSize));
    }
    return 0;
}

}  // namespace VoDov
