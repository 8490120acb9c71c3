// The HBA kind's names of its adapter types, which the scripts read too.
#include "assistant/i86pc/assistant_types.h"

char* crbl_hba_type_as_string[CRBL_HBA_TYPE_NAMES] = {const_cast<char*>("FCP"),
                                                      const_cast<char*>("iSCSI"), nullptr};
