// Minimal stand-in until the full sound manager lands.
#include "game/screen/SoundManager.h"

SoundManager GameSoundManager;

void SoundManager::SetChannelVolume(int channel, int32_t percent, int32_t scalePercent) {
    if (channel < 0 || channel > 2) return;
    Channel& c = channels[channel];
    c.volumePercent = percent;
    if (c.handle != -1) c.appliedVolume = static_cast<int32_t>(int64_t{percent} * scalePercent / 100);
}

void SoundManager::SetChannelSpeed(int channel, int32_t percent) {
    if (channel < 0 || channel > 2) return;
    Channel& c = channels[channel];
    c.speedPercent = percent;
    if (c.handle != -1) c.appliedFrequency = static_cast<int32_t>(int64_t{c.baseFrequency} * percent / 100);
}
