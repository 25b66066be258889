#pragma once
// What the web scripts keep beside the account store: the latest client version, per account the
// snapshot switch and sub-account root, and web management (hosts switched off, and per account
// and host name a queue of request documents, the session cookie and the replies received).
// Kept in one JSON file (<state>/web.json), written whole after every change.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

class WebState {
 public:
  explicit WebState(const QString& file);

  QString latestVersion() const;
  void setLatestVersion(const QString& version);

  // Classic snapshots: "BackUp_nightly.<n>_<transfer user>" folders are listed while enabled.
  bool snapshotsEnabled(const QString& login) const;
  void setSnapshotsEnabled(const QString& login, bool enabled);
  // False: the switch answers the short refusal ("not configured").
  bool snapshotsConfigured(const QString& login) const;
  void setSnapshotsConfigured(const QString& login, bool configured);

  // The sub-account's folder below the account root ("team1"), empty for none.
  QString subaccountRoot(const QString& login) const;
  void setSubaccountRoot(const QString& login, const QString& folder);

  // Web management.
  bool webManagementEnabled(const QString& login, const QString& host) const;
  void setWebManagementEnabled(const QString& login, const QString& host, bool enabled);

  struct WmRequest {
    QString id;
    QString document;
  };
  // Queues a request document; its "request_id" attribute is kept, else one is given (and
  // written into a document that has none). Returns the id.
  QString queueRequest(const QString& login, const QString& host, const QString& document);
  QList<WmRequest> queued(const QString& login, const QString& host) const;
  // The oldest queued request, now handed out; nothing when the queue is empty.
  std::optional<WmRequest> takeRequest(const QString& login, const QString& host);
  // The cookie of the current session: made when a check finds something queued, kept while
  // requests are handed out, ended when the queue is found empty.
  QString session(const QString& login, const QString& host) const;
  QString openSession(const QString& login, const QString& host);
  void endSession(const QString& login, const QString& host);
  // Stores a decoded reply under its request id (the last request handed out when the reply
  // names none, as "(null)" does).
  QString storeReply(const QString& login, const QString& host, const QString& xmldata);
  QJsonArray replies(const QString& login, const QString& host) const;

 private:
  QJsonObject account(const QString& login) const;
  void setAccountValue(const QString& login, const QString& key, const QJsonValue& value);
  QJsonObject channel(const QString& login, const QString& host) const;
  void setChannel(const QString& login, const QString& host, const QJsonObject& channel);
  void save() const;

  QString file_;
  QJsonObject state_;
};

}  // namespace standin
