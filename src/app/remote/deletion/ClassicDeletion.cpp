#include "app/remote/deletion/ClassicDeletion.h"

#include "common/network/NetworkTrust.h"
#include "common/network/ProxyController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// The delete scripts may take long on big folders; a silent server still ends the request.
constexpr int kRequestTimeoutMs = 900 * 1000;
// However it trickles, one delete request ends within this time, and its reply (a line per item
// removed) is dropped past this size, far above any real deletion's.
constexpr int kRequestDeadlineMs = 4 * 3600 * 1000;
constexpr qsizetype kMaxReplyBytes = qsizetype(256) * 1024 * 1024;
}  // namespace

ClassicDeletion::ClassicDeletion(QByteArray& deletedItems, Done done, QObject* parent)
    : QObject(parent),
      deletedItems_(deletedItems),
      done_(std::move(done)),
      manager_(std::make_unique<QNetworkAccessManager>()) {
  common::installTrustedAuthorities();
  manager_->setProxy(ProxyController::networkProxyFromSettings());
}

ClassicDeletion::~ClassicDeletion() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

bool ClassicDeletion::start(const QStringList& urls) {
  if (urls.isEmpty() || isRunning()) return false;
  urls_ = urls;
  completed_ = 0;
  send();
  return true;
}

void ClassicDeletion::send() {
  // The requests are escaped already; they go out byte for byte.
  QNetworkRequest request(QUrl::fromEncoded(urls_.at(completed_).toUtf8(), QUrl::StrictMode));
  request.setTransferTimeout(kRequestTimeoutMs);
  QNetworkReply* reply = manager_->get(request);
  reply_ = reply;
  replyStart_ = deletedItems_.size();
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    deletedItems_.append(reply->readAll());
    if (deletedItems_.size() - replyStart_ > kMaxReplyBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(kRequestDeadlineMs);
}

void ClassicDeletion::onFinished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != reply_) return;
  deletedItems_.append(reply->readAll());
  reply_ = nullptr;
  if (reply->error() != QNetworkReply::NoError) {
    keepWholeLinesOfLastReply();
    finish({End::Failed, completed_, int(reply->error())});
    return;
  }
  ++completed_;
  if (completed_ < urls_.size()) {
    send();
    return;
  }
  finish({End::Finished, completed_, 0});
}

void ClassicDeletion::cancel() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  deletedItems_.append(reply->readAll());
  reply->abort();
  reply->deleteLater();
  keepWholeLinesOfLastReply();
  finish({End::Cancelled, completed_, 0});
}

void ClassicDeletion::keepWholeLinesOfLastReply() {
  // A line cut off by the end of the transfer could name a different path than the server
  // removed ("unlink /Docs/a" of "unlink /Docs/a.txt"); only whole lines are applied.
  const qsizetype lastLineEnd = deletedItems_.lastIndexOf('\n');
  deletedItems_.truncate(lastLineEnd >= replyStart_ ? lastLineEnd + 1 : replyStart_);
}

void ClassicDeletion::finish(const Outcome& outcome) {
  urls_.clear();
  completed_ = 0;
  if (done_) done_(outcome);
}
