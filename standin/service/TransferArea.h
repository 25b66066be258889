#pragma once
// The transfer endpoints the stand-in tool talks to (JSON over HTTPS on the transfer listener).
// A run is: hello (password, account state, key and module checks) -> requests -> bye.
// Transfer.cpp holds sessions, faults, uploads and downloads; TransferItems.cpp the requests on
// stored items (search and enumeration, versions, delete, purge, put back). Protocol:
// standin/README.md.
#include "Service.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <optional>

namespace standin {

struct TransferSession {
  QString id, login, word, op;
  int snapshot = 0;  // digits glued to the module: reads come from snapshot n (classic)
  qint64 lastSeen = 0;
  bool transferring = false;
};

struct TransferUpload {
  QString session, login, path, staging;
  Area area = Area::Files;
  qint64 size = 0, mtime = 0, received = 0;
  int mode = -1;  // the permission bits the tool sent (-1: none)
};

// A fault rule's effect on one request.
struct TransferFault {
  std::optional<Reply> replace;  // answered instead of the request
  int delayMs = 0;
  QString holdUntil;       // answered once a file of this path exists
  qint64 cutAt = -1;       // the answer's body cut after this many bytes
  bool malformed = false;  // the answer's body cut in the middle
};

class TransferArea : public QObject {
 public:
  explicit TransferArea(Service& service);
  void install();
  void setLinkKBps(double kbps) { linkKBps_ = kbps; }

 private:
  using Body = std::function<Reply(TransferSession&)>;
  void add(const QByteArray& method, const char* path, Reply (TransferArea::*fn)(const Request&));

  TransferFault fault(const QString& subject, const QString& login, const QString& word);
  TransferSession* session(const Request& r);
  // Runs `body` for a request of a live session, with the faults on "<op> <path>" applied.
  Reply withSession(const Request& r, const QString& op, const QString& path, const Body& body);
  void expireSessions();
  void dropUploadsOf(const QString& sessionId);
  bool otherSessionTransferring(const TransferSession& self) const;
  // The folder and server path a read names: the session's snapshot, or (classic) the search
  // window's "/<n>/..." when no top-level folder "<n>" exists and snapshot n does.
  std::pair<Source, QString> resolve(const TransferSession& s, const QString& rawPath, Area area = Area::Files) const;

  Reply hello(const Request& r);
  Reply bye(const Request& r);
  Reply stat(const Request& r);
  Reply mkdir(const Request& r);
  Reply openUpload(TransferSession& s, const QString& rawPath, Area area, double size, qint64 mtime, int mode,
                   QString* id);
  Reply putBegin(const Request& r);
  bool append(TransferUpload& u, qint64 offset, const QByteArray& data);
  Reply commit(TransferSession& s, const QString& id);
  Reply putChunk(const Request& r);
  Reply putCommit(const Request& r);
  Reply putAbort(const Request& r);
  Reply putWhole(const Request& r);
  Reply get(const Request& r);
  Reply list(const Request& r);
  Reply quota(const Request& r);
  Reply rename(const Request& r);
  Reply rate(const Request& r);
  Reply probeUp(const Request& r);
  Reply probeDown(const Request& r);
  // TransferItems.cpp
  Reply find(const Request& r);
  Reply versions(const Request& r);
  Reply deleteItems(const Request& r);
  Reply putBack(const Request& r);

  Service& service_;
  QHash<QString, TransferSession> sessions_;
  QHash<QString, TransferUpload> uploads_;
  quint64 nextUpload_ = 0;
  double linkKBps_ = 0;  // 0: unlimited (rates are measured)
};

// Shared by the transfer files.
namespace transfer {
Reply fail(int exitCode, const QStringList& lines, const QStringList& stdoutLines = {});
Reply ok(QJsonObject fields = {});
QString param(const QByteArray& query, const QByteArray& name);
// A normalised server path, or empty when it holds "." or ".." components.
QString safePath(const QString& raw);
// Names TAV listings, searches and enumerations never show.
bool hiddenFromListings(const QString& path);
QJsonObject entryJson(const StoredFile& f);
}  // namespace transfer

}  // namespace standin
