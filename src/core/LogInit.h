#pragma once
// The loader of the log's settings: section "Log" of the settings file.

// Reads "EnableLog", "FileFolder", "FileName", "FileSize", "DebugLevel" and "RecycleOption" from
// section "Log" of `settingsPath` (a missing or empty value takes its default) and configures the
// log with them.
void LogInit(const char* settingsPath);
