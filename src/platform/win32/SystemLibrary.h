#pragma once
// Libraries of the system folder, loaded at run time. The program runs with administrator rights
// from whatever folder it was unpacked into: a library that Windows does not always take from the
// system folder itself (hid, version, winusb) is loaded from there alone, never from the
// program's or the working folder, so that nobody who can write into those gets code run with
// the program's rights. The program imports only libraries that Windows always loads from the
// system folder (tests/program/AllowedImports.txt).
#include <cstdint>

namespace platform::win32 {

// Makes the system folder the only folder that this process's later library loads search, also
// those made inside the system's own libraries. A program's WinMain calls it first. Windows
// without SetDefaultDllDirectories (7 before its update) keeps its search.
void RestrictLibrarySearch();

// One library of the system folder, loaded by its file name (L"hid.dll") and kept for the
// process's life; a library that cannot be loaded leaves every function missing.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name);

    bool Loaded() const { return m_module != nullptr; }
    // The platform's error code of the failed load; 0 when it loaded.
    uint32_t LoadError() const { return m_loadError; }

    // Puts the library's function `name` into `slot`; false (and a null slot) when it is missing.
    template <typename Function>
    bool Bind(const char* name, Function& slot) const {
        slot = reinterpret_cast<Function>(Address(name));
        return slot != nullptr;
    }

private:
    void* Address(const char* name) const;

    void* m_module;
    uint32_t m_loadError = 0;
};

}  // namespace platform::win32
