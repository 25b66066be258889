// A classic multiple deletion's request building at scale: 100,000 paths split into the delete
// script's numbered batches (the length check per path included) beside merely escaping the same
// paths as query values in a plain loop. Prints paths per second, the median of five rounds each.
#include "BenchRounds.h"
#include "app/remote/tree/RemoteRequests.h"
#include "app/session/SessionAccount.h"
#include "common/remote/DeletionRequests.h"
#include "common/text/UrlExtensions.h"

#include <QStringList>

#include <cstdio>

namespace {

constexpr int kPaths = 100000;

}  // namespace

int main() {
  QStringList paths;
  for (int i = 0; i < kPaths; ++i)
    paths << QStringLiteral("/Documents/Projects %1/report+draft&notes_%2.txt").arg(i / 100).arg(i);
  SessionAccount account;
  account.setCurrentTransferLogin("kv123");
  account.setCurrentDerivudUserPassword("secret&pw");
  account.setWebDAVServerName("webdav5.vudizuv.test");
  const QString base = deletionrequests::batchBase(remoterequests::deleteScriptLogin(account));

  qsizetype requests = 0;
  const auto rounds = bench::alternate(
      5,
      [&] {
        return bench::rate([&] {
          const auto batches = deletionrequests::batchRequests(base, paths);
          requests = batches.urls.size();
          return paths.size();
        });
      },
      [&] {
        return bench::rate([&] {
          qsizetype total = 0;
          for (const QString& p : paths) total += stringByAddingRFC3875PercentEscapesUsingEncoding(p).size();
          return total > 0 ? paths.size() : 0;
        });
      });
  std::printf("batching %d paths into %lld requests: %.0f paths/s\n", kPaths, static_cast<long long>(requests),
              bench::median(rounds.a));
  std::printf("escaping the same paths in a plain loop: %.0f paths/s\n", bench::median(rounds.b));
  std::printf("batching / plain escaping: %.2f\n", bench::median(rounds.ratios()));
  return 0;
}
