// A modal dialog built from a dialog template, in the manner of the classic dialog frameworks:
// the derived class overrides OnInitDialog, OnOK, OnCancel, OnTimer and OnAbout, and
// registers handlers for the notifications of its controls by control id.
//
// The back end calls the On… operations and dispatchCommand on the user-interface thread while
// the dialog runs. No exception leaves them towards the back end: the back ends catch, log and
// go on, so a handler that must report a failure shows it itself.
#pragma once

#include "Tovra/UI/Backend.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Tovra::UI {

class Dialog {
public:
    explicit Dialog(int templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int templateId() const { return _templateId; }
    // Runs the dialog modally on the process's back end; returns the result given to endDialog.
    Result doModal();
    bool isRunning() const { return _running; }

    // Called by the back end once the window and its controls exist. The default does nothing
    // and returns true (the back end sets the focus).
    virtual bool OnInitDialog();
    // OK_BUTTON clicked, or Enter. Default: end with Result::OK.
    virtual void OnOK();
    // CANCEL_BUTTON clicked, Escape, or the window closed (WindowCommand::Close). Default: end
    // with Result::Cancel.
    virtual void OnCancel();
    // A window timer fired. Default: nothing.
    virtual void OnTimer(unsigned timerId);
    // The window's About entry (offerAbout) was chosen. Default: nothing.
    virtual void OnAbout();

    // A control's notification: clicks of OK_BUTTON and CANCEL_BUTTON go to OnOK and OnCancel,
    // anything else to the handler registered for (id, notification), if any.
    void dispatchCommand(int controlId, Notification notification);
    // A command of the window itself.
    void dispatchWindowCommand(WindowCommand command);

    // For the back end: it marks the dialog running while its window exists.
    void setRunning(bool running) { _running = running; }

protected:
    using Handler = std::function<void()>;
    void onCommand(int controlId, Notification notification, Handler handler);
    void onClicked(int controlId, Handler handler) { onCommand(controlId, Notification::Clicked, std::move(handler)); }
    void onChange(int controlId, Handler handler)
    {
        onCommand(controlId, Notification::TextChanged, std::move(handler));
    }
    void onSelChange(int controlId, Handler handler)
    {
        onCommand(controlId, Notification::SelectionChanged, std::move(handler));
    }

    void endDialog(Result result);

    // The calls a dialog makes on its own window; see Backend for their contracts.
    std::string windowText() const;
    void setWindowText(const std::string& text);
    std::string itemText(int id) const;
    void setItemText(int id, const std::string& text);
    bool isItemEnabled(int id) const;
    void enableItem(int id, bool enable);
    bool isItemVisible(int id) const;
    void showItem(int id, bool show);
    bool isChecked(int id) const;
    void setChecked(int id, bool checked);
    int comboSelection(int id) const;
    void setComboSelection(int id, int index);
    void setFocus(int id);
    void setTimer(unsigned id, unsigned periodMs);
    void killTimer(unsigned id);
    bool offerAbout(const std::string& text);
    void setIcon(int iconResourceId);
    // A message box owned by this dialog.
    Result messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                   MessageButtons buttons = MessageButtons::OK);
    std::optional<std::string> openFileDialog(const FileOpenRequest& request);

private:
    int _templateId;
    bool _running = false;
    std::map<std::pair<int, Notification>, Handler> _handlers;
};

} // namespace Tovra::UI
