// The agent's text rules: the CGI host, file modes, web paths, e-mail lists, the host-name
// cleaning and the request document's parsing.
#include "agent/ErrorHandler.h"
#include "agent/WMCommand.h"
#include "agent/WMGetCGIParsing.h"
#include "agent/WMUser.h"

#include <gtest/gtest.h>

namespace {

// Checks the agent's pure text rules by calling them directly, without a service or an account.
// Most tests pair inputs with the exact expected text, and print the input on a mismatch. The
// parsing test follows a request document through WMGetCGIParsing into WMGetCGIData and on to
// wmReplyDocument, which puts the request's id on the answer. The web path test replaces the
// process-wide volume list and has to put it back before it ends.
TEST(AgentText, CgiHostRule) {
  // Each pair shows one branch: "www5.vudizuv.com" keeps its 5 and becomes "web5.derivud.com",
  // while www1 and www2 lose their digit. The last label survives, as in "web.derivud.b". Names
  // with too few labels or too short a first label come back unchanged.
  const QList<std::pair<QString, QString>> cases = {{"www5.vudizuv.com", "web5.derivud.com"},
                                                    {"www1.vudizuv.com", "web.derivud.com"},
                                                    {"www.vudizuv.com", "web.derivud.com"},
                                                    {"www2.a.b", "web.derivud.b"},
                                                    {"abcd3.x.y", "webd3.derivud.y"},
                                                    {"ww", "ww"},
                                                    {"", ""},
                                                    {"ww.x.y", "ww.x.y"},
                                                    {"www5.x", "www5.x"}};
  for (const auto& [server, host] : cases) EXPECT_EQ(WMUser::cgiScriptServer(server), host) << server.toStdString();
}

TEST(AgentText, ModesAndMailLists) {
  // The text is a two-digit kind, "40" for a folder and "00" for a file, followed by the
  // permission bits in decimal: octal 0700 is 448, 0755 is 493 and 0644 is 420.
  EXPECT_EQ(wmtext::fileMode(true, 0700), QStringLiteral("40448"));
  EXPECT_EQ(wmtext::fileMode(true, 0755), QStringLiteral("40493"));
  EXPECT_EQ(wmtext::fileMode(false, 0644), QStringLiteral("00420"));
  EXPECT_EQ(wmtext::mailListFromWeb(QStringLiteral("ann@x.test;junk;bob@y.test")),
            QStringLiteral("ann@x.test,bob@y.test"));
  // With no address left the result is null, not merely empty.
  EXPECT_TRUE(wmtext::mailListFromWeb(QStringLiteral("junk;")).isNull());
  EXPECT_EQ(wmtext::mailListForWeb(QStringLiteral("ann@x.test,bob@y.test")), QStringLiteral("ann@x.test;bob@y.test"));
  // "No service request" asks for another try whatever its letter case, and leaves the number.
  bool retry = false;
  // Starts at a value of its own, so a lookup that wrote to it would show.
  int number = 7;
  EXPECT_FALSE(ErrorHandler::lookupReply(QStringLiteral("no SERVICE request from WebManager"), &retry, &number));
  EXPECT_TRUE(retry);
  EXPECT_EQ(number, 7);
}

TEST(AgentText, HostNameCleaning) {
  // A bracketed "(2)" at the end goes with its digit, but "(x)" and "<1>" lose only their
  // brackets. Accented letters stay.
  const QList<std::pair<QString, QString>> cases = {{"Studio's Mac (2)", "StudiosMac"},
                                                    {"Office Mac (2)", "OfficeMac"},
                                                    {"a+b|c\\d/e\"f", "abcdef"},
                                                    {"  (x) ", "x"},
                                                    {"\u00c9t\u00e9 Mac", "\u00c9t\u00e9Mac"},
                                                    {"***", ""},
                                                    {"Mac\u2019s <1>", "Macs1"}};
  for (const auto& [name, cleaned] : cases) EXPECT_EQ(WMUser::getRemoteFolderName(name), cleaned) << name.toStdString();
  // Needs isNull, because comparing with "" would also accept an empty string that is not null.
  EXPECT_TRUE(WMUser::getRemoteFolderName(QString()).isNull());
}

TEST(AgentText, RequestParsing) {
  const QByteArray doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<REQUEST request_id=\"43\" session=\"s\">\n"
      "  <COMMAND>SET_SCHEDULEJOB</COMMAND>\n  <PARAM>a&amp;b<!-- c -->d</PARAM><PARAM/><PARAM>x</PARAM>\n"
      "  <SCHEDULE>\n    <STATUS>1</STATUS><CUTOFFTIME></CUTOFFTIME><SCHSELDAY>246</SCHSELDAY>\n  </SCHEDULE>\n</REQUEST>";
  WMGetCGIParsing parsing(doc);
  ASSERT_TRUE(parsing.parseresult());
  const WMGetCGIData& data = parsing.parsedData();
  EXPECT_EQ(data.command(), QStringLiteral("SET_SCHEDULEJOB"));
  // The entity and the comment split the first PARAM into pieces that must be joined again. The
  // empty PARAM keeps its place, since commands read parameters by position.
  EXPECT_EQ(data.parameterList(), (QStringList{"a&bd", "", "x"}));
  EXPECT_EQ(data.requestDetails().value("session"), QStringLiteral("s"));
  EXPECT_EQ(data.requestId(), QStringLiteral("43"));
  // The empty CUTOFFTIME gets no entry at all.
  EXPECT_EQ(data.jobRecord(), (QMap<QString, QString>{{"STATUS", "1"}, {"SCHSELDAY", "246"}}));
  EXPECT_EQ(wmReplyDocument(data, QStringLiteral("<X/>")),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"43\"><X/></RESULT>"));

  WMGetCGIParsing text(QByteArrayLiteral("No service request from webmanager"));
  EXPECT_FALSE(text.parseresult());
  // Braces are needed: with round brackets this line would declare a function.
  WMGetCGIParsing nothing{QByteArray()};
  EXPECT_FALSE(nothing.parseresult());
  // An entity that names a file is never read: the document is refused.
  WMGetCGIParsing external(
      QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                        "<REQUEST><COMMAND>&e;</COMMAND></REQUEST>"));
  ASSERT_TRUE(external.parseresult());
  // The parse reports success, so the empty command is the sign that the entity was not expanded.
  EXPECT_TRUE(external.parsedData().command().isEmpty());
  WMGetCGIParsing noId(QByteArrayLiteral("<REQUEST><COMMAND>dir</COMMAND></REQUEST>"));
  ASSERT_TRUE(noId.parseresult());
  EXPECT_EQ(wmReplyDocument(noId.parsedData(), QString()),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"(null)\"></RESULT>"));
}

}  // namespace

#include "agent/WebPaths.h"

namespace {

TEST(AgentText, WebPathsNameFilesByVolume) {
  // One volume lies inside another, so the longest matching mount point must win: a path under
  // Inner is named "Inner/x", not "Backup/Inner/x".
  webpaths::setVolumesForTesting(QStringList{"/", "/media/ann/Backup", "/media/ann/Backup/Inner"});
  const QString disk = webpaths::startupDiskName();
  const QList<std::pair<QString, QString>> both = {{"/", disk},
                                                   {"/home/ann", disk + "/home/ann"},
                                                   {"/media/ann/Backup", "Backup"},
                                                   {"/media/ann/Backup/a b", "Backup/a b"},
                                                   {"/media/ann/Backup/Inner/x", "Inner/x"},
                                                   {"/media/ann/Backup-old/x", disk + "/media/ann/Backup-old/x"}};
  for (const auto& [local, web] : both) {
    EXPECT_EQ(webpaths::webPath(local), web) << local.toStdString();
    EXPECT_EQ(webpaths::localPath(web).value_or("none"), local) << web.toStdString();
  }
  EXPECT_EQ(webpaths::localPath(disk + "//home///ann/").value_or("none"), QStringLiteral("/home/ann"));
  // A ".." is refused even where the result would stay on the same disk. "/" is a local path but
  // not a web path.
  for (const QString& refused : QStringList{"Unknown/a", disk + "/home/../etc", "Backup/..", "", "/"})
    EXPECT_FALSE(webpaths::localPath(refused).has_value()) << refused.toStdString();
  // The list outlives this test, so later tests would otherwise see these volumes.
  webpaths::setVolumesForTesting(std::nullopt);
}

}  // namespace
