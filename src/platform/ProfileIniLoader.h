#pragma once
// The INI reader over the profile functions (platform::Profile()), for the Windows build. For
// the files the system reads (plain "key=value" lines, each key once, no inline comments, no
// quoted values) it gives the same answers as inih's reader. Where the two differ:
// - quotes around a value are removed here (profile rule), kept by inih;
// - " ;" inside a value is kept here, starts a comment in inih;
// - a repeated key gives its first value here, all values joined by "\n" in inih; a repeated
//   section is ignored here, merged in inih;
// - keys before the first section are ignored here, form the section "" in inih;
// - ParseError is 0 for every readable file here (the profile functions report no bad lines).
#include "platform/IniReader.h"

namespace platform {

class ProfileIniLoader : public IIniLoader {
public:
    std::unique_ptr<IIniReader> Load(const std::string& path) override;
};

}  // namespace platform
