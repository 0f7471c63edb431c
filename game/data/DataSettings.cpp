#include "game/data/DataSettings.h"

const ScramblerSettings& GetScramblerSettings() {
    static const ScramblerSettings settings = {
        {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du},
        1103515245u,
        12345u,
        {1u, 2u, 5u},
        16u,
    };
    return settings;
}

const DataFormatLimits& GetDataFormatLimits() {
    static const DataFormatLimits limits = {
        2 * 1024 * 1024,
        16,
        10000,
    };
    return limits;
}
