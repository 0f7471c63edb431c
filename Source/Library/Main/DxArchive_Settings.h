// Compatibility constants of the archive obfuscation format. They are not
// secrets and the archives are not encrypted: the XOR key only keeps casual
// readers from opening the data. Keep every such constant here, with its
// default, and never write any of them to a log.
#pragma once

namespace VoDov {

// Key string used when the program has set none; also appended to key
// strings shorter than 4 bytes before the key bytes are derived.
inline constexpr char DefaultArchiveKeyString[] = "QJVWKMPZ";
inline constexpr int DefaultArchiveKeyStringLength = 8;

// Extension of an archive that replaces a folder, when none is set.
inline constexpr char16_t DefaultArchiveExtension[] = u"DXA";

}  // namespace VoDov
