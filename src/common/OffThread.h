#pragma once

#include <functional>

class QObject;

// Work that may hold the GUI thread longer than a frame (decoding a picture, reading a big
// file) runs on a small pool of its own; done then runs on the thread of context, and never
// once context is gone. A pool thread is never waited for at exit.
namespace OffThread {

void run(QObject *context, std::function<void()> work, std::function<void()> done);

} // namespace OffThread
