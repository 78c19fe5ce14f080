#include "contender.h"

const std::vector<ContenderKind> &ContenderKinds()
{
    static const std::vector<ContenderKind> kinds = {
        {"ours", MakeOurContender, true},
        {"serialcom", MakeSharedLibraryContender, false},
        {"plain", MakePlainContender, true},
        {"plain-timed", MakePlainTimedContender, false},
        {"libserialport", MakeLibserialportContender, true},
    };
    return kinds;
}
