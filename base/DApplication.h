// The application object: the executable's name and folder, the vendor text and the
// command-line arguments. One instance lives on the entry function's stack; while it is the
// current application its folder is the pack registry's application folder.
#pragma once
#include <cstdint>

#include "base/DList.h"
#include "base/DObject.h"
#include "base/DString.h"

namespace noxl {

class DApplication : public DObject {
public:
    DApplication() = default;
    DApplication(const DApplication&) = delete;
    DApplication& operator=(const DApplication&) = delete;
    ~DApplication() override;

    // Splits the command line (Shift-JIS text, may be null) into the arguments and reads the
    // executable's path. Fails only when a window class cannot be registered.
    bool Init(void* instance, int showCommand, const char* commandLine);
    // The same with arguments the shell has already split (argv[1] onwards, UTF-8 turned into
    // Shift-JIS like the executable's path).
    bool Init(int argc, char** argv);

    // Splits a command line into arguments appended to the list; returns how many.
    static int _ParseCommandLine(DList<char>& list, const char* commandLine);
    // name = file name without extension, folder = drive + directory with '/' separators,
    // ending in '/'. The path is Shift-JIS; '\\' and '/' both separate.
    void _SetModulePath(const char* path);
    // Nothing draws through window classes here; registration always succeeds.
    bool _RegisterWindowClass(const char* className);

    void* GetInstance() const { return instance_; }
    int GetShowCommand() const { return showCommand_; }
    const DString& GetName() const { return name_; }
    const DString& GetFolder() const { return folder_; }
    const DString& GetVendor() const { return vendor_; }
    uint32_t GetWheelMessage() const { return wheelMessage_; }
    DList<char>& GetArguments() { return arguments_; }

private:
    void* instance_ = nullptr;
    int showCommand_ = 0;
    DString name_;
    DString folder_;
    DString vendor_;
    uint32_t wheelMessage_ = 0;
    DList<char> arguments_;
};

// The current application (null outside the entry function's run). Setting it also makes its
// folder the pack registry's application folder; null clears both.
DApplication* DGetApplication();
void DSetApplication(DApplication* application);

} // namespace noxl
