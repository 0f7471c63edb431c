// Sound playback: the operations the window and the message pump call.
// Minimal stand-in until the sound part lands.
#pragma once

namespace VoDov {

int PauseAllSounds(int flag);
int PauseSoftSoundPlayers(int flag);
int DeleteEndedSounds();
int ProcessStreamSounds();
int ProcessSoftSoundPlayers();
int ProcessSoundBufferCycles();
int ProcessMusicHandles();
int ReopenWasapiIfNeeded();
// Start and end of the sound decoders and of sound output; the current music.
int InitializeSoundConverters();
int StartSoundSystem();
int StopSoundSystem();
int TerminateSoundConverters();
int StopCurrentMusic();

}  // namespace VoDov
