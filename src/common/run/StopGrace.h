#pragma once
// How long a transfer tool asked to end (signal 15, besides the cancel file) is given before it is
// killed. A tool asked to end finishes the request it cannot take back (a file the service is
// storing) and prints its record; one still running this long after the request is killed.
//
// Header only and free of the rest of the tree: the stand-in transfer tool reads it too, so that
// it waits for a stored file's answer at least as long as the client waits before it kills.
#include <chrono>

namespace run {

inline constexpr std::chrono::milliseconds kStopGrace{15000};

}  // namespace run
