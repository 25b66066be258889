#pragma once
// Sends the e-mail reports of finished jobs without holding the daemon's event loop: each request
// is a snapshot made when the job ended, sent from a thread of its own, so the next job may start
// meanwhile and never changes a report being sent. The answer comes back on the owner's thread.
#include "common/network/SynchronousWrapper.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <vector>

class EmailSender : public QObject {
  Q_OBJECT
 public:
  explicit EmailSender(QObject* parent = nullptr);
  // Waits for the requests still under way.
  ~EmailSender() override;

  // `done` runs on this object's thread with the request's error (none on success).
  void send(const URLRequest& request, const QString& proxyUser, const QString& proxyPassword,
            std::function<void(const platform::Error& error)> done);
  // Whether a request is still under way.
  bool busy() const;

 private:
  std::vector<QThread*> threads_;
};
