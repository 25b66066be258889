#pragma once
// The program flavour of the widget kit: the daemon's widgets differ from the main application's
// in a few places (selection in outlines, scroller knob colours). Each program sets it once at
// start; the monitor keeps the main application's.
namespace widgets {

enum class Flavour { MainApplication, Daemon };

// Process-wide; MainApplication until set.
Flavour flavour();
void setFlavour(Flavour flavour);

}  // namespace widgets
