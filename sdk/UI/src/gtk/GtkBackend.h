// Linux only: the GTK 3 back end, real windows built from the registered dialog templates.
//
// Each runModal builds the window (GtkLayout.h arranges it), calls OnInitDialog, shows it and
// runs a main loop of its own until endDialog; dialogs and message boxes nest. Everything
// happens on the thread that created the back end, which GTK then owns.
//
// Which user actions notify, and which changes made by code do not, follows Backend.h: the
// signal handlers that would report a change made by code are blocked around it. No exception
// from a dialog reaches GTK: the calls into a dialog are caught at the signal boundary and
// logged on the "UI" logger.
#pragma once

#include "Tovra/UI/Backend.h"
#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/DialogTemplate.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::UI {

class GtkBackend;

struct GtkDialogWindow;

struct GtkControl {
    GtkDialogWindow* window = nullptr;
    const ControlTemplate* source = nullptr;
    GtkWidget* widget = nullptr;
    std::string text; // as the dialog set it, "&" markers included (not kept for edit boxes)
    gulong notifyHandler = 0;
    bool byCode = false; // set while code changes the control: the typing filters stand aside
};

struct GtkDialogWindow {
    GtkBackend* backend = nullptr;
    Dialog* dialog = nullptr;
    const DialogTemplate* source = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* headerBar = nullptr;
    GtkWidget* menuButton = nullptr;
    GtkWidget* aboutItem = nullptr;
    GtkWidget* defaultButton = nullptr;
    std::vector<std::unique_ptr<GtkControl>> controls; // in template order
    std::map<unsigned, guint> timers;                  // timer id -> main loop source
    GMainLoop* loop = nullptr;
    int iconId = 0;
    bool ended = false;
    Result result = Result::None;

    // Null for an id the window lacks; -1 (the unnamed labels) is never found.
    GtkControl* control(int id) const;
};

class GtkBackend : public Backend {
public:
    // Opens the display; throws SystemException when there is none.
    GtkBackend();
    ~GtkBackend() override;

    Result runModal(Dialog& dialog) override;
    void endDialog(Dialog& dialog, Result result) override;
    std::string windowText(const Dialog& dialog) const override;
    void setWindowText(Dialog& dialog, const std::string& text) override;
    std::string controlText(const Dialog& dialog, int id) const override;
    void setControlText(Dialog& dialog, int id, const std::string& text) override;
    bool isControlEnabled(const Dialog& dialog, int id) const override;
    void enableControl(Dialog& dialog, int id, bool enable) override;
    bool isControlVisible(const Dialog& dialog, int id) const override;
    void showControl(Dialog& dialog, int id, bool show) override;
    bool isChecked(const Dialog& dialog, int id) const override;
    void setChecked(Dialog& dialog, int id, bool checked) override;
    int comboSelection(const Dialog& dialog, int id) const override;
    void setComboSelection(Dialog& dialog, int id, int index) override;
    void setFocus(Dialog& dialog, int id) override;
    void setTimer(Dialog& dialog, unsigned id, unsigned periodMs) override;
    void killTimer(Dialog& dialog, unsigned id) override;
    bool offerAbout(Dialog& dialog, const std::string& text) override;
    void setIcon(Dialog& dialog, int iconResourceId) override;
    Result messageBox(Dialog* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                      MessageButtons buttons) override;
    std::optional<std::string> openFileDialog(Dialog* owner, const FileOpenRequest& request) override;
    bool openUrl(const std::string& url) override;
    std::string loadString(int id) const override;

    // The running dialog's window, null when it is not running.
    GtkDialogWindow* find(const Dialog& dialog) const;
    const std::vector<std::unique_ptr<GtkDialogWindow>>& windows() const { return _windows; }

    // The signal handlers' way into the dialogs (GtkBackend.cpp).
    void notify(GtkDialogWindow& window, int id, Notification notification);
    void windowCommand(GtkDialogWindow& window, WindowCommand command);
    void pressEnter(GtkDialogWindow& window);

private:
    GtkControl* control(const Dialog& dialog, int id) const;
    GtkWindow* ownerWindow(Dialog* owner) const;
    void destroyWindow(GtkDialogWindow& window);

    std::vector<std::unique_ptr<GtkDialogWindow>> _windows; // the running dialogs, innermost last
};

// Builds the dialog's window and its controls from the template (GtkControls.cpp).
void buildWindow(GtkDialogWindow& window, GtkWindow* owner);
// Shows a control's text as its kind and flags say: "&" mnemonics or the text as it is.
void showControlText(GtkControl& control, const std::string& text);
// The text GTK shows for a text with "&" mnemonics: "_" marks the mnemonic, a literal "_" doubles.
std::string gtkMnemonic(const std::string& marked);
// The pixbufs of an icon resource (the images of its .ico file), empty when there is none or it
// cannot be read (GtkIcons.cpp). The caller owns the list and its references.
GList* loadIconImages(int iconId);
// The file chooser's filter for FileFilter::Programs: files the user may execute (GtkDialogs.cpp).
GtkFileFilter* newProgramsFilter();

} // namespace Tovra::UI
