/* The public header must compile as C: this file is built by the C compiler. */
#include "mrc/mrc.h"

long mrc_public_header_compiles_as_c(void);

long mrc_public_header_compiles_as_c(void) {
    JPM_Memory_S* memory = 0;
    JPM_ICC_Restricted_S state = {0, 0};
    long status = JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, 0,
                                 JPM_Memory_Standard_Callback_Free, 0);
    if (status != JPM_OK) return status;
    (void)state;
    return JPM_Memory_Delete(&memory);
}
