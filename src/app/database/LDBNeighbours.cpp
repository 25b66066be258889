/*
 * Fetches a URL synchronously; an error or a status from 400 up sets failed, which must not be
 * null.
 */
#include "app/database/LDBNeighbours.h"

#include "common/network/SynchronousWrapper.h"

namespace ldb {

QByteArray Neighbours::fetch(const QUrl& url, bool* failed) {
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply = wrapper.sendSynchronousRequest(URLRequest(url), &error);
  *failed = error.isError() || wrapper.lastStatusCode() >= 400;
  return reply;
}

}  // namespace ldb
