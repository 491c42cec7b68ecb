// Parsing a dictionary that may be followed by stream data.
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

// Bytes of the end-of-line after "stream" at `at`: LF, CR LF or a lone CR
// (a single blank before it from repair level 2 on); 0 for anything else.
long ReadEndOfLine(PDF_Read_Data_S* source, uint64_t at, int8_t repairLevel) {
    unsigned char byte = 0;
    long count = 0;
    if (PDF_Read_Data_Array(source, &byte, at, 1) != 1) return 0;
    if (byte == ' ' && repairLevel > 1) {
        ++count;
        if (PDF_Read_Data_Array(source, &byte, at + 1, 1) != 1) return 0;
    }
    if (byte == '\n') return count + 1;
    if (byte != '\r') return 0;
    unsigned char after = 0;
    bool lineFeed =
        PDF_Read_Data_Array(source, &after, at + static_cast<uint64_t>(count) + 1, 1) == 1 &&
        after == '\n';
    return count + (lineFeed ? 2 : 1);
}

long StreamLength(PDF_Dictionary_S* dictionary, uint64_t* length) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Length");
    if (!value) return 0;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_BAD_LENGTH;
    double v = PDF_Number__Get_Floating(number);
    if (!(v >= 0) || v > 9.0e18 || v != static_cast<double>(static_cast<uint64_t>(v)))
        return PDF_ERR_BAD_LENGTH;
    *length = static_cast<uint64_t>(v);
    return 1;
}

}  // namespace

long PDF_Stream_Or_Dictionary__New_Read(PDF_Stream_S** stream, PDF_Dictionary_S** dictionary,
                                        PDF_Context_S* file, PDF_Read_Data_S* source,
                                        uint64_t offset) {
    if (!stream || !dictionary || !file || !source) return 0;
    *stream = nullptr;
    *dictionary = nullptr;
    PDF_Dictionary_S* read = nullptr;
    long count = PDF_Dictionary__New_Read(&read, file, source, offset);
    if (count <= 0) return 0;
    unsigned char keyword[10];
    size_t length = sizeof keyword;
    uint64_t after = offset + static_cast<uint64_t>(count);
    long element = PDF_Read_Data_Element(source, keyword, &length, after);
    if (element <= 0 || length < 6 || std::memcmp(keyword, "stream", 6) != 0) {
        *dictionary = read;
        return count;
    }
    // The data begins after "stream" and its end-of-line.
    uint64_t keywordEnd = after + static_cast<uint64_t>(element) - length + 6;
    long endOfLine = ReadEndOfLine(source, keywordEnd, file->repairLevel);
    uint64_t dataLength = 0;
    long lengthFound = endOfLine > 0 ? StreamLength(read, &dataLength) : 0;
    PDF_Stream_S* made = nullptr;
    if (lengthFound <= 0 || PDF_Stream__New_Empty(&made, file) != PDF_OK) {
        PDF_Dictionary__Delete(&read, file, PDF_DELETE_RELEASE);
        return lengthFound < 0 ? lengthFound : 0;
    }
    PDF_Dictionary__Delete(&made->dictionary, file, PDF_DELETE_RELEASE);
    made->dictionary = read;
    PDF_Read_Data_Add_Ref(source);
    made->source = source;
    made->dataOffset = keywordEnd + static_cast<uint64_t>(endOfLine);
    made->dataLength = dataLength;
    *stream = made;
    return static_cast<long>(made->dataOffset - offset);
}
