// A modal dialog built from a dialog template, in the manner of the classic dialog frameworks:
// the derived class overrides OnInitDialog, OnOK, OnCancel, OnTimer and OnSysCommand, and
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
    int doModal();
    bool isRunning() const { return _running; }

    // Called by the back end once the window and its controls exist. The default does nothing
    // and returns true (the back end sets the focus).
    virtual bool OnInitDialog();
    // The default button (IDOK) or Enter. Default: end with IDOK.
    virtual void OnOK();
    // IDCANCEL, Escape, the close box or Close in the system menu. Default: end with IDCANCEL.
    virtual void OnCancel();
    // A window timer fired. Default: nothing.
    virtual void OnTimer(unsigned timerId);
    // A system-menu command; return false to leave it to the default handling (Close then reaches
    // OnCancel). Default: false.
    virtual bool OnSysCommand(unsigned commandId);

    // WM_COMMAND from a control: IDOK and IDCANCEL clicks go to OnOK and OnCancel, anything else to
    // the handler registered for (id, code), if any.
    void dispatchCommand(int controlId, int notificationCode);

    // For the back end: it marks the dialog running while its window exists.
    void setRunning(bool running) { _running = running; }

protected:
    using Handler = std::function<void()>;
    void onCommand(int controlId, int notificationCode, Handler handler);
    void onClicked(int controlId, Handler handler) { onCommand(controlId, BN_CLICKED, std::move(handler)); }
    void onChange(int controlId, Handler handler) { onCommand(controlId, EN_CHANGE, std::move(handler)); }
    void onSelChange(int controlId, Handler handler) { onCommand(controlId, CBN_SELCHANGE, std::move(handler)); }

    void endDialog(int result);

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
    bool hasSystemMenu() const;
    void appendSystemMenuItem(unsigned commandId, const std::string& text);
    void setIcon(int iconResourceId);
    // A message box owned by this dialog.
    int messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                   MessageButtons buttons = MessageButtons::OK);
    std::optional<std::string> openFileDialog(const FileOpenRequest& request);

private:
    int _templateId;
    bool _running = false;
    std::map<std::pair<int, int>, Handler> _handlers;
};

} // namespace Tovra::UI
