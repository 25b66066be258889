#pragma once
// The few calls of libX11 the widgets make (where a window lies in the server's tree of windows,
// who owns a selection), taken from the copy the xcb platform plug-in has already loaded: the
// program is neither built nor linked against libX11. `display` arguments are the X connection's
// Display.
namespace widgets::x11 {

struct Calls {
  using InternAtom = unsigned long (*)(void* display, const char* name, int onlyIfExists);
  using GetSelectionOwner = unsigned long (*)(void* display, unsigned long selection);
  using DefaultScreen = int (*)(void* display);
  using QueryTree = int (*)(void* display, unsigned long window, unsigned long* root, unsigned long* parent,
                            unsigned long** children, unsigned int* count);
  using GetWindowProperty = int (*)(void* display, unsigned long window, unsigned long property, long offset,
                                    long length, int remove, unsigned long type, unsigned long* actualType,
                                    int* actualFormat, unsigned long* items, unsigned long* bytesAfter,
                                    unsigned char** data);
  using Free = int (*)(void* data);

  InternAtom internAtom = nullptr;
  GetSelectionOwner selectionOwner = nullptr;
  DefaultScreen defaultScreen = nullptr;
  QueryTree queryTree = nullptr;
  GetWindowProperty getWindowProperty = nullptr;
  Free free = nullptr;
};

// The calls, looked up once; null when libX11 is not loaded (another platform plug-in) or lacks
// one of them.
const Calls* calls();

// The application's X connection (a Display); null on any platform but xcb.
void* display();

}  // namespace widgets::x11
