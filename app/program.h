// The program's run, from the application object to the exit code:
//   1. the application (icon, no end when the last window closes: the end
//      is the window's to request);
//   2. the requests to end from outside (SIGTERM, end of the session);
//   3. the main window, built by `buildWindow` (its connections connect and
//      their failures show as it is built); a failure that escapes it shows
//      the "Application Error" box and the program ends with code 1;
//      an end requested (SIGTERM) while it is being built ends the program
//      with code 0 as soon as it is built, without showing it;
//   4. the window is shown and activated, and the event loop runs until the
//      end is requested; the window and its components are destroyed, and
//      the exit code is 0.
// The caller creates the QApplication (main.cpp; tests make their own).
#pragma once

#include <functional>
#include <memory>

#include "Unit1.h"

using WindowBuilder = std::function<std::unique_ptr<TForm1>()>;

int runProgram(const WindowBuilder &buildWindow);

// The default builder: a TForm1 from its description.
std::unique_ptr<TForm1> buildMainWindow();

// The application icon (32 x 32 pixels, 16 colours).
constexpr const char *kAppIconResource = ":/icons/zelk_upd.png";
