#pragma once
// Answers of the control API: {"ok": true, ...} or {"ok": false, "error": ...} with status 400.
#include "Service.h"

namespace standin {

inline Reply okJson(QJsonObject fields = {}) {
  fields.insert("ok", true);
  return Reply::json(fields);
}

inline Reply failJson(const QString& error) {
  Reply reply = Reply::json({{"ok", false}, {"error", error}});
  reply.status = 400;
  return reply;
}

}  // namespace standin
