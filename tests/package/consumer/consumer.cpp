// The same program compiled as C++: it links only if the header gives the
// calls C linkage.
#include "consumer.c"
