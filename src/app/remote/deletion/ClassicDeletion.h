#pragma once
// A classic account's deletion on the main thread's event loop: the prepared delete script
// requests go out one at a time (the finish of request k sends request k+1), and every byte of
// every reply is appended to the deleted-items buffer, which the local backup database reads
// afterwards ("unlink" lines name the deleted paths).
//
// One deletion at a time. Cancel stops the request in flight and drops the rest; what arrived
// before stays in the buffer, of the stopped reply only its whole lines. A failed request ends the deletion the same
// way, reported as a failure (the caller applies nothing then; the bytes stay for the next database step).
#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

class ClassicDeletion : public QObject {
 public:
  enum class End { Finished, Cancelled, Failed };
  struct Outcome {
    End end = End::Finished;
    int completedRequests = 0;  // mNumberOfDeletions when the deletion ended
    int errorCode = 0;          // the network error of a failed request
  };
  using Done = std::function<void(const Outcome&)>;

  // `deletedItems` (deletedFolders_) outlives this object. `done` runs once per deletion, on the
  // main thread, after the object is idle again (it may start the next deletion).
  ClassicDeletion(QByteArray& deletedItems, Done done, QObject* parent = nullptr);
  ~ClassicDeletion() override;

  // Sends `urls[0]`; false (nothing sent) when the list is empty or a deletion runs.
  bool start(const QStringList& urls);
  // Stops the running deletion: the request in flight is aborted and its bytes so far kept,
  // the remaining requests dropped, and `done` told Cancelled. Nothing when idle.
  void cancel();

  bool isRunning() const { return reply_ != nullptr; }
  // Requests completed in the running deletion.
  int numberOfDeletions() const { return completed_; }

 private:
  void send();
  void onFinished(QNetworkReply* reply);
  void finish(const Outcome& outcome);
  void keepWholeLinesOfLastReply();

  QByteArray& deletedItems_;
  Done done_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  QNetworkReply* reply_ = nullptr;  // the request in flight (mConnectionForDeletion)
  QStringList urls_;                // mUrlArray: emptied whenever a deletion ends
  int completed_ = 0;
  qsizetype replyStart_ = 0;  // where the reply in flight begins in the buffer
};
