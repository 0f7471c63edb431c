// The ASIO output: its start from the drivers the registry lists, the
// driver's callbacks and its sample types. The registry is absent here, so
// the start fails at its first step unless a test supplies one.
#pragma once

#include <cstdint>

namespace VoDov {

struct AsioChannelInfo {
    long channel;
    long isInput;
    long isActive;
    long channelGroup;
    long type;
    char name[32];
};
struct AsioBufferInfo {
    long isInput;
    long channelNum;
    void* buffers[2];  // filled in by the driver
};
struct AsioCallbacks {
    void (*bufferSwitch)(long index, long directProcess);
    void (*sampleRateDidChange)(double rate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    void* (*bufferSwitchTimeInfo)(void* params, long index, long directProcess);
};

// What the library calls on a loaded driver. `init` answers 1 on success,
// the rest 0 (ASE_OK).
class IAsioDriver {
public:
    virtual long init(void* window) = 0;
    virtual long start() = 0;
    virtual long stop() = 0;
    virtual long getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) = 0;
    virtual long getSampleRate(double* rate) = 0;
    virtual long setSampleRate(double rate) = 0;
    virtual long getChannelInfo(AsioChannelInfo* info) = 0;
    virtual long createBuffers(AsioBufferInfo* infos, long channels, long bufferSize, AsioCallbacks* callbacks) = 0;
    virtual long disposeBuffers() = 0;
    virtual long outputReady() = 0;
    virtual unsigned long Release() = 0;

protected:
    ~IAsioDriver() = default;
};

// Settings a program could give before the start (this one gives none).
struct AsioRequest {
    int32_t settingsGiven;
    int32_t bufferSize;
    int32_t rate;
};
extern AsioRequest AsioRequested;

// The selection's ASIO step: lists the drivers, loads the first, sets it up
// and starts it; 0, or -1 with its log line and everything released.
int StartAsio();
// Stops the driver, disposes of its buffers and releases it.
int TerminateAsio();
// The drivers the last start listed.
int GetAsioDriverCount();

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
