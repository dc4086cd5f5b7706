#pragma once
#include <string>

// The last collection run, kept across restarts in the user's data folder for the personal centre's card.
namespace tk {

struct LastRun {
    std::string when;    // local time "yyyy-MM-dd HH:mm"; empty when there was none
    std::string keyword; // UTF-8
    int products = 0;
    std::string file;    // where its rows were saved, UTF-8; empty when they were not
    bool loginNeeded = false; // the service refused it
};

std::string DefaultLastRunPath(); // last_run.json in QStandardPaths::AppDataLocation

LastRun LoadLastRun(const std::string& path = DefaultLastRunPath()); // an empty record when none or unreadable
bool SaveLastRun(const LastRun& run, const std::string& path = DefaultLastRunPath());

// The current local time in the form of LastRun::when.
std::string LastRunTimeNow();

} // namespace tk
