/*
 * Holds one set of reader limits in a function-local static, starting with the defaults below
 * until the setter replaces it.
 */
#include "game/data/DataSettings.h"

namespace {

DataFormatLimits& Limits() {
    static DataFormatLimits limits = {
        2 * 1024 * 1024,
        16,
        10000,
        65536,
    };
    return limits;
}

}  // namespace

const DataFormatLimits& GetDataFormatLimits() { return Limits(); }

void SetDataFormatLimits(const DataFormatLimits& limits) { Limits() = limits; }
