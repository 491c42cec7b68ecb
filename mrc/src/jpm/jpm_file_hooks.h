// The hooks the file object calls by box type: validation, registering the
// pointer fields of a box read from a file, and output data references.
#pragma once

#include "mrc/jpm.h"

namespace mrc::jpm {

// The type's check; a type without one is simply marked checked.
long CallCheckHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData);
// 0 for a type without the hook.
long CallAddLinksHook(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                      JPM_Read_Data_S* readData);
long CallUpdateDataReferencesHook(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* readData);

}  // namespace mrc::jpm
