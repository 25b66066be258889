#pragma once
// Which program the widgets run in. The daemon's widgets differ in a few places (the selection of
// outlines and tables, the scroller's knob colours); every program sets its flavour once at start,
// before it builds a window. The monitor uses the main application's.

namespace widgets {

enum class Flavour { MainApplication, Daemon };

Flavour flavour();
void setFlavour(Flavour flavour);

}  // namespace widgets
