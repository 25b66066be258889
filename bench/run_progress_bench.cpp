// Prints how fast the run core reads progress records (both forms), alone and with the progress
// window drawn offscreen, beside the output parser alone (the ratio is the core's own cost); the
// memory each file held in the in-sync list costs; and the main thread's longest stall while the
// output of a 200,000-file run is read and shown.
//
//   run_progress_bench [lines]     progress lines per form (default 1000000)
#include "app/runs/RunProgressWindow.h"
#include "common/run/RunProgress.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/VudizuvProcessLib.h"

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLinesPerRead = 400;  // about what one 64 KiB read of the tool's output holds

class Host : public run::RunProgress::Host {
 public:
  VudizuvProcessLib& runner(int engine) override { return engine == 1 ? one : two; }
  bool isEngineRunning(int) override { return true; }
  double secondsSinceStart() override { return 100; }
  void insertRecord(const QVariantMap&, int) override {}
  void sessionLine(const QString&) override {}
  void operationMessage(const QString&) override {}
  void backedUpFile(const QString&) override {}
  void fileChangedWhileSent(const QString&, int) override {}
  VudizuvProcessLib one{nullptr}, two{nullptr};
};

QString line(bool attribute, int i, const char* type) {
  const QString n = QString::number(i);
  const QString name = "Users/ann/Documents/Projects/Quarterly/report-" + n + ".pdf";
  if (attribute)
    return "<progress offset=\"3145728\" size=\"3145728\" tottrf_sz=\"" + n +
           "\" tot_sz=\"9437184\" cum_size=\"0\" per=\"100.0\" rate_trf=\"2.50MB/s\" remain_time=\"00:00:00\" "
           "trf_type=\"" +
           type + "\" fname=\"" + name + "\"/>\n";
  return "[000003145728][000003145728][" + n.rightJustified(12, u'0') +
         "][000009437184][000000000000][100.0][2.50MB/s]"
         "[00:00:00][" +
         type + "][" + name + "]\n";
}

// One read's worth of lines, starting at file `first`.
QString read(bool attribute, int first, const char* type) {
  QString text;
  for (int i = first; i < first + kLinesPerRead; ++i) text += line(attribute, i, type);
  return text;
}

// Bytes the heap has handed out and not taken back.
double heapInUse() { return double(mallinfo2().uordblks); }

// Lines per second of `work` over `lines` lines fed a read at a time; reads are made outside the
// timer.
template <typename Work>
double rate(bool attribute, int lines, const char* type, Work work) {
  QElapsedTimer timer;
  qint64 spent = 0;
  for (int first = 0; first < lines; first += kLinesPerRead) {
    const QString text = read(attribute, first, type);
    timer.start();
    work(text);
    spent += timer.nsecsElapsed();
  }
  return lines / (double(spent) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;

  for (const bool attribute : {false, true}) {
    const char* form = attribute ? "attribute" : "bracket";
    FileTransferData record;
    const double parser = rate(attribute, lines, "Full Backup", [&](const QString& text) {
      for (const QStringView l : QStringView(text).split(u'\n'))
        if (!l.isEmpty()) KVSYNCParser::parseLineStr(l.toString(), record, 0);
    });
    Host host;
    run::RunProgress core(host);
    core.resetForRun(false);
    core.mTotalSize = 9437184ull * 1000;
    const double alone = rate(attribute, lines, "Full Backup", [&](const QString& text) { core.parseOutput(text, 1); });
    Host host2;
    run::RunProgress shown(host2);
    shown.resetForRun(false);
    shown.mTotalSize = 9437184ull * 1000;
    runs::RunProgressWindow window;
    window.show();
    const double withWindow = rate(attribute, lines, "Full Backup", [&](const QString& text) {
      shown.parseOutput(text, 1);
      window.showProgress(shown.display());
      QCoreApplication::processEvents();
    });
    std::printf(
        "%-9s %d lines: parser alone %.0f lines/s; core %.0f lines/s (%.2f of the parser); core and window %.0f lines/s (%.2f)\n",
        form, lines, parser, alone, alone / parser, withWindow, withWindow / parser);
  }

  // Memory per in-sync file, and the longest stall of a 200,000-file run's output with the window.
  {
    constexpr int kFiles = 200000;
    Host host;
    run::RunProgress core(host);
    core.resetForRun(false);
    core.mTotalSize = 9437184ull * 1000;
    runs::RunProgressWindow window;
    window.show();
    const double before = heapInUse();
    QElapsedTimer timer;
    qint64 longest = 0;
    for (int first = 0; first < kFiles; first += kLinesPerRead) {
      const QString text = read(true, first, "Sync File");
      timer.start();
      core.parseOutput(text, 1);
      window.showProgress(core.display());
      QCoreApplication::processEvents();
      longest = std::max(longest, timer.nsecsElapsed());
    }
    std::printf("in-sync list: %d files, %.0f bytes of heap per file held\n", int(core.syncFileList().size()),
                (heapInUse() - before) / kFiles);
    std::printf("200,000-file run, %d lines per read: longest main-thread stall %.2f ms\n", kLinesPerRead,
                longest / 1e6);
  }
  return 0;
}
