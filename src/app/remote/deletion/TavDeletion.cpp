/*
 * Turns a ToolSetup into the tool's argument vectors and reads back what the tool wrote, without
 * running anything or keeping state between calls. Both argument builders go through
 * commonArguments and withDestination, so the operation comes first and the destination last.
 * After a run the caller has two independent texts to weigh: the judge functions sort the error
 * text into a ToolError, and the parse functions turn the output into a Report through the shared
 * readReport.
 */
#include "app/remote/deletion/TavDeletion.h"

#include "app/dialogs/VPRenameController.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"

namespace tavdeletion {
namespace {

const QLatin1String kMaintenance("account is under maintenance");
const QLatin1String kThumbnailSuffixes[] = {QLatin1String("_THINT"), QLatin1String("_THSML")};

QStringList commonArguments(const QString& operation, const ToolSetup& setup) {
  QStringList arguments{operation, QStringLiteral("--no-relative"), QStringLiteral("--timeout=900"),
                        QStringLiteral("--xml-output")};
  if (!setup.proxyArgument.isEmpty()) arguments << setup.proxyArgument;
  arguments << transfertool::portOption(QStringLiteral("443"));
  return arguments;
}

// The list is taken by value and finished here, so options an operation adds for itself must go in
// before this call; the destination has to stay the last argument.
QStringList withDestination(QStringList arguments, const ToolSetup& setup) {
  if (!setup.keyFile.isEmpty()) arguments << transfertool::privateKeyOption(setup.keyFile);
  arguments << transfertool::filesFromOption(setup.listFile) << transfertool::rootDestination(setup.user, setup.server);
  return arguments;
}

bool namesThumbnail(QStringView line) {
  for (const QLatin1String& suffix : kThumbnailSuffixes)
    if (line.contains(suffix)) return true;
  return false;
}

// Reads the report's records in order. `counts` says whether a record is an item of the
// operation; `passes` whether another record is passed over rather than ending the reading.
template <typename Counts, typename Passes>
Report readReport(const QString& output, Counts counts, Passes passes) {
  Report report;
  DeleteHandlerData record;
  for (const QString& line : output.split(u'\n')) {
    // A refused line is skipped before the record is looked at, because the one record object is
    // reused from line to line.
    if (KVSYNCParser::parseLineStr(line, record, 4) != 0) continue;
    if (counts(line, record)) {
      report.items << record.fileName();
      continue;
    }
    if (passes(line)) continue;
    // The items gathered so far are kept and complete stays false: two deleted items followed by
    // another record give two items, that record's text and an incomplete report.
    report.stopText = record.operationStatus();
    return report;
  }
  report.complete = true;
  return report;
}

}  // namespace

QString deleteListText(const QStringList& paths) {
  QStringList lines = paths;
  for (const QString& path : paths) {
    if (!VPRenameController::isImage(path)) continue;
    // The suffix follows the whole path, extension included: "a/b.jpg" adds "a/b.jpg_THINT" and
    // "a/b.jpg_THSML" after all the chosen paths.
    for (const QLatin1String& suffix : kThumbnailSuffixes) lines << path + suffix;
  }
  return lines.join(u'\n');
}

QStringList deleteArguments(bool fromTrash, const ToolSetup& setup) {
  return withDestination(
      commonArguments(fromTrash ? QStringLiteral("--deletefrom-trash") : QStringLiteral("--delete-items"), setup),
      setup);
}

QStringList putBackArguments(const ToolSetup& setup, const QString& errorFile) {
  QStringList arguments = commonArguments(QStringLiteral("--moveto-original"), setup);
  arguments << QStringLiteral("--e=") + errorFile;
  return withDestination(arguments, setup);
}

ToolError judgeDeleteError(const QString& errorText) {
  if (errorText.isEmpty()) return ToolError::None;
  if (errorText.contains(kMaintenance)) return ToolError::Maintenance;
  if (errorText.contains(QLatin1String("Unable to perform the delete operation. Reason: Data upload is in progress "
                                       "for this account. Try later")))
    return ToolError::UploadInProgress;
  // A thumbnail that never existed is no failure; every other line still is.
  for (QStringView line : QStringView(errorText).split(u'\n')) {
    // Blank lines are ignored too, so the empty piece after a final line break does not turn a
    // thumbnail-only text into Other.
    if (!line.trimmed().isEmpty() && !namesThumbnail(line)) return ToolError::Other;
  }
  return ToolError::None;
}

ToolError judgePutBackError(const QString& errorText) {
  if (errorText.isEmpty()) return ToolError::None;
  if (errorText.contains(kMaintenance)) return ToolError::Maintenance;
  if (errorText.contains(QLatin1String("Unable to perform the 'Move to original' operation. Reason: Data upload is "
                                       "in progress for this account. Try later")))
    return ToolError::UploadInProgress;
  if (errorText.contains(QLatin1String("some files could not be transferred due to quota over limit")) ||
      errorText.contains(QLatin1String("@ERROR: some files could not be copied due to quota over limit")))
    return ToolError::QuotaOverLimit;
  return ToolError::Other;
}

Report parseDeleteOperation(const QString& output) {
  return readReport(
      output,
      [](const QString& line, const DeleteHandlerData& record) {
        // The total's name contains "deleted" as well, so it is ruled out by name before the
        // status is compared.
        return line.contains(QLatin1String("deleted")) && !line.contains(QLatin1String("tot_items_deleted")) &&
               record.operationStatus() == QLatin1String("deleted");
      },
      [](const QString&) { return false; });
}

Report parseMoveOperation(const QString& output, int requestedCount) {
  Report report = readReport(
      output,
      [](const QString& line, const DeleteHandlerData& record) {
        return line.contains(QLatin1String("moved")) && !line.contains(QLatin1String("tot_items_moved")) &&
               record.operationStatus() == QLatin1String("moved successfully");
      },
      [](const QString& line) {
        return line.contains(QLatin1String("tot_items_moved")) || line.contains(QLatin1String("op_end"));
      });
  // Reading to the end is not enough for a put back: with three items requested and two reported
  // moved, the report is incomplete even though no record stopped it.
  report.complete = report.complete && report.items.size() == requestedCount;
  return report;
}

}  // namespace tavdeletion
