#include "Source/Library/Main/Windows/DxSoundWinAsio.h"

#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"

namespace VoDov {

namespace {

// Types 0 to 11 and 33 are big-endian; the mixer writes little-endian
// samples of 16, 24 or 32 valid bits only.
const AsioSampleType kTypes[] = {
    {0, "ASIOSTInt16MSB", 16, 16, false, true},     {1, "ASIOSTInt24MSB", 24, 24, false, true},
    {2, "ASIOSTInt32MSB", 32, 32, false, true},     {3, "ASIOSTFloat32MSB", 32, 32, true, true},
    {4, "ASIOSTFloat64MSB", 64, 64, true, true},    {8, "ASIOSTInt32MSB16", 32, 16, false, true},
    {9, "ASIOSTInt32MSB18", 32, 18, false, true},   {10, "ASIOSTInt32MSB20", 32, 20, false, true},
    {11, "ASIOSTInt32MSB24", 32, 24, false, true},  {16, "ASIOSTInt16LSB", 16, 16, false, false},
    {17, "ASIOSTInt24LSB", 24, 24, false, false},   {18, "ASIOSTInt32LSB", 32, 32, false, false},
    {19, "ASIOSTFloat32LSB", 32, 32, true, false},  {20, "ASIOSTFloat64LSB", 64, 64, true, false},
    {24, "ASIOSTInt32LSB16", 32, 16, false, false}, {25, "ASIOSTInt32LSB18", 32, 18, false, false},
    {26, "ASIOSTInt32LSB20", 32, 20, false, false}, {27, "ASIOSTInt32LSB24", 32, 24, false, false},
    {32, "ASIOSTDSDInt8LSB1", 8, 8, false, false},  {33, "ASIOSTDSDInt8MSB1", 8, 8, false, true},
    {40, "ASIOSTDSDInt8NER8", 8, 8, false, false},
};

}  // namespace

const AsioSampleType* FindAsioSampleType(int type) {
    for (const AsioSampleType& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

void AsioBufferSwitch(long index, long) {
    SoundOutputState& o = SoundOutput;
    if (index < 0 || index > 1) return;
    void* left = o.asioBuffers[0][index];
    void* right = o.asioBuffers[1][index];
    if (left != nullptr && right != nullptr && o.asioBufferSize > 0)
        MixPlayingSounds(left, right, o.containerBits / 8, o.asioBufferSize);
    if (auto* driver = static_cast<IAsioDriver*>(o.asioDriver)) driver->outputReady();
}

void AsioSampleRateChanged(double rate) {
    auto* f = reinterpret_cast<Platform::WAVEFORMATEXTENSIBLE*>(SoundOutput.outputFormat);
    f->nSamplesPerSec = static_cast<Platform::DWORD>(rate);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    SoundOutput.outputRate = static_cast<int32_t>(f->nSamplesPerSec);
}

}  // namespace VoDov
