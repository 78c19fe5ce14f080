/*
 * Builds, on first use, the fixed list of contenders that every scenario is made from. Its order
 * is the order of scenarios in AllScenarios.
 */
#include "contender.h"

const std::vector<ContenderKind> &ContenderKinds()
{
    static const std::vector<ContenderKind> kinds = [] {
        std::vector<ContenderKind> all = {
            {"ours", MakeOurContender, true},
            {"serialcom", MakeSharedLibraryContender, false},
        };
        // This check builds and drops one contender, and a named library that cannot be loaded
        // ends the program here.
        if (MakePackagedLibraryContender() != nullptr)
            all.push_back({"packaged", MakePackagedLibraryContender, false});
        all.push_back({"plain", MakePlainContender, true});
        all.push_back({"plain-timed", MakePlainTimedContender, false});
        all.push_back({"libserialport", MakeLibserialportContender, true});
        return all;
    }();
    return kinds;
}
