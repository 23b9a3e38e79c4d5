// The English texts: the messages by number and the month abbreviations.
#include "app/LanguageTexts.h"

namespace app {

// Entries are found by position, and the trailing number is that position, so inserting, removing
// or reordering one entry shifts every later message. IspItemList::CaptionMessage returns 43, 48
// and 49, which here read "USB Hub", "Power Delivery IC" and "Scalar IC". Entries with %s or %x
// are printf-style formats and need one argument per specifier, in order. For example, 60 with
// 0x1a and 0x20 reads "(1a) incorrect, please update to 20". Entries 18 to 20 and 21 to 23 differ
// only in their one, two or three trailing dots. Entries 10 and 11 differ only in "\n\n" against a
// space.
const MessageTable kEnglishMessages = {
    "Start Update",  // 0
    "Ready for Update",  // 1
    "Initialization...",  // 2
    "Checking firmware update tool...",  // 3
    "Installing firmware update tool, please wait...",  // 4
    "Uninstalling firmware update tool, please wait...",  // 5
    "Firmware update tool is uninstalled!",  // 6
    "Uninstall firmware update tool",  // 7
    "Enumerating...",  // 8
    "Cannot detect display. Please detach/re-attach the USB cable and power adapter.",  // 9
    "Process firmware update tool data fail!\n\nPlease restart your system and try again.",  // 10
    "Process firmware update tool data fail! Please restart your system and try again.",  // 11
    "Install firmware update tool fail!",  // 12
    "Uninstall firmware update tool fail!",  // 13
    "ATTENTION:\r\n The Firmware Update process will take several minutes to complete.DO NOT turn off the display or remove the USB cable until the update process has completed.DO NOT force the computer system into sleep or shutdown modes during the firmware update process.Please only update one monitor at a time.",  // 14
    "Restart your system and try again",  // 15
    "Your computer will Restart after the uninstall process is complete.\nPlease detach/re-attach the %s USB cable and power adapter after the system restart.",  // 16
    "System shutdown ERROR!\nPlease manually shutdown.",  // 17
    "Firmware update tool installation finished! Processing.",  // 18
    "Firmware update tool installation finished! Processing..",  // 19
    "Firmware update tool installation finished! Processing...",  // 20
    "Preparing to uninstall the firmware update tool.",  // 21
    "Preparing to uninstall the firmware update tool..",  // 22
    "Preparing to uninstall the firmware update tool...",  // 23
    "The required firmware update tool package is lost. Please check it",  // 24
    "Previous driver version detected. Please uninstall the following driver before running this firmware update tool:\nKorvane Generic USB Class Filter Driver",  // 25
    "Device is not stable. Please try again later.",  // 26
    "Firmware update complete.",  // 27
    "Firmware update ERROR! Please check it.",  // 28
    "Updating firmware for Power Delivery IC...",  // 29
    "Firmware update of Power Delivery IC done",  // 30
    "Updating firmware for Scalar IC...",  // 31
    "Firmware update of Scalar IC done",  // 32
    "Updating firmware for USB Hub...",  // 33
    "Firmware update of USB Hub done",  // 34
    "Updating firmware for USB Hub 2...",  // 35
    "Firmware update of USB Hub 2 done",  // 36
    "Updating firmware for USB Hub 3...",  // 37
    "Firmware update of USB Hub 3 done",  // 38
    "Updating firmware for USB Hub 4...",  // 39
    "Firmware update of USB Hub 4 done",  // 40
    "Updating firmware for USB Billboard...",  // 41
    "Firmware update of USB Billboard done",  // 42
    "USB Hub",  // 43
    "USB Hub 2",  // 44
    "USB Hub 3",  // 45
    "USB Hub 4",  // 46
    "USB Billboard",  // 47
    "Power Delivery IC",  // 48
    "Scalar IC",  // 49
    "Firmware for the following will be updated:",  // 50
    "This update may not be applicable to your system.\nPlease attach a USB cable from the %s to your system and try again.",  // 51
    "Please save your data and close all open applications.\nClick OK if you are ready to proceed with the system Restart.",  // 52
    "Cannot perform firmware update! Please contact manufacturer.",  // 53
    "Program can't be started normally (_TNot found required program setting file). Quit!",  // 54
    "Program setting file could be corrupted or not correct (_Terror code is \n%s). Quit!",  // 55
    "Program can't be started normally (_Terror code is \n%s). Quit!",  // 56
    "Resources to start program are not enough (_Terror code is \n%s). Quit!",  // 57
    "Get OS information error. Quit!",  // 58
    "Please install Windows Service Pack before running this program. Quit!",  // 59
    "USB hub chip 1 firmware version (%x) incorrect, please update to %x or later.",  // 60
    "USB hub chip 2 firmware version (%x) incorrect, please update to %x or later.",  // 61
    "USB hub chip 3 firmware version (%x) incorrect, please update to %x or later.",  // 62
    "Your %s firmware is up to date (latest version).",  // 63
    "The Pellarix application needs to be temporarily closed for the firmware update process. Press \"YES\" to close Pellarix or \"NO\" to exit the firmware update process.",  // 64
    "The Pellarix application cannot be terminated, please perform firmware update at a later time.",  // 65
    "Please exit the Pellarix application before performing the firmware update. Pellarix must be temporarily closed in order to complete the firmware update process.",  // 66
    "The Pellarix application cannot be automatically restored. Please manually restart it.",  // 67
};

// The first entry is empty so that a month number from 1 to 12 indexes its own abbreviation
// directly: 3 gives "MAR" and 12 gives "DEC". The initializer lists 13 entries in calendar order,
// and any reordering would put the wrong name on a date. Every English abbreviation is three
// upper-case ASCII letters. The French table uses three or four letters, and both the French and
// German tables hold non-ASCII letters. Code that lays these names out must not count on the fixed
// width seen here.
const MonthTable kEnglishMonths = {
    "", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC",
};

}  // namespace app
