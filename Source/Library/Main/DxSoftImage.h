// Software images: the start and end the library start-up calls.
// Minimal stand-in until the software-image part lands.
#pragma once

namespace VoDov {

int StartSoftImageSystem();
int EndSoftImageSystem();
int DeleteAllSoftImages();

}  // namespace VoDov
