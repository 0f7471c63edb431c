#include "Source/Library/Main/DxSound.h"

namespace VoDov {

// Minimal stand-in until the sound part lands: no sounds exist.
int PauseAllSounds(int) { return 0; }
int PauseSoftSoundPlayers(int) { return 0; }
int DeleteEndedSounds() { return 0; }
int ProcessStreamSounds() { return 0; }
int ProcessSoftSoundPlayers() { return 0; }
int ProcessSoundBufferCycles() { return 0; }
int ProcessMusicHandles() { return 0; }
int ReopenWasapiIfNeeded() { return 0; }
int InitializeSoundConverters() { return 0; }
int StartSoundSystem() { return 0; }
int StopSoundSystem() { return 0; }
int TerminateSoundConverters() { return 0; }
int StopCurrentMusic() { return 0; }

}  // namespace VoDov
