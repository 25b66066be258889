#include "widgets/WidgetFlavour.h"

namespace widgets {
namespace {
Flavour currentFlavour = Flavour::MainApplication;  // widgets live on the main thread only
}  // namespace

Flavour flavour() { return currentFlavour; }
void setFlavour(Flavour flavour) { currentFlavour = flavour; }

}  // namespace widgets
