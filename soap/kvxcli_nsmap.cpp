// The one XML namespace table of the program (the SOAP runtime looks it up by its global
// name). It lives in the client stub library, which every SOAP user links.
#include "soap/soapH.h"
#include "soap/KVXCLI.nsmap"
