// Linux only (GTK back end): how a dialog template's controls are arranged in rows and columns.
//
// Templates place controls in dialog units, exact for the Win32 dialog manager. Here those
// positions only say which controls belong together: the plan below keeps their order and
// neighbourhood (rows of a form, group boxes around their rows, the button row) and leaves the
// sizes to GTK, so that texts are never cut off at another font or scale. The plan is plain data
// so that the rules can be checked without a display.
#pragma once

#include "Tovra/UI/DialogTemplate.h"

#include <cstddef>
#include <map>
#include <vector>

namespace Tovra::UI::GtkLayout {

// One control's place in its container's grid. Controls are named by their index in the
// template's control list (ids repeat: every unnamed label is -1).
struct Cell {
    std::size_t control = 0;
    int row = 0;
    int column = 0;
    int span = 1;
    // Takes the width left over in its row (a field or text running to the container's right).
    bool stretch = false;
    // Sits at the top of a row taller than itself (the label beside a text of several lines).
    bool top = false;
};

struct Box {
    std::vector<Cell> cells; // in row order, then left to right
    int rows = 0;
    int columns = 0;
};

struct Plan {
    Box dialog;                                // the dialog's own area
    std::map<std::size_t, Box> groups;         // the inside of each group box, by its control index
    std::vector<std::size_t> leftButtons;      // the bottom button row, left part, left to right
    std::vector<std::size_t> rightButtons;     // and right part
};

Plan arrange(const DialogTemplate& dialogTemplate);

} // namespace Tovra::UI::GtkLayout
