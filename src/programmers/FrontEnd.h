#pragma once
// Which front end runs the programmers in this process, so that a line that advises the user names
// what that user can change: the tool's dialog (its settings file's keys, the file it is given) or
// the update program's command line (an item's mode). The command line unless a dialog is open.
namespace kvi {

enum class FrontEnd { CommandLine, Dialog };

FrontEnd CurrentFrontEnd();

// The dialog's front end while the object lives; the one before it afterwards.
class DialogFrontEnd {
public:
    DialogFrontEnd();
    ~DialogFrontEnd();
    DialogFrontEnd(const DialogFrontEnd&) = delete;
    DialogFrontEnd& operator=(const DialogFrontEnd&) = delete;

private:
    FrontEnd m_before;
};

}  // namespace kvi
