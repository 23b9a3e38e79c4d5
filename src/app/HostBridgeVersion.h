#pragma once
// The host-bridge firmware version inside a hub image file: the hub part's size in KB (byte 251)
// gives the offset of the host-bridge part, whose tag "HOST" lies at offset + 252 and whose
// version at offset + 270 (low byte) and offset + 271 (high byte).
#include <optional>
#include <string>

namespace app {

// "%02X%02X" of the high and the low byte; nothing when the file cannot be read, is shorter than
// the host-bridge header needs, or has no "HOST" tag there. Then `missing` says what the file lacks,
// as words that follow its name ("holds no host-bridge image behind its 64 KB hub image: ...").
std::optional<std::string> HostBridgeVersionOfFile(const std::wstring& path, std::string& missing);

}  // namespace app
