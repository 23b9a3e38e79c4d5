#pragma once
// The profile functions (GetPrivateProfileString and its family) over platform::Files(), for
// every build that has no profile functions of its own.
//
// The rules, as the system relies on them:
//
// Reading the file
// - The file is read whole on every call; a missing or unreadable file reads as an empty one.
//   The path is used as given (no search of a Windows folder for a bare name). A leading UTF-8
//   byte-order mark is skipped; a line ends at "\r\n", at "\n" or at a "\r" alone.
// - Every line is trimmed of blanks (space, tab, \r, \v, \f) at both ends first.
// - "[name]" starts a section: the name is the text between '[' and the LAST ']', trimmed; text
//   after that ']' is ignored. A line starting with '[' but without ']' is ignored.
// - Lines starting with ';' are comments, and lines before the first section are ignored.
// - "key=value": the key is the text before the FIRST '=', the value the text after it, both
//   trimmed. The value keeps any further '=' and any ';' (there are no inline comments). A line
//   "=value" is a key with an empty name. A line without '=' belongs to its section (the section
//   read gives it as it stands) but is no key: no lookup finds it and no key list names it.
// - Section and key names compare case-insensitively (ASCII letters). The first occurrence
//   wins: a second section of the same name is ignored as a whole, and so is a second line of
//   the same key within a section.
//
// GetString(section, key, def, out, size)
// - The value has a surrounding pair of matching quotes ('...' or "...") removed, once.
// - A missing key (or section, or file) gives `def` (null = ""), with its trailing blanks removed.
// - The text is copied into `out` truncated to size-1 characters and always zero-terminated;
//   the result is the number of characters copied. With size 0 nothing is written and 0 returned.
// - A null section lists the section names, a null key the keys of the section (empty for a
//   missing section): each name once, as first written, in file order, each followed by a zero,
//   the list by a second zero; an empty key name is not listed. The result counts the characters
//   without the final zero. A list that does not fit, or that fills the buffer exactly, counts as
//   cut: it is cut so that it still ends with two zeros, and the result is size-2.
//
// GetInt(section, key, def)
// - A missing key, or one whose value is empty (after removing quotes as above), gives `def`.
//   Otherwise the value is read as decimal: an optional '-' or '+' and then digits, up to the
//   first other character; no digit gives 0. "0x10" is 0 (the 'x' ends the digits), "+5" is 5,
//   "12ab" is 12, "-7" is 0xFFFFFFF9. Digits beyond 32 bits wrap around modulo 2^32.
//
// GetSection(section, out, size)
// - Every line of the (first) section but comments: "key=value" with key and value trimmed but
//   the quotes kept, duplicates included, and lines without '=' as they stand, in file order;
//   listed and cut like the name lists above. A missing section gives an empty list.
//
// WriteString(section, key, value)
// - A null section fails. A null key removes the section (header and every line up to the next
//   header); a null value removes the key's first line; removing what is not there succeeds.
// - An existing key gets its first line rewritten as "key=value" (the key as written in the
//   file); a new key is added after the section's last key line (right after the header when it
//   has none); a new section is added at the end of the file, with its key.
// - The file is created when missing and written back whole with "\r\n" line ends; every other
//   line is kept as it was. False when the file cannot be read (it exists but is unreadable or
//   too large) or written.
#include "platform/Profile.h"

namespace platform {

class ProfileFile : public IProfile {
public:
    uint32_t GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                       const char* path) override;
    uint32_t GetInt(const char* section, const char* key, int32_t def, const char* path) override;
    uint32_t GetSection(const char* section, char* out, uint32_t size, const char* path) override;
    bool WriteString(const char* section, const char* key, const char* value, const char* path) override;
};

}  // namespace platform
