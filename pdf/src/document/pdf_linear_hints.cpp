// Hint data record and hint stream of a linearised file (being built).
#include "document/pdf_linear_hints.h"

PDF_Object_S* PDF_Linear_Params_Object__New(PDF_File_S*, uint64_t) { return nullptr; }
long PDF_Linear_Params_Object__Set_Params(PDF_Object_S*, PDF_File_S*, const PDF_Linear_Params_S*) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Linear_Params_Object__Get_Params(PDF_Object_S*, PDF_Linear_Params_S*) {
    return PDF_ERR_ARGUMENT;
}
PDF_Object_S* PDF_Hint_Stream_Object__New(PDF_Hint_Data_S*, PDF_File_S*, uint64_t) {
    return nullptr;
}
long PDF_Hint_Data__New(PDF_Hint_Data_S*, PDF_File_S*) { return PDF_ERR_ARGUMENT; }
long PDF_Hint_Data__Delete(PDF_Hint_Data_S*, PDF_File_S*) { return PDF_OK; }
long PDF_Hint_Data__Set_Shared_Objects(PDF_Hint_Data_S*, PDF_File_S*) { return PDF_ERR_ARGUMENT; }
long PDF_Hint_Data__Set_Pages(PDF_Hint_Data_S*, PDF_File_S*) { return PDF_ERR_ARGUMENT; }
long PDF_Hint_Data__Set_Shared_Object_References(PDF_Hint_Data_S*) { return PDF_ERR_ARGUMENT; }
long PDF_Hint_Data__Set_Thumbnails(PDF_Hint_Data_S*, PDF_File_S*) { return PDF_ERR_ARGUMENT; }
long PDF_Hint_Data__Set_AcroForm_References(PDF_Hint_Data_S*, PDF_File_S*) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Hint_Data__Update(PDF_Hint_Data_S*, PDF_File_S*, uint64_t) { return PDF_ERR_ARGUMENT; }
void PdfHintBitWriterStart(PDF_Hint_Bit_Writer_S*, PDF_Memory_S*) {}
long PdfHintBitWriterPut(PDF_Hint_Bit_Writer_S*, uint64_t, unsigned) { return PDF_ERR_ARGUMENT; }
long PdfHintBitWriterPad(PDF_Hint_Bit_Writer_S*) { return PDF_ERR_ARGUMENT; }
long PdfHintBitWriterFinish(PDF_Hint_Bit_Writer_S*) { return PDF_ERR_ARGUMENT; }
void PdfHintBitWriterRelease(PDF_Hint_Bit_Writer_S*) {}
long PdfHintTablesRead(const unsigned char*, uint64_t, uint64_t, const PDF_Hint_Offsets_S*,
                       PDF_Hint_Tables_S*) {
    return PDF_ERR_ARGUMENT;
}
long PdfHintOffsetsRead(PDF_Dictionary_S*, PDF_Hint_Offsets_S*) { return PDF_ERR_ARGUMENT; }
