/*
 * Runs each request on its own thread and posts the outcome back to the owner's event loop, where
 * `done` is called. `threads_` holds the unfinished ones and is what busy() looks at.
 */
#include "daemon/reports/EmailSender.h"

#include <QPointer>

EmailSender::EmailSender(QObject* parent) : QObject(parent) {}

EmailSender::~EmailSender() {
  // The finished handler is queued to this object's thread, so it cannot erase from `threads_`
  // during this loop.
  for (QThread* thread : threads_) {
    thread->wait();
    delete thread;
  }
}

void EmailSender::send(const URLRequest& request, const QString& proxyUser, const QString& proxyPassword,
                       std::function<void(const platform::Error& error)> done) {
  QPointer<EmailSender> self(this);
  QThread* thread = QThread::create([self, request, proxyUser, proxyPassword, done = std::move(done)] {
    platform::Error error;
    {
      SynchronousWrapper wrapper;
      if (!proxyUser.isEmpty() || !proxyPassword.isEmpty()) wrapper.setUserName(proxyUser, proxyPassword);
      wrapper.sendSynchronousRequest(request, &error);
    }
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [done, error] {
          if (done) done(error);
        },
        Qt::QueuedConnection);
  });
  // Listed before it starts, so busy() is true from the moment send() returns.
  threads_.push_back(thread);
  connect(thread, &QThread::finished, this, [this, thread] {
    std::erase(threads_, thread);
    thread->deleteLater();
  });
  thread->start();
}

bool EmailSender::busy() const { return !threads_.empty(); }
