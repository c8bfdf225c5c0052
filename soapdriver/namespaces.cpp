// The one namespace table of both services (server and client alike).
#include "kwu.nsmap"
