#pragma once
// The INI reader of the Linux build: inih's reader class over the file's text, read through
// platform::Files().
//
// What inih does, and so what this reader answers:
// - Lines "name=value" (or "name: value"), names and values stripped of blanks; ';' and '#'
//   start comment lines, and " ;" starts an inline comment that is cut from the value.
//   Quotes are part of the value. Lines longer than inih's line limit are not read whole.
// - Section and key names compare case-insensitively. Keys before the first section belong to
//   the section "". A key that appears again (also in a second section of the same name) gets
//   the values joined by "\n"; Keys() and Sections() list each name once, as first written.
// - ParseError: 0, the number of the first line inih could not read (the other lines still
//   count), or -1 when the file cannot be read.
// - GetInteger: see IniInteger.h.
#include "platform/IniReader.h"

namespace platform {

class InihIniLoader : public IIniLoader {
public:
    std::unique_ptr<IIniReader> Load(const std::string& path) override;
};

}  // namespace platform
