#include "widgets/WidgetFlavour.h"

#include <atomic>

namespace widgets {

namespace {
std::atomic<Flavour> currentFlavour{Flavour::MainApplication};
}  // namespace

Flavour flavour() { return currentFlavour.load(); }

void setFlavour(Flavour flavour) { currentFlavour.store(flavour); }

}  // namespace widgets
