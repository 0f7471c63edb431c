#include "game/data/DataSettings.h"

const DataFormatLimits& GetDataFormatLimits() {
    static const DataFormatLimits limits = {
        2 * 1024 * 1024,
        16,
        10000,
        65536,
    };
    return limits;
}
