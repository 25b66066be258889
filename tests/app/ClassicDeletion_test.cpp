// A classic account's deletion: the delete script requests (batches numbered from 1, the length
// limit, refused paths, escaping) and their sending one at a time against the stand-in service,
// with cancel between requests and a failed request.
#include "app/remote/deletion/ClassicDeletion.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/tree/RemoteRequests.h"
#include "app/session/SessionAccount.h"
#include "common/network/NetworkTrust.h"
#include "common/remote/DeletionRequests.h"
#include "common/text/UrlExtensions.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

using namespace deletionrequests;

namespace {

SessionAccount classicAccount(const QString& webDAVHost, const QString& mainServer = "server1.vudizuv.test") {
  SessionAccount a;
  a.setCurrentVudizuvUserName("alice");
  a.setCurrentVudizuvPassword("pw1");
  a.setCurrentTransferLogin("kv123");
  a.setCurrentDerivudUserPassword("x&p=w+1");
  a.setWebDAVServerName(webDAVHost);
  a.setCurrentMainServerName(mainServer);
  return a;
}

// The "pathN" fields of a request in order, as the numbers and the decoded values.
QList<QPair<int, QString>> pathFields(const QString& url) {
  QList<QPair<int, QString>> fields;
  static const QRegularExpression field(QStringLiteral("&path(\\d+)=([^&]*)"));
  for (auto it = field.globalMatch(url); it.hasNext();) {
    const auto m = it.next();
    fields.append({m.captured(1).toInt(), QUrl::fromPercentEncoding(m.captured(2).toLatin1())});
  }
  return fields;
}

QStringList manyPaths(const QString& folder, int count, int nameLength = 1) {
  QStringList paths;
  for (int i = 0; i < count; ++i) paths << QStringLiteral("/%1/%2%3").arg(folder, QString(nameLength, u'n')).arg(i);
  return paths;
}

}  // namespace

TEST(DeletionRequests, BatchesHoldAtMost25PathsNumberedFromOneEach) {
  const QString base = batchBase(remoterequests::deleteScriptLogin(classicAccount("webdav5.vudizuv.test")));
  const Batches b = batchRequests(base, manyPaths("d", 60));
  ASSERT_EQ(b.urls.size(), 3);
  QStringList all;
  for (int r = 0; r < 3; ++r) {
    const auto fields = pathFields(b.urls[r]);
    ASSERT_EQ(fields.size(), r < 2 ? 25 : 10);
    for (int i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].first, i + 1);
    for (const auto& f : fields) all << f.second;
    EXPECT_TRUE(b.urls[r].startsWith(base));
  }
  EXPECT_EQ(all, manyPaths("d", 60));
  EXPECT_TRUE(b.refused.isEmpty());
}

TEST(DeletionRequests, ScriptAndCredentialsFollowTheAccount) {
  // The user name and password arrive whole: "&", "=" and "+" are escaped as query values.
  const QString escaped = QStringLiteral("?user=kv123&password=x%26p%3Dw%2B1");
  EXPECT_EQ(batchBase(remoterequests::deleteScriptLogin(classicAccount("webdav5.vudizuv.test"))),
            "https://webdav5.vudizuv.test/cgi-bin/delete_mac_long_1206.cgi" + escaped);
  EXPECT_EQ(batchBase(remoterequests::deleteScriptLogin(classicAccount("webdav5.vudizuv.test", "www.vudizuv.test"))),
            "https://webdav5.vudizuv.test/cgi-bin/delete_mac_1206.cgi" + escaped);
  EXPECT_EQ(singleRequest(remoterequests::deleteScriptLogin(classicAccount("h")), "/a b+c&d%#.txt"),
            "https://h/cgi-bin/delete_long.cgi" + escaped + "&path=/a%20bplus_encode_maccand_encode_macd%25%23.txt");
  EXPECT_EQ(singleRequest(remoterequests::deleteScriptLogin(classicAccount("h", "www.h")), "/x"),
            "https://h/cgi-bin/delete.cgi" + escaped + "&path=/x");
}

TEST(DeletionRequests, RefusedPathsUseNoNumberAndNeverReachARequest) {
  const QString base = batchBase(remoterequests::deleteScriptLogin(classicAccount("h")));
  const Batches b = batchRequests(base, {"/a", "/b;c", "/c", ".", "/d+e&f"});
  ASSERT_EQ(b.urls.size(), 1);
  const QList<QPair<int, QString>> expected = {{1, "/a"},
                                               {2, "/c"},
                                               {3, "/dplus_encode_mace"
                                                   "and_encode_macf"}};
  EXPECT_EQ(pathFields(b.urls[0]), expected);
  EXPECT_EQ(b.refused, QStringList({"/b;c", "."}));
  // Only refused paths: no request at all.
  EXPECT_TRUE(batchRequests(base, {"..", "/x;y"}).urls.isEmpty());

  struct Case {
    QString path;
    bool deletable;
  };
  for (const Case& c : {Case{"/Docs/a.txt", true}, Case{"/a=b", false}, Case{"/a/../b", false}, Case{"/a/./b", false},
                        Case{"/a;b", false}, Case{"", false}, Case{"/x+y&z", true}}) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(isDeletablePath(c.path), c.deletable);
    EXPECT_EQ(singleRequest(remoterequests::deleteScriptLogin(classicAccount("h")), c.path).isEmpty(), !c.deletable);
  }
}

TEST(DeletionRequests, LongPathsMoveToTheNextRequestAndAnUnsendablePathStopsTheBatching) {
  const QString base = batchBase(remoterequests::deleteScriptLogin(classicAccount("h")));
  // Each path is about 1,000 characters: fewer than 25 fit below the limit.
  const QStringList paths = manyPaths("long", 30, 1000);
  const Batches b = batchRequests(base, paths);
  ASSERT_GT(b.urls.size(), 1);
  QStringList all;
  for (const QString& url : b.urls) {
    const auto fields = pathFields(url);
    // Each request stops exactly where the next path would reach the limit.
    EXPECT_LT(stringByAddingRFC3875PercentEscapesUsingEncoding(url).size(), kMaxRequestLength);
    if (all.size() + fields.size() < paths.size()) {
      const QString candidate =
          url + QStringLiteral("&path%1=").arg(fields.size() + 1) + paths.at(all.size() + fields.size());
      EXPECT_GE(stringByAddingRFC3875PercentEscapesUsingEncoding(candidate).size(), kMaxRequestLength);
    }
    for (const auto& f : fields) all << f.second;
  }
  EXPECT_EQ(all, paths);
  EXPECT_TRUE(b.tooLong.isEmpty());

  const QString huge = "/" + QString(9000, u'h');
  const Batches stopped = batchRequests(base, {"/a", huge, "/b"});
  EXPECT_EQ(stopped.tooLong, huge);
  ASSERT_EQ(stopped.urls.size(), 1);
  EXPECT_EQ(pathFields(stopped.urls[0]), (QList<QPair<int, QString>>{{1, "/a"}}));
}

namespace {

class ClassicDeletionStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    ASSERT_TRUE(service_.createAccount({{"login", "alice"},
                                        {"password", "pw1"},
                                        {"type", "VUDIZUV"},
                                        {"transferUser", "kv123"},
                                        {"transferPassword", "x&p=w+1"}}));
  }
  // The account's WebDAV host is the stand-in's TLS listener.
  SessionAccount account() const { return classicAccount(QUrl(service_.webTlsBase()).authority()); }
  QStringList seed(const QString& folder, int count) {
    const QStringList paths = manyPaths(folder, count);
    for (const QString& p : paths) EXPECT_TRUE(service_.seedFile("alice", p, "x"));
    return paths;
  }
  QStringList deleteRequests() {
    QStringList paths;
    for (const QJsonValue& v : service_.requests()) {
      const QString path = v.toObject().value("path").toString();
      if (path.contains("/cgi-bin/delete")) paths << path;
    }
    return paths;
  }
  bool exists(const QString& path) {
    for (const QJsonValue& v : service_.dump("alice").value("entries").toArray())
      if (v.toObject().value("path").toString() == path) return true;
    return false;
  }
  int unlinkLines() const { return QString::fromUtf8(deleted_).count(QStringLiteral("unlink ")); }
  bool runToEnd(const QStringList& urls) {
    outcome_.reset();
    if (!deletion_.start(urls)) return false;
    return vztest::waitUntil([&] { return outcome_.has_value(); });
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  QByteArray deleted_;
  std::optional<ClassicDeletion::Outcome> outcome_;
  ClassicDeletion deletion_{deleted_, [this](const ClassicDeletion::Outcome& o) { outcome_ = o; }};
};

}  // namespace

TEST_F(ClassicDeletionStandin, SixtyPathsGoOutInThreeRequestsAndTheStoreLosesExactlyThem) {
  QStringList paths = seed("del", 60);
  ASSERT_TRUE(service_.seedFile("alice", "/keep/k.txt", "k"));
  ASSERT_TRUE(service_.seedFile("alice", "/odd/a+b&c.txt", "o"));
  paths << "/odd/a+b&c.txt";
  const Batches b = batchRequests(batchBase(remoterequests::deleteScriptLogin(account())), paths);
  ASSERT_EQ(b.urls.size(), 3);

  ASSERT_TRUE(runToEnd(b.urls));
  EXPECT_EQ(outcome_->end, ClassicDeletion::End::Finished);
  EXPECT_EQ(outcome_->completedRequests, 3);
  EXPECT_FALSE(deletion_.isRunning());
  const QStringList requests = deleteRequests();
  ASSERT_EQ(requests.size(), 3);
  for (const QString& r : requests) EXPECT_TRUE(r.contains("delete_mac_long_1206.cgi")) << r.toStdString();
  EXPECT_EQ(unlinkLines(), 61);
  EXPECT_TRUE(deleted_.contains("//odd/a+b&c.txt\n"));
  EXPECT_FALSE(exists("/odd/a+b&c.txt"));
  EXPECT_FALSE(exists("/del/n0"));
  EXPECT_FALSE(exists("/del/n59"));
  EXPECT_TRUE(exists("/keep/k.txt"));
}

TEST_F(ClassicDeletionStandin, CancelDuringTheThirdRequestKeepsTwoRepliesAndTheNextDeletionIsSingle) {
  QStringList paths;
  for (int i = 0; i < 5; ++i) paths << seed(QStringLiteral("c%1").arg(i), 25);
  ASSERT_TRUE(service_.seedFile("alice", "/single.txt", "s"));
  ASSERT_TRUE(service_.addFault(
      {{"target", "web"}, {"match", "delete_mac"}, {"path", "/c2/"}, {"action", "delay:60000"}, {"times", 1}}));
  const Batches b = batchRequests(batchBase(remoterequests::deleteScriptLogin(account())), paths);
  ASSERT_EQ(b.urls.size(), 5);
  outcome_.reset();
  ASSERT_TRUE(deletion_.start(b.urls));
  ASSERT_TRUE(vztest::waitUntil([&] { return deletion_.numberOfDeletions() == 2; }));
  EXPECT_FALSE(deletion_.start(
      {singleRequest(remoterequests::deleteScriptLogin(account()), "/single.txt")}));  // one deletion at a time
  deletion_.cancel();
  ASSERT_TRUE(outcome_.has_value());
  EXPECT_EQ(outcome_->end, ClassicDeletion::End::Cancelled);
  EXPECT_EQ(outcome_->completedRequests, 2);
  EXPECT_EQ(unlinkLines(), 50);
  EXPECT_FALSE(deletion_.isRunning());

  deleted_.clear();
  const int before = deleteRequests().size();
  ASSERT_TRUE(runToEnd({singleRequest(remoterequests::deleteScriptLogin(account()), "/single.txt")}));
  EXPECT_EQ(outcome_->end, ClassicDeletion::End::Finished);
  EXPECT_EQ(deleteRequests().size(), before + 1);
  EXPECT_EQ(unlinkLines(), 1);
  EXPECT_TRUE(deleted_.endsWith("//single.txt\n"));
  EXPECT_TRUE(exists("/c4/n0"));
}

TEST_F(ClassicDeletionStandin, ADroppedRequestEndsTheDeletionAsFailedAfterTheRepliesSoFar) {
  QStringList paths = seed("f", 30);
  const Batches b = batchRequests(batchBase(remoterequests::deleteScriptLogin(account())), paths);
  ASSERT_EQ(b.urls.size(), 2);
  ASSERT_TRUE(service_.addFault(
      {{"target", "web"}, {"match", "delete_mac"}, {"path", "/f/n25"}, {"action", "drop"}, {"times", -1}}));
  ASSERT_TRUE(runToEnd(b.urls));
  EXPECT_EQ(outcome_->end, ClassicDeletion::End::Failed);
  EXPECT_EQ(outcome_->completedRequests, 1);
  EXPECT_NE(outcome_->errorCode, 0);
  EXPECT_EQ(unlinkLines(), 25);
  EXPECT_TRUE(exists("/f/n25"));
}

TEST_F(ClassicDeletionStandin, AReplyCutShortInItsChunksEndsTheDeletionAsFailedWithWholeLinesOnly) {
  // The delete reply arrives in 64-byte chunks and the connection closes before the last chunk,
  // in the middle of a line: the request fails, and only the whole lines before the cut count.
  QStringList paths = seed("cut", 20);
  const Batches b = batchRequests(batchBase(remoterequests::deleteScriptLogin(account())), paths);
  ASSERT_EQ(b.urls.size(), 1);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    deleted_.clear();
    ASSERT_TRUE(
        service_.addFault({{"target", "web"}, {"match", "delete_mac"}, {"action", "chunked-cut:100"}, {"times", 1}}));
    ASSERT_TRUE(runToEnd(b.urls));
    EXPECT_EQ(outcome_->end, ClassicDeletion::End::Failed);
    EXPECT_TRUE(deleted_.isEmpty() || deleted_.endsWith('\n')) << deleted_.toStdString();
    EXPECT_LT(deleted_.size(), 100);
  }
}
