// The XML namespace table of the analysis service, defined once for every
// program that links the SOAP binding.
#include "IQELTavroWSservice.nsmap"
