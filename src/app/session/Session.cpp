/*
 * Holds the process-wide session pointer, which is borrowed and never deleted here.
 */
#include "app/session/Session.h"

namespace session {

namespace {
Session* gCurrent = nullptr;
}  // namespace

Session* current() { return gCurrent; }

void setCurrent(Session* session) { gCurrent = session; }

}  // namespace session
