// The factory's "ColorConsoleChannel": as WindowsConsoleChannel, and on a console each line
// takes the colour of its priority. On Windows the text attribute becomes the background found
// at construction plus the colour, and is restored after the line; on other systems a terminal
// gets the colour as an ANSI escape sequence and a reset after the line. Output that is not a
// console or terminal stays plain.
//
// Properties: "enableColors" ("true" or anything else for off; default on) and "fatalColor",
// "criticalColor", "errorColor", "warningColor", "noticeColor", "informationColor",
// "debugColor", "traceColor" with colour names, compared without regard to case: "default"
// (the console's text colour found at construction), "black", "red", "green", "brown", "blue",
// "magenta", "cyan", "gray", "darkGray", "lightRed", "lightGreen", "yellow", "lightBlue",
// "lightMagenta", "lightCyan", "white". Other values raise InvalidArgumentException
// "Invalid color value". Defaults: fatal, critical, error lightRed; warning yellow; notice and
// information default; debug and trace gray. Set properties before logging starts.
#pragma once

#include "Tovra/Channel.h"

namespace Tovra {

class WindowsColorConsoleChannel : public Channel {
public:
    using Ptr = AutoPtr<WindowsColorConsoleChannel>;

    // The console colour values (the Windows text attribute's foreground bits).
    enum Color {
        CC_BLACK = 0, CC_BLUE = 1, CC_GREEN = 2, CC_CYAN = 3, CC_RED = 4, CC_MAGENTA = 5,
        CC_BROWN = 6, CC_GRAY = 7, CC_DARKGRAY = 8, CC_LIGHTBLUE = 9, CC_LIGHTGREEN = 10,
        CC_LIGHTCYAN = 11, CC_LIGHTRED = 12, CC_LIGHTMAGENTA = 13, CC_YELLOW = 14, CC_WHITE = 15,
        CC_DEFAULT = -1 // the text colour found at construction
    };

    WindowsColorConsoleChannel();
    void log(const Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    // "enableColors" → "true"/"false"; colour properties → the colour's name.
    std::string getProperty(const std::string& name) const override;

protected:
    ~WindowsColorConsoleChannel() override = default;

private:
    void initConsole();
    void write(const std::string& text, int color);
    static int parseColor(const std::string& value);
    static std::string formatColor(int color);

    bool _enableColors = true;
    void* _hConsole = nullptr; // the standard output handle (Windows only)
    bool _isConsole = false;
    int _originalAttr = CC_WHITE; // the console's text attribute at construction
    int _colors[9];
};

} // namespace Tovra
