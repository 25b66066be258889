#pragma once
// The report uploader's view of the session's signed-in account.
#include "app/runs/RunReports.h"

namespace session {
class Session;
}

namespace runs {

// The signed-in account's names, tool, key kind, folders and machine folder (the multiple-Mac
// folder chosen in this session, else the folder-name rule). A private-key account's plain key is
// not written for the uploader here: its reports need the key file of a run.
RunReports::Account reportsAccountFor(session::Session& session);

}  // namespace runs
