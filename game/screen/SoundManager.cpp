// Minimal stand-in until the full sound manager lands.
#include "game/screen/SoundManager.h"

#include "game/screen/ScreenState.h"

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

void SoundManager::Play(int32_t kind, int32_t entry, int32_t fade, int32_t start, int32_t channel) {
    calls.push_back("Play " + std::to_string(kind) + " " + std::to_string(entry) + " " + std::to_string(fade) + " " +
                    std::to_string(start) + " " + std::to_string(channel));
    if (kind == 0) GameScreenState.currentBgmEntry = entry;
    if (kind == 1) GameScreenState.currentBgsEntry = entry;
}

int32_t SoundManager::PlayByName(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo,
                                 int32_t start, const std::string& name) {
    calls.push_back("PlayByName " + std::to_string(kind) + " " + std::to_string(fade) + " " + std::to_string(item3) +
                    " " + std::to_string(volume) + " " + std::to_string(tempo) + " " + std::to_string(start) + " " +
                    name);
    byNameVolume = volume;
    if (kind == 0) musicFileName = name;
    if (kind == 1) ambientFileName = name;
    return byNameResult;
}

void SoundManager::LoadSystemSound(int32_t kind, int32_t entry) {
    calls.push_back("Load " + std::to_string(kind) + " " + std::to_string(entry));
}

void SoundManager::ReleaseSound(int32_t kind, int32_t entry) {
    calls.push_back("Release " + std::to_string(kind) + " " + std::to_string(entry));
}

void SoundManager::Reset() {
    std::vector<std::string> kept = std::move(calls);
    int32_t result = byNameResult;
    *this = SoundManager();
    calls = std::move(kept);
    calls.push_back("Reset");
    byNameResult = result;
}

void PlaySystemSoundEffect(int32_t entry) { GameSoundManager.calls.push_back("SystemSE " + std::to_string(entry)); }
