// The ASIO output's driver callbacks and its sample types. The output itself
// never starts here (the driver list lives in the registry); the callbacks
// are what a driver would call.
#pragma once

#include <cstdint>

namespace VoDov {

// What the library calls on a loaded driver from its callbacks.
class IAsioDriver {
public:
    virtual long outputReady() = 0;

protected:
    ~IAsioDriver() = default;
};

struct AsioSampleType {
    int type;
    const char* name;
    int containerBits;
    int validBits;
    bool isFloat;
    bool bigEndian;
};
// The entry of a driver's sample type number, or null.
const AsioSampleType* FindAsioSampleType(int type);

// The driver's half-buffer switch: mixes into both output channels' half of
// that index, then tells the driver the output is ready.
void AsioBufferSwitch(long index, long directProcess);
void AsioSampleRateChanged(double rate);

}  // namespace VoDov
