#pragma once
// The running main application's one command on the D-Bus session bus, "BringToFront": it shows
// its front window (the main window, the login window, or the question it is asking) and
// activates it. Owning the bus name is also the main application's single-instance guard: one
// main application per brand and state folder, so a second start (the monitor's Open, the menu
// entry, the command line) hands over to the running one.
#include <QString>

namespace mainappcommands {

inline constexpr const char* kObjectPath = "/test/vudizuv/ZedividivoRid";
inline constexpr const char* kInterface = "test.vudizuv.ZedividivoRid";
inline constexpr const char* kBringToFront = "BringToFront";

// "test.vudizuv.ZedividivoRid.<brand>", with VUDIZUV_ROOT set followed by ".r<hash of the root>".
QString busName(bool firstBrand);

// Asks the running main application of this brand and state folder to bring its window to the
// front and waits for its answer; false when none answered (none runs, or there is no session
// bus).
bool bringToFront(bool firstBrand);

// The same request without waiting for the answer, for a caller that must not block: true when a
// main application of this brand and state folder owns the name and the request was sent.
bool askToComeToFront(bool firstBrand);

}  // namespace mainappcommands
