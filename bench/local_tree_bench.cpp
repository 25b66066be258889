// The local tree at scale: a tree of 200,000 files in 1,000 folders beside one folder of 100,000
// files. Prints the time to expand every folder through the outline's model with the tree's top
// folder ticked, and of one tick at that folder with every level loaded, each beside the time
// `find <tree> -printf '%s %T@ %p\n'` takes over the same tree; the memory per loaded node; and
// the longest single step the main thread spent without returning to its event loop, and the
// longest of each kind of step.
//
// `find` is timed in rounds alternating with the tree's work: before and after the expansion (which
// can be done once), and round by round with the tick; the medians are printed. The bench fails
// when the expansion did not reach every file and folder of the tree.
//
// Usage: local_tree_bench [scale] [rounds]   (scale 1 is the full size; 0.1 builds a tenth of it)
#include "BenchRounds.h"
#include "app/local/LocalBackupSet.h"
#include "widgets/KVOutlineView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

long residentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

void touch(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
  if (fd >= 0) {
    if (::write(fd, "x", 1) != 1) std::perror("write");
    ::close(fd);
  }
}

double findSeconds(const QString& tree) {
  QProcess find;
  find.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  find.start(QStringLiteral("find"), {tree, QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\\n")});
  find.waitForFinished(-1);
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int groups = 10, foldersPerGroup = std::max(1, int(100 * scale)), filesPerFolder = 200;
  const int bigFiles = std::max(1, int(100000 * scale));

  QTemporaryDir dir;
  const QString tree = dir.path() + QStringLiteral("/tree");
  const QByteArray base = QFile::encodeName(tree);
  int made = 0;
  for (int g = 0; g < groups; ++g)
    for (int f = 0; f < foldersPerGroup; ++f) {
      const QByteArray folder = base + "/g" + QByteArray::number(g) + "/f" + QByteArray::number(f);
      QDir().mkpath(QFile::decodeName(folder));
      for (int i = 0; i < filesPerFolder; ++i, ++made) touch(folder + "/file" + QByteArray::number(i) + ".txt");
    }
  QDir().mkpath(tree + QStringLiteral("/big"));
  for (int i = 0; i < bigFiles; ++i, ++made) touch(base + "/big/file" + QByteArray::number(i) + ".txt");
  std::printf("tree: %d files in %d folders plus one folder of %d files\n", made - bigFiles, groups * foldersPerGroup,
              bigFiles);

  QWidget localSide;
  LocalBackupSet set;
  set.awakeFromNib(&localSide);
  // Shown, as the user's window is: the outline lays out, sizes its columns and paints.
  localSide.resize(1000, 700);
  localSide.show();
  set.addSideBarFolders({dir.path()});
  set.selectSideBarRow(set.sideBarModel()->rowCount() - 1);
  LocalTreeModel* model = set.model();
  KVOutlineView* view = set.outlineView();
  const QModelIndex top = model->index(0, 0);
  double longestStep = 0;
  const char* longestWhat = "";
  const char* what = "";
  // The longest step of each kind, in the order the kinds first came.
  std::vector<std::pair<const char*, double>> longestOfKind;
  auto step = [&](const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (ms > longestStep) {
      longestStep = ms;
      longestWhat = what;
    }
    auto kind = std::find_if(longestOfKind.begin(), longestOfKind.end(),
                             [&](const auto& k) { return std::strcmp(k.first, what) == 0; });
    if (kind == longestOfKind.end())
      longestOfKind.emplace_back(what, ms);
    else
      kind->second = std::max(kind->second, ms);
  };
  what = "the first tick";
  step([&] { model->setData(top.siblingAtColumn(LocalTreeModel::TickColumn), Qt::Checked, Qt::CheckStateRole); });

  // Every file and folder below the top is a node once each folder is expanded.
  long expectedNodes = 0;
  for (QDirIterator it(model->nodeForIndex(top)->nodePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
       it.hasNext(); it.next())
    ++expectedNodes;
  std::vector<double> expandFinds{findSeconds(tree)};
  const long before = residentBytes();
  QElapsedTimer timer;
  timer.start();
  long nodes = 0;
  double bigBuild = 0;
  std::function<void(const QModelIndex&)> expandAll = [&](const QModelIndex& index) {
    if (!model->hasChildren(index)) return;
    SimpleTreeNode* node = model->nodeForIndex(index);
    if (node->nodePath().endsWith(QLatin1String("/big"))) {
      // The big folder apart: expanded, then made on a worker thread and shown when ready.
      QElapsedTimer part;
      part.start();
      what = "the big folder's expansion";
      step([&] { view->expand(index); });
      what = "the big folder's rows shown";
      // Until its last slice of rows is shown.
      while (set.isMakingLevel(node->nodePath())) step([] { QThread::msleep(1); });
      bigBuild = part.nsecsElapsed() / 1e6;
    }
    what = "a folder's expansion";
    step([&] { view->expand(index); });
    const int rows = model->rowCount(index);
    nodes += rows;
    for (int r = 0; r < rows; ++r) expandAll(model->index(r, 0, index));
  };
  expandAll(top);
  const double expandSeconds = timer.nsecsElapsed() / 1e9;
  const long after = residentBytes();
  for (int r = 1; r < rounds; ++r) expandFinds.push_back(findSeconds(tree));
  const double find1 = bench::median(expandFinds);
  std::printf("expand every folder (top ticked): %.2f s for %ld nodes; find: %.2f s (median of %zu); ratio %.1f\n",
              expandSeconds, nodes, find1, expandFinds.size(), find1 > 0 ? expandSeconds / find1 : 0);
  if (nodes != expectedNodes) {
    std::fprintf(stderr, "the expansion made %ld nodes; the tree holds %ld files and folders\n", nodes, expectedNodes);
    return 1;
  }
  std::printf("the folder of %d files: %.0f ms from its expansion to its rows (made off the main thread)\n", bigFiles,
              bigBuild);
  std::printf("memory per loaded node: %.0f bytes\n", nodes > 0 ? double(after - before) / nodes : 0.0);

  // A tick's state reaches the rows below it after its step, a slice at a time with the event
  // loop running between: each slice counts as a step, and the tick lasts until the last one.
  const auto slices = [&] {
    what = "a slice of a tick's rows";
    while (set.isHandingDown()) step([] {});
  };
  // A round is an untick and a tick at the top; one tick is half of it.
  const auto tickRound = [&] {
    timer.restart();
    what = "the untick at the top";
    step([&] { model->setData(top.siblingAtColumn(LocalTreeModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole); });
    slices();
    what = "the tick at the top";
    step([&] { model->setData(top.siblingAtColumn(LocalTreeModel::TickColumn), Qt::Checked, Qt::CheckStateRole); });
    slices();
    return timer.nsecsElapsed() / 2e9;
  };
  const bench::PairedRounds ticks = bench::alternate(rounds, tickRound, [&] { return findSeconds(tree); });
  std::printf("one tick at the top with every level loaded: %.2f s; find: %.2f s; ratio %.1f (medians of %d "
              "alternating rounds)\n",
              bench::median(ticks.a), bench::median(ticks.b), bench::median(ticks.ratios()), rounds);
  for (const auto& [kind, ms] : longestOfKind) std::printf("  longest step of %s: %.1f ms\n", kind, ms);
  std::printf("longest main-thread step: %.1f ms (%s)\n", longestStep, longestWhat);
  return 0;
}
