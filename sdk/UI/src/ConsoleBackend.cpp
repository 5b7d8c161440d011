// The back end for a program that has no desktop to show windows on (a terminal over ssh, a
// package script): message boxes become lines on a stream, answered with their safe default,
// and any window is refused with a clear error.
#include "Tovra/UI/Backend.h"

#include "Tovra/Exception.h"
#include "Tovra/UI/Dialog.h"

#include <algorithm>
#include <ostream>

namespace Tovra::UI {

namespace {

class ConsoleBackend : public Backend {
public:
    ConsoleBackend(std::ostream& out, std::string reason) : _out(out), _reason(std::move(reason)) {}

    Result runModal(Dialog& dialog) override
    {
        throw SystemException("Cannot show a window (" + std::to_string(dialog.templateId()) + ")", _reason);
    }
    void endDialog(Dialog&, Result) override {}
    std::string windowText(const Dialog&) const override { return {}; }
    void setWindowText(Dialog&, const std::string&) override {}
    std::string controlText(const Dialog&, int) const override { return {}; }
    void setControlText(Dialog&, int, const std::string&) override {}
    bool isControlEnabled(const Dialog&, int) const override { return false; }
    void enableControl(Dialog&, int, bool) override {}
    bool isControlVisible(const Dialog&, int) const override { return false; }
    void showControl(Dialog&, int, bool) override {}
    bool isChecked(const Dialog&, int) const override { return false; }
    void setChecked(Dialog&, int, bool) override {}
    int comboSelection(const Dialog&, int) const override { return -1; }
    void setComboSelection(Dialog&, int, int) override {}
    void setFocus(Dialog&, int) override {}
    void setTimer(Dialog&, unsigned, unsigned) override {}
    void killTimer(Dialog&, unsigned) override {}
    bool offerAbout(Dialog&, const std::string&) override { return false; }
    void setIcon(Dialog&, int) override {}

    // A question nobody can see is answered No: nothing happens that the user did not ask for.
    Result messageBox(Dialog*, const std::string& text, const std::string& caption, MessageIcon,
                      MessageButtons buttons) override
    {
        std::string line = text;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        std::replace(line.begin(), line.end(), '\t', ' ');
        _out << caption << ": " << line << std::endl;
        return buttons == MessageButtons::OK ? Result::OK : Result::No;
    }
    std::optional<std::string> openFileDialog(Dialog*, const FileOpenRequest&) override { return std::nullopt; }
    bool openUrl(const std::string&) override { return false; }
    std::string loadString(int) const override { return {}; }

private:
    std::ostream& _out;
    std::string _reason;
};

} // namespace

std::unique_ptr<Backend> createConsoleBackend(std::ostream& out, const std::string& reason)
{
    return std::make_unique<ConsoleBackend>(out, reason);
}

} // namespace Tovra::UI
