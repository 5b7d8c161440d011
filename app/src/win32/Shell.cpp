// Win32: ShellExecuteW with the verbs "runas" and "open".
#include "Shell.h"

#include "ShellResult.h"

#include "Tovra/UI/Backend.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <shellapi.h>

namespace Quorvex {

namespace {

// An empty parameters string is passed as no parameters at all; the returned HINSTANCE only
// carries a status code, read by shellExecuteSucceeded.
bool shellExecute(const wchar_t* verb, const std::string& file, const std::string& parameters)
{
    const std::wstring wideFile = Tovra::UnicodeConverter::toWide(file);
    const std::wstring wideParameters = Tovra::UnicodeConverter::toWide(parameters);
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, verb, wideFile.c_str(), wideParameters.empty() ? nullptr : wideParameters.c_str(), nullptr, SW_SHOWNORMAL));
    return shellExecuteSucceeded(result);
}

} // namespace

// "runas" asks the shell to start file elevated, with the consent prompt; a declined prompt makes
// ShellExecuteW fail, so this returns false.
bool runElevated(const std::string& file, const std::string& parameter) { return shellExecute(L"runas", file, parameter); }

bool openProgram(const std::string& file) { return shellExecute(L"open", file, ""); }

void showUsage(const std::string& productName, const std::string& text)
{
    Tovra::UI::backend().messageBox(nullptr, text, productName, Tovra::UI::MessageIcon::Information,
                                    Tovra::UI::MessageButtons::OK);
}

} // namespace Quorvex
