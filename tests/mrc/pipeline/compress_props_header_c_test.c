/* The compression property header must compile as C: this file is built by the C compiler. */
#include "mrc/compress_props.h"

long mrc_compress_props_header_compiles_as_c(void);

long mrc_compress_props_header_compiles_as_c(void) {
    JPM_Props_Compress_S* record = 0;
    JPM_Layer_Props_S* mask = 0;
    JPM_Callback_Line_Input input = 0;
    (void)input;
    if (JPM_Props_Compress_New(&record, 0) != JPM_OK) return -1;
    JPM_PDF_Props_Compress_Get_Page_Boxes(record, 0, 0, &mask, 0, 0);
    return JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_WIDTH, 1) == JPM_OK
               ? JPM_Props_Compress_Delete(&record, 0)
               : -1;
}
