// Embedded file streams after the fact: their parameters, new data, and the
// electronic invoice embedded with the XMP that announces it.
#include <cstring>
#include <string>

#include "document/pdf_attachments.h"
#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_file_new.h"
#include "document/pdf_invoice.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_date.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

// Reads the type and date of an embedded stream, replaces its data, and embeds an invoice. The
// invoice path reads and parses the XML, checks its date, embeds and links it through the general
// attachment calls, and then merges two pieces of XMP into the catalog's metadata. Replacement and
// invoice both fetch the caller's data in full through ReadAll before they change the document, so
// a short delivery leaves it as it was.
constexpr char kInvoiceSubtype[] = "text#2Fxml";
// Relationships count from 1 for the embedding call, so 4 is the fourth name in its table,
// Alternative.
constexpr int kAlternative = 4;

PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 to round down and keep
    // yoe within 0 to 399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    // Days since March 1st. April has month index 1, and (153 * 1 + 2) / 5 = 31, the length of
    // March.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, yoe 369 and doy
    // 306, so doe is 135080; 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// A field the getter cannot supply takes the fallback, so a date with only a year counts as
// midnight on January 1st.
int64_t FieldOr(long (*get)(const PDF_Date_S*, int64_t*), const PDF_Date_S* date,
                int64_t fallback) {
    int64_t value = 0;
    return get(date, &value) == PDF_OK ? value : fallback;
}

// The whole of the caller's data, `length` bytes, in one block from the
// allocator (null for 0 bytes). -11 when the callback delivers fewer.
long ReadAll(PDF_File_S* file, PDF_Callback_Read read, void* user, uint64_t length,
             unsigned char** out) {
    *out = nullptr;
    if (length == 0) return PDF_OK;
    // Keeps length + 1 from wrapping around and the casts to size_t from losing bits.
    if (length >= SIZE_MAX) return PDF_ERR_ARGUMENT;
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    uint64_t done = 0;
    while (done < length) {
        size_t asked = static_cast<size_t>(length - done);
        // The callback may deliver in pieces and is told the offset each time: for 10 bytes, 4 at
        // offset 0 and then 6 at offset 4.
        size_t got = read(buffer + done, 1, done, asked, 0, user);
        // No progress would loop forever, and a count above what was asked cannot be true of this
        // buffer. Both end the loop with done short of length, which is reported as missing bytes.
        if (got == 0 || got > asked) break;
        done += got;
    }
    if (done != length) {
        PDF_Memory_Free(file->memory, &buffer);
        return PDF_ERR_MISSING_BYTES;
    }
    // The extra byte ends the data with a NUL and is not part of the length.
    buffer[length] = 0;
    *out = buffer;
    return PDF_OK;
}

// The toolkit reads the properties of a bare rdf:RDF element only inside an
// x:xmpmeta element.
long MergeIntoStream(PDF_File_S* file, PDF_Stream_S* stream, const char* text, size_t length) {
    std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(text, length) + "</x:xmpmeta>";
    PDF_XMP_S* xmp = nullptr;
    long status = PDF_XMP__New_From_Stream(&xmp, file->memory, stream);
    if (status != PDF_OK) return status;
    status = PDF_XMP__Update(xmp, file->memory, packet.data(), packet.size());
    // The stream is rewritten only after a successful merge, so text that cannot be merged leaves
    // the old packet in place.
    if (status == PDF_OK) status = PDF_XMP__Serialize_To_Stream(xmp, stream, false);
    PDF_XMP__Delete(&xmp, file->memory);
    return status;
}

// The extension schema, then the invoice properties, into the catalog's packet.
long AnnounceInvoice(PDF_File_S* file, PDF_Object_S* catalog, const PDF_Zugferd_Data_S& data,
                     const char* fileName, size_t fileNameLength, int kind, const char* level) {
    PDF_Object_S* metadata = PDF_Catalog__Get_Metadata(catalog, file);
    long status = PDF_OK;
    if (!metadata)
        status = PDF_Catalog__Create_And_Set_Metadata(catalog, file, nullptr, 0, &metadata);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = StreamOf(metadata);
    if (!stream) return PDF_ERR_ARGUMENT;
    const char* schema = nullptr;
    size_t schemaLength = 0;
    status = PDF_Zugferd__Get_Xmp_Extension_Schema(&schema, &schemaLength, kind);
    // The schema goes in before the properties it describes. Its reported length is taken less
    // one, whereas the properties below are passed at full length.
    if (status == PDF_OK) status = MergeIntoStream(file, stream, schema, schemaLength - 1);
    if (status != PDF_OK) return status;
    char* properties = nullptr;
    size_t propertiesLength = 0;
    status = PDF_Zugferd__Create_Xmp_Data(
        file->memory, &data, reinterpret_cast<const unsigned char*>(fileName), fileNameLength, 1,
        &properties, &propertiesLength, kind, level);
    if (status != PDF_OK) return status;
    status = MergeIntoStream(file, stream, properties, propertiesLength);
    // The properties were allocated for this call and are freed whether or not the merge worked;
    // the schema text is not ours to free.
    PDF_Memory_Free(file->memory, &properties);
    return status;
}

}  // namespace

long PdfFileGetFileStreamParameter(PDF_File_S* file, uint64_t id, const char** mime,
                                   uint64_t* mimeLength, int64_t* time) {
    if (mime) *mime = nullptr;
    if (mimeLength) *mimeLength = 0;
    if (!file) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = PDF_File__Object_from_ID(file, id);
    if (!object) return PDF_ERR_OBJECT_NOT_FOUND;
    PDF_Stream_S* stream = StreamOf(object);
    if (!stream) return PDF_ERR_ARGUMENT;
    if (PDF_Name_S* subtype = PDF_Stream__Subtype(stream)) {
        // The pointer leads into the stream's own name and is not for the caller to free.
        const char* text = PDF_Name__Get(subtype);
        if (mime) *mime = text;
        if (mimeLength) *mimeLength = text ? std::strlen(text) : 0;
    }
    auto* params = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Params"), PDF_DATA_DICTIONARY));
    auto* modDate = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(params, "ModDate"), PDF_DATA_STRING));
    // Without a date, or without interest in it, the call succeeds and *time is not written.
    if (!modDate || !time) return PDF_OK;
    std::string text = PdfStringDecoded(modDate);
    PDF_Date_S* date = nullptr;
    status = PDF_Date_New(&date, file, text.data(), text.size(), true);
    if (status != PDF_OK) return status;
    int64_t year = FieldOr(PDF_Date_Get_Year, date, 1970);
    int64_t month = FieldOr(PDF_Date_Get_Month, date, 1);
    int64_t day = FieldOr(PDF_Date_Get_Day, date, 1);
    int64_t seconds = FieldOr(PDF_Date_Get_Hour, date, 0) * 3600 +
                      FieldOr(PDF_Date_Get_Minute, date, 0) * 60 +
                      FieldOr(PDF_Date_Get_Second, date, 0);
    // Freed before the range check, so the early return there leaves nothing behind.
    PDF_Date_Delete(&date, file);
    // The day formula has no check of its own and would turn month 13 into a plausible wrong
    // number.
    if (month < 1 || month > 12 || day < 1 || day > 31) return PDF_ERR_DATE_RANGE;
    *time = DaysFromCivil(year, month, day) * 86400 + seconds;
    return PDF_OK;
}

long PdfFileReplaceStream(PDF_File_S* file, uint64_t id, uint64_t length, PDF_Callback_Read read,
                          void* user) {
    if (!file || (!read && length)) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = StreamOf(PDF_File__Object_from_ID(file, id));
    if (!stream) return PDF_ERR_OBJECT_NOT_FOUND;
    unsigned char* data = nullptr;
    // Everything is read before the stream is touched. A length of 0 gives a null block, which is
    // why the frees test the pointer.
    status = ReadAll(file, read, user, length, &data);
    if (status != PDF_OK) return status;
    status = PdfStreamReplaceData(stream, data, length);
    // On success the stream owns the block; only a refused block is still ours to free.
    if (status != PDF_OK) {
        if (data) PDF_Memory_Free(file->memory, &data);
        return status;
    }
    auto* params = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Params"), PDF_DATA_DICTIONARY));
    if (!params) return PDF_OK;
    if (PDF_Data_Object_S* size = PDF_Dictionary__Get_Value(params, "Size")) {
        // A numeric size is set to the new length; an entry of any other kind is dropped.
        status =
            PDF_Data_Object__Type_Follow(size) == PDF_DATA_NUMBER
                ? PDF_Dictionary__Add_Number(params, file, "Size", 0, static_cast<double>(length))
                : PDF_Dictionary__Delete_Entry(params, file, "Size", PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    // The checksum was taken over the old bytes and would no longer match.
    if (PDF_Dictionary__Contains_Entry(params, "CheckSum"))
        status = PDF_Dictionary__Delete_Entry(params, file, "CheckSum", PDF_DELETE_RELEASE);
    return status;
}

long PDF_File__Embed_Zugferd(PDF_File_S* file, PDF_Callback_Read read, void* user, uint64_t length,
                             uint64_t* id) {
    if (id) *id = 0;
    if (!file || !read) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "embedding an invoice");
    unsigned char* xml = nullptr;
    // The data is read here for parsing and again when it is embedded, so the callback must be
    // able to deliver it twice from the start.
    status = ReadAll(file, read, user, length, &xml);
    if (status != PDF_OK) return status;
    PDF_Zugferd_Data_S data;
    status = PDF_Zugferd__Parse_Xml(file->memory, xml, static_cast<size_t>(length), &data);
    if (xml) PDF_Memory_Free(file->memory, &xml);
    if (status != PDF_OK) return status;
    // The last checks on the invoice come before anything is added, so an invalid one leaves the
    // document unchanged.
    status = PdfZugferdCheckDate(&data);
    if (status != PDF_OK) return status;
    const char* level = nullptr;
    const char* fileName = nullptr;
    size_t fileNameLength = 0;
    int kind = 0;
    status = PDF_Zugferd__Get_XML_File_Embedding_Information(data.guideline, &level, &kind,
                                                             &fileName, &fileNameLength);
    if (status != PDF_OK) return status;
    uint64_t filespec = 0;
    // The data is read at once, so the callback need not outlive this call. The subtype's length
    // leaves out the NUL: 11 - 1 = 10.
    status = PDF_File__Embed_File(file, read, user, length,
                                  reinterpret_cast<const unsigned char*>(fileName), fileNameLength,
                                  PDF_FILESPEC_NAME_UTF8, kInvoiceSubtype,
                                  sizeof kInvoiceSubtype - 1, kAlternative, true, &filespec);
    if (status == PDF_OK) status = PDF_File__Link_Embedded_File_With_Document(file, filespec);
    if (status != PDF_OK) return status;
    if (!PdfFileFindStream(file, filespec)) return PDF_ERR_ARGUMENT;
    status = AnnounceInvoice(file, catalog, data, fileName, fileNameLength, kind, level);
    if (status != PDF_OK) return status;
    // Set only after every step has succeeded; until then the caller sees 0.
    if (id) *id = filespec;
    return PDF_OK;
}
