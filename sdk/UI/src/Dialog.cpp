/*
 * Dialog hands each window and control operation to the current back end and passes itself, so the
 * back end can find the window it built for this dialog. doModal gives the whole modal run to the
 * back end. Commands come back from the back end through dispatchCommand and
 * dispatchWindowCommand, which reach the virtual handlers or the handlers stored by onCommand. By
 * default OnOK and OnCancel end the dialog through endDialog. Without a back end, every call here
 * throws IllegalStateException from backend().
 */
#include "Tovra/UI/Dialog.h"

namespace Tovra::UI {

Dialog::Dialog(int templateId) : _templateId(templateId) {}

Dialog::~Dialog() = default;

// The result is whatever the back end's run returns; a back end that cannot show windows throws
// here instead.
Result Dialog::doModal()
{
    return backend().runModal(*this);
}

bool Dialog::OnInitDialog()
{
    return true;
}

void Dialog::OnOK()
{
    endDialog(Result::OK);
}

void Dialog::OnCancel()
{
    endDialog(Result::Cancel);
}

void Dialog::OnTimer(unsigned) {}

void Dialog::OnAbout() {}

void Dialog::dispatchCommand(int controlId, Notification notification)
{
    // OK and Cancel clicks are routed to the virtual handlers before the map is searched, so a
    // handler stored by onCommand for these two pairs is never called.
    if (notification == Notification::Clicked && controlId == OK_BUTTON) return OnOK();
    if (notification == Notification::Clicked && controlId == CANCEL_BUTTON) return OnCancel();
    // The key is the (control, notification) pair; a pair with no handler is ignored.
    auto it = _handlers.find({controlId, notification});
    if (it != _handlers.end()) it->second();
}

void Dialog::dispatchWindowCommand(WindowCommand command)
{
    // Closing goes through OnCancel, so an override of OnCancel decides whether the close box ends
    // the dialog; every other window command reaches OnAbout.
    if (command == WindowCommand::Close) return OnCancel();
    OnAbout();
}

void Dialog::onCommand(int controlId, Notification notification, Handler handler)
{
    // Storing a handler for a pair that already has one replaces it.
    _handlers[{controlId, notification}] = std::move(handler);
}

// Each wrapper below only names the control by its template id; what an unknown id does is up to
// the back end.
void Dialog::endDialog(Result result) { backend().endDialog(*this, result); }
std::string Dialog::windowText() const { return backend().windowText(*this); }
void Dialog::setWindowText(const std::string& text) { backend().setWindowText(*this, text); }
std::string Dialog::itemText(int id) const { return backend().controlText(*this, id); }
void Dialog::setItemText(int id, const std::string& text) { backend().setControlText(*this, id, text); }
bool Dialog::isItemEnabled(int id) const { return backend().isControlEnabled(*this, id); }
void Dialog::enableItem(int id, bool enable) { backend().enableControl(*this, id, enable); }
bool Dialog::isItemVisible(int id) const { return backend().isControlVisible(*this, id); }
void Dialog::showItem(int id, bool show) { backend().showControl(*this, id, show); }
bool Dialog::isChecked(int id) const { return backend().isChecked(*this, id); }
void Dialog::setChecked(int id, bool checked) { backend().setChecked(*this, id, checked); }
int Dialog::comboSelection(int id) const { return backend().comboSelection(*this, id); }
void Dialog::setComboSelection(int id, int index) { backend().setComboSelection(*this, id, index); }
void Dialog::setFocus(int id) { backend().setFocus(*this, id); }
void Dialog::setTimer(unsigned id, unsigned periodMs) { backend().setTimer(*this, id, periodMs); }
void Dialog::killTimer(unsigned id) { backend().killTimer(*this, id); }
bool Dialog::offerAbout(const std::string& text) { return backend().offerAbout(*this, text); }
void Dialog::setIcon(int iconResourceId) { backend().setIcon(*this, iconResourceId); }

Result Dialog::messageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons)
{
    return backend().messageBox(this, text, caption, icon, buttons);
}

std::optional<std::string> Dialog::openFileDialog(const FileOpenRequest& request)
{
    return backend().openFileDialog(this, request);
}

} // namespace Tovra::UI
