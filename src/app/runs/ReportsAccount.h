#pragma once
// The report uploader's view of the account the main window controller holds.
#include "app/runs/RunReports.h"

class ZedividivoRidController;

namespace runs {

// The signed-in account's names, tool, key kind, folders and machine folder (the multiple-Mac
// folder chosen in this session, else the folder-name rule). A private-key account's plain key is
// not written for the uploader here: its reports need the key file of a run.
RunReports::Account reportsAccountFor(ZedividivoRidController& controller);

}  // namespace runs
