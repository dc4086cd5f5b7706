#pragma once
#include <string>

namespace tk::test {
// Paths of the project's own programs as built next to the tests; empty when the target does not exist.
std::string gatewayBinary();
std::string sampleSearchBinary();
std::string cliBinary();
std::string clientBinary();
std::string sourceDir();

// Gives this test process folders of its own: a fresh working directory and user data, config and cache
// folders under it (inherited by the programs it starts), so that test cases running side by side never
// share a file. Call first thing in main.
void UseOwnFolders();
} // namespace tk::test
