// Transfer, sound, screen colour and transition commands (130, 140, 151,
// 162); the transition start is shared with the save-load command.
#pragma once

// Captures the game screen into the first transition work image.
void CaptureTransitionScreen();
// Starts the transition chosen by the transition settings command.
void StartChosenTransition();
