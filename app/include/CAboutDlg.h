// The about box (template 100): product name and version and the copyright line from the
// program's own version information, and a button that opens the product's web page
// ("product.url" of the application configuration). Opened modally without parent from the
// status window's About entry (its window menu, or its title bar's menu) and the settings dialog.
//
// Threads: the user-interface thread.
#pragma once

#include "Tovra/UI/Dialog.h"

class CAboutDlg : public Tovra::UI::Dialog {
public:
    CAboutDlg();

    bool OnInitDialog() override;

private:
    void openWebsite();
};
