#pragma once
// What each result code of the code list means, in words a user can act on: one text per code of
// ResultCodes.h, for the places that show a code to someone (the update program's report).
#include <string>

#include "core/ResultCodes.h"

namespace kvi {

// The meaning of `result`; "a code the code list does not name" for any other value.
const char* ResultMeaning(Result result);

// "0xE0000003 (a file (firmware image, settings file) cannot be found or opened)".
std::string ResultWithMeaning(Result result);

}  // namespace kvi
