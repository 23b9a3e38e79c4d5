#pragma once
// Busy waits on the performance counter and a progress bar on standard output.

// Spins until one millisecond has passed.
void BusyWaitOneMs();
// Spins for `count` milliseconds, one at a time; nothing for a count below 1.
void BusyWaitMs(int count);

constexpr int kProgressBarWidth = 60;
// Prints "\r" + the percent (3 wide) + "% [" + a bar of fraction x 60 '|' padded with blanks to 60
// + "]", then flushes. The fraction is taken between 0 and 1 (outside values are clamped).
void PrintProgressBar(double fraction);
