// File specifications and embedded file streams: building them, the name
// encodings, and the lookups by name, position and ID.
#include "document/pdf_attachments.h"

#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_file_new.h"
#include "document/pdf_name_tree.h"
#include "document/pdf_page.h"
#include "document/pdf_text_points.h"
#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Builds file specifications with their embedded streams and finds them again. Embedding converts
// the name, registers the stream as an object, registers a dictionary that refers to it, and lists
// that dictionary in the catalog's name tree. Lookups go back from a name, position or ID to the
// specification, and through its /EF entry to the stream. Ownership moves upwards step by step, so
// each failure path releases only what has not yet been handed on. The public operations check the
// file's lock before they touch the document.
constexpr const char* kRelationships[] = {"Unspecified", "Source", "Data", "Alternative",
                                          "Supplement"};
// Kept in name syntax, where #2F stands for the slash; a bare slash would start a new name.
constexpr char kDefaultSubtype[] = "application#2Foctet-stream";
// The full form D:YYYYMMDDHHmmSS+HH'mm' has 2 + 14 + 7 = 23 characters, which with the NUL fills a
// 24-byte buffer.
constexpr size_t kPdfDateLength = 23;

// In these two ranges a code point is written as the byte of the same value. The gap from 127 to
// 160 stays out because PDFDocEncoding differs there: its byte 160 is the euro sign, while code
// point 160 is a no-break space.
bool SingleByte(uint32_t cp) { return (cp >= 32 && cp <= 126) || (cp >= 161 && cp <= 255); }

// An empty name passes, since no code point in it fails the test.
bool AllSingleByte(const std::u32string& points) {
    for (uint32_t cp : points)
        if (!SingleByte(cp)) return false;
    return true;
}

// Call it only after AllSingleByte has accepted the points: the cast keeps just the low eight
// bits, so code point 0x141 would silently turn into 0x41, the letter A.
std::string SingleBytesOf(const std::u32string& points) {
    std::string out;
    for (uint32_t cp : points) out += static_cast<char>(cp);
    return out;
}

// Gives null while the file has no main section; the callers pass that on to PdfCatalogDictionary
// and refuse the operation when it finds no dictionary.
PDF_Object_S* CatalogOf(PDF_File_S* file) {
    return file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
}

PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

// Ownership climbs from the string to the value object to the dictionary. Once the value exists it
// holds the string, so a later failure deletes the value alone; deleting the string as well would
// free it twice.
long AddHexString(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                  const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside the digit
        // table. As unsigned it gives 0xE9 >> 4 = 14 and 0xE9 & 15 = 9, hence the digits E9.
        auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    PDF_String_S* string = nullptr;
    long status = PDF_String__New(&string, file, reinterpret_cast<const unsigned char*>(hex.data()),
                                  PDF_STRING_HEX, hex.size(), false);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_STRING, string);
    if (status != PDF_OK) {
        PDF_String__Delete(&string, file);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, key, value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// The hex form is needed for UTF-16 names, whose bytes may include NULs and other values with no
// readable literal form.
long AddText(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
             const std::string& bytes, bool hex) {
    if (hex) return AddHexString(dictionary, file, key, bytes);
    return PDF_Dictionary__Add_String(dictionary, file, key,
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), PDF_STRING_LITERAL);
}

// Takes over the dictionary whether it succeeds or fails. The caller's own pointer is not cleared,
// so the caller must neither use nor delete it afterwards.
long AddDictionary(PDF_Dictionary_S* owner, PDF_File_S* file, const char* key,
                   PDF_Dictionary_S* dictionary) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(owner, file, key, value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// The embedded file stream over the callback, registered as an object.
long CreateFileStream(PDF_Object_S** out, PDF_File_S* file, PDF_Callback_Read read, void* user,
                      uint64_t length, const std::string& subtype, bool readNow) {
    // The date is made first because a failure here then has nothing to release. Both the reported
    // length and the real one must be 23, since the fixed length is what gets written below.
    char date[24] = {};
    if (PDF_Build_Time_String(date) != static_cast<long>(kPdfDateLength) ||
        std::strlen(date) != kPdfDateLength)
        return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PDF_Stream__New_Set(&stream, file, read, user, length, nullptr, 0, readNow);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* params = nullptr;
    // From here each step runs only while status is still OK, so the first error skips the rest
    // and reaches the single cleanup block.
    status = PDF_Stream__Set_Name(stream, "Type", "EmbeddedFile");
    if (status == PDF_OK) status = PDF_Stream__Set_Name(stream, "Subtype", subtype.c_str());
    if (status == PDF_OK) status = PDF_Dictionary__New(&params, file);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(params, file, "Size", 0, static_cast<double>(length));
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_String(params, file, "ModDate",
                                            reinterpret_cast<const unsigned char*>(date),
                                            kPdfDateLength, PDF_STRING_LITERAL);
    if (status == PDF_OK) {
        status = AddDictionary(PDF_Stream__Dictionary(stream), file, "Params", params);
        // AddDictionary has taken the dictionary even if it failed; clearing the pointer keeps the
        // cleanup below from deleting it a second time.
        params = nullptr;
    }
    if (status != PDF_OK) {
        if (params) PDF_Dictionary__Delete(&params, file, PDF_DELETE_RELEASE);
        PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
        return status;
    }
    // Registration takes over the stream, also when it fails, so there is no cleanup after this
    // call.
    return PdfXrefTrailerRegisterData(file, PDF_DATA_STREAM, stream, PDF_OBJECT_STREAM, out);
}

// Fills a dictionary that stays the caller's, who also deletes it on failure. The relationship
// must already be checked to lie in 0 to 5, as it indexes the table directly.
long FillFilespec(PDF_Dictionary_S* dictionary, PDF_File_S* file, const PdfFilespecNames& names,
                  int relationship, PDF_Object_S* stream) {
    long status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "Filespec");
    if (status == PDF_OK) status = AddText(dictionary, file, "F", names.f, false);
    if (status == PDF_OK) status = AddText(dictionary, file, "UF", names.uf, names.ufHex);
    if (status == PDF_OK) status = AddText(dictionary, file, "Desc", names.uf, names.ufHex);
    // The relationship counts from 1 and 0 means that no entry is written: 4 picks index 3,
    // Alternative.
    if (status == PDF_OK && relationship > 0)
        status = PDF_Dictionary__Add_Name(dictionary, file, "AFRelationship",
                                          kRelationships[relationship - 1]);
    PDF_Dictionary_S* files = nullptr;
    if (status == PDF_OK) status = PDF_Dictionary__New(&files, file);
    // Both keys refer to the same stream object, so a reader that knows only /F and one that
    // prefers /UF reach the same data.
    if (status == PDF_OK) status = PDF_Dictionary__Add_Reference(files, file, "F", stream);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Reference(files, file, "UF", stream);
    // AddDictionary now answers for the /EF dictionary. Only a failure in an earlier step gets to
    // the delete below.
    if (status == PDF_OK) return AddDictionary(dictionary, file, "EF", files);
    if (files) PDF_Dictionary__Delete(&files, file, PDF_DELETE_RELEASE);
    return status;
}

long CheckFile(PDF_File_S* file) { return file ? PdfFileCheckLock(file) : PDF_ERR_ARGUMENT; }

// The stored (single-byte) form a looked-up name must have.
long StoredName(const unsigned char* name, size_t length, int encoding, std::string* out) {
    std::u32string points;
    // Bytes in this encoding are already in stored form and are taken over without a check.
    if (encoding == PDF_FILESPEC_NAME_PDFDOC) {
        out->assign(reinterpret_cast<const char*>(name), length);
        return PDF_OK;
    }
    if (encoding == PDF_FILESPEC_NAME_UTF8) {
        if (!PdfUtf8CodePoints(name, length, &points)) return PDF_ERR_UTF8;
    } else if (encoding == PDF_FILESPEC_NAME_UTF16) {
        points = PdfUtf16CodePoints(PdfNormalisedUtf16(name, length));
    } else {
        return PDF_ERR_ENCODING;
    }
    // Names beyond the single-byte ranges are refused rather than cut down. The UTF-8 bytes C3 A9
    // give code point 0xE9 and so the stored byte E9, while code point 0x141 ends here.
    if (!AllSingleByte(points)) return PDF_ERR_FILESPEC_WIDE_NAME;
    *out = SingleBytesOf(points);
    return PDF_OK;
}

// Lists the specification under the bytes its /F stands for: the tree stores
// its keys as given, so the written (escaped) form would be escaped twice.
long AddToNameTree(PDF_Object_S* catalog, PDF_File_S* file, PDF_Object_S* filespec) {
    // Reads /F back from the finished specification, so the key comes from the very entry the
    // document will hold.
    auto* f = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(DictionaryOf(filespec), "F"), PDF_DATA_STRING));
    if (!f) return PDF_ERR_ARGUMENT;
    std::string key = PdfStringDecoded(f);
    // The Names dictionary is created only when the catalog lacks one; an existing one keeps its
    // other entries.
    PDF_Dictionary_S* names = PDF_Catalog__Get_Names_Dictionary(catalog);
    long status =
        names ? PDF_OK
              : PdfCatalogTakeOrAddDictionary(PdfCatalogDictionary(catalog), file, "Names", &names);
    if (status != PDF_OK) return status;
    return PDF_Names_Dictionary__Add_FileSpec(names, file, key.c_str(), filespec);
}

}  // namespace

// Fills both written forms from one name. The result is reset first, so a refused encoding or
// malformed UTF-8 leaves it empty and not half filled.
long PdfFilespecConvertName(const unsigned char* name, size_t length, int encoding,
                            PdfFilespecNames* names) {
    if ((!name && length) || !names) return PDF_ERR_ARGUMENT;
    *names = PdfFilespecNames();
    if (encoding == PDF_FILESPEC_NAME_PDFDOC) {
        names->f.assign(reinterpret_cast<const char*>(name), length);
        names->uf = names->f;
        return PDF_OK;
    }
    std::u32string points;
    if (encoding == PDF_FILESPEC_NAME_UTF8) {
        if (!PdfUtf8CodePoints(name, length, &points)) return PDF_ERR_UTF8;
        // A name that fits single bytes is stored as such in both forms, the same form StoredName
        // looks up for UTF-8 input.
        if (AllSingleByte(points)) {
            names->f = names->uf = SingleBytesOf(points);
        } else {
            // A wider name keeps its given UTF-8 bytes for /F and gets UTF-16 for /UF. Code point
            // 0x141 arrives as C5 81, which stays in f, while uf becomes FE FF 01 41 and is
            // written as the hex string FEFF0141.
            names->f.assign(reinterpret_cast<const char*>(name), length);
            names->uf = PdfUtf16Of(points);
            names->ufHex = true;
        }
        return PDF_OK;
    }
    if (encoding != PDF_FILESPEC_NAME_UTF16) return PDF_ERR_ENCODING;
    // The name is normalised first and /F is derived from that result, so both forms stand for the
    // same text whatever byte order came in.
    names->uf = PdfNormalisedUtf16(name, length);
    names->ufHex = true;
    names->f = PdfUtf8Of(PdfUtf16CodePoints(names->uf));
    return PDF_OK;
}

// Undoes the written form according to the string's kind. If no buffer is delivered, bytes stays
// null and the result is empty.
std::string PdfStringDecoded(const PDF_String_S* string) {
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    int32_t kind = PDF_STRING_LITERAL;
    PDF_String__Get_Buffer(string, &bytes, &length, &kind);
    std::string out;
    if (!bytes) return out;
    if (kind == PDF_STRING_HEX) {
        // Holds the first digit of a pair until its partner arrives, -1 meaning none is waiting.
        // For "4a 6" the 4 waits, a completes 0x4A, the blank is skipped, and the lone 6 becomes
        // 0x60 at the end.
        int high = -1;
        for (uint64_t i = 0; i < length; ++i) {
            unsigned char c = bytes[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) continue;  // whitespace between digits
            if (high < 0) {
                high = digit;
            } else {
                out += static_cast<char>(high << 4 | digit);
                high = -1;
            }
        }
        if (high >= 0) out += static_cast<char>(high << 4);  // a last odd digit is followed by 0
        return out;
    }
    // A plain string carries no escapes, so a backslash in it is an ordinary byte and must not
    // reach the unescaper.
    if (kind == PDF_STRING_PLAIN) return std::string(reinterpret_cast<const char*>(bytes), length);
    // Decoding starts at position 0 and stops at the first result other than a byte; what was
    // decoded up to there is returned.
    PDF_Unescaper decoder{bytes, static_cast<size_t>(length), 0};
    unsigned char byte = 0;
    while (PdfMiscUnescapeNext(&decoder, &byte) == PDF_UNESCAPE_BYTE)
        out += static_cast<char>(byte);
    return out;
}

// Checks name, relationship and subtype before it builds anything, so a refused argument leaves
// the document unchanged. Then the stream is registered first, because the dictionary needs an
// object to refer to.
long PDF_Filespec__Create(PDF_Object_S** out, PDF_File_S* file, PDF_Callback_Read read, void* user,
                          uint64_t length, const unsigned char* name, size_t nameLength,
                          int encoding, const char* subtype, size_t subtypeLength, int relationship,
                          bool readNow) {
    if (!out || !file || !read || (!name && nameLength)) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PdfFilespecNames names;
    long status = PdfFilespecConvertName(name, nameLength, encoding, &names);
    if (status != PDF_OK) return status;
    // The name keys the EmbeddedFiles tree, whose keys end at a NUL.
    if (names.f.find('\0') != std::string::npos) return PDF_ERR_ARGUMENT;
    if (relationship < 0 || relationship > 5) return PDF_ERR_FILESPEC_RELATIONSHIP;
    // A null subtype selects the default, but a given empty one is refused. The caller must escape
    // the slash: text#2Fxml passes, text/xml does not.
    std::string type = subtype ? std::string(subtype, subtypeLength) : kDefaultSubtype;
    // The subtype is given in name syntax; a delimiter or blank would end the name.
    if (type.empty() || type.find_first_of(" \t\r\n\f/()<>[]{}%", 0) != std::string::npos ||
        type.find('\0') != std::string::npos)
        return PDF_ERR_ARGUMENT;
    PDF_Object_S* stream = nullptr;
    // On success the stream belongs to a registered object, so later failures must remove that
    // object instead of deleting the stream.
    status = CreateFileStream(&stream, file, read, user, length, type, readNow);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* dictionary = nullptr;
    status = PDF_Dictionary__New(&dictionary, file);
    if (status == PDF_OK) status = FillFilespec(dictionary, file, names, relationship, stream);
    if (status != PDF_OK) {
        // The dictionary goes first because it may already refer to the stream object removed
        // next.
        if (dictionary) PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, stream);
        return status;
    }
    status =
        PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, dictionary, PDF_OBJECT_FILESPEC, out);
    // A dictionary that could not be registered was released: nothing refers
    // to the stream any more.
    if (status != PDF_OK && PDF_Object__Num_Referencings(stream) == 0)
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, stream);
    return status;
}

// The answer is the object referred to, whose data may be of another kind than a stream; callers
// that need a stream check this themselves.
PDF_Object_S* PDF_FileSpec__Get_Stream(PDF_Object_S* filespec) {
    // /EF may be a reference to a dictionary as well as the dictionary itself, so the lookup
    // follows it.
    auto* files = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(DictionaryOf(filespec), "EF"), PDF_DATA_DICTIONARY));
    // The first key present decides. If its value is no reference the result is null, and later
    // keys are not tried.
    for (const char* key : {"UF", "F", "DOS", "Mac", "Unix"})
        if (PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(files, key))
            return PDF_Data_Object__Get_Referenced_Object(value);
    return nullptr;
}

long PDF_File__Embed_File(PDF_File_S* file, PDF_Callback_Read read, void* user, uint64_t length,
                          const unsigned char* name, size_t nameLength, int encoding,
                          const char* subtype, size_t subtypeLength, int relationship, bool readNow,
                          uint64_t* id) {
    // Cleared before the first check, so a failed call leaves 0 behind. The pointer itself may be
    // null when the caller does not want the ID.
    if (id) *id = 0;
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog)) return PdfCatalogRefused(file, catalog, "embedding a file");
    PDF_Object_S* filespec = nullptr;
    status = PDF_Filespec__Create(&filespec, file, read, user, length, name, nameLength, encoding,
                                  subtype, subtypeLength, relationship, readNow);
    if (status != PDF_OK) return status;
    status = AddToNameTree(catalog, file, filespec);
    if (status != PDF_OK) {
        // Nothing refers to it yet: removing it collects its stream too.
        PDF_Xref_Trailer__Remove_Object(file->mainSection, file, filespec);
        return status;
    }
    if (id) *id = PDF_Object__ID(filespec);
    return PDF_OK;
}

long PDF_File__Create_Collection(PDF_File_S* file) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "making a portfolio");
    file->versionLimit = PDF_VERSION_1_7;
    // Portfolios belong to PDF 1.7, so a file below that version is raised to it; a higher version
    // is not lowered here.
    if (file->version < PDF_VERSION_1_7) file->version = PDF_VERSION_1_7;
    return PDF_Catalog__Add_Collection(catalog, file, nullptr);
}

long PDF_File__Link_Embedded_File_With_Document(PDF_File_S* file, uint64_t id) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "linking an embedded file with the document");
    PDF_Object_S* object = PDF_File__Object_from_ID(file, id);
    if (!object) return PDF_ERR_OBJECT_NOT_FOUND;
    return PDF_Catalog__Add_Associated_File(catalog, file, object);
}

long PDF_File__Link_Embedded_File_With_Page(PDF_File_S* file, uint64_t page, uint64_t id) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "linking an embedded file with a page");
    // The page is resolved before the ID, so when both are wrong the caller gets the index error.
    PDF_Object_S* pageObject = PDF_Catalog__Get_Page_Object(catalog, page);
    if (!pageObject) return PDF_ERR_INDEX;
    PDF_Object_S* object = PDF_File__Object_from_ID(file, id);
    if (!object) return PDF_ERR_OBJECT_NOT_FOUND;
    return PDF_Page__Add_Associated_File(pageObject, file, object);
}

// An unknown name is no error: the call returns OK with *id 0, and a caller must look at both to
// tell a miss from a failure.
long PDF_File__Get_Embedded_File(PDF_File_S* file, const unsigned char* name, size_t length,
                                 int encoding, uint64_t* id) {
    if (id) *id = 0;
    if (!file || !id || (!name && length)) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "finding an embedded file");
    std::string stored;
    status = StoredName(name, length, encoding, &stored);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* names = PDF_Catalog__Get_Names_Dictionary(catalog);
    if (!names) return PDF_ERR_FILESPEC_NO_NAMES;
    // The lookup takes a C string, so a name of a, NUL, b would be cut to a and could return the
    // ID of a different file.
    if (stored.find('\0') != std::string::npos) return PDF_OK;  // the tree takes no NUL
    PDF_Object_S* found = PDF_Names_Dictionary__Find_FileSpec(names, stored.c_str());
    *id = found ? PDF_Object__ID(found) : 0;
    return PDF_OK;
}

long PDF_File__Get_Embedded_FileCount(PDF_File_S* file, uint64_t* count) {
    if (count) *count = 0;
    if (!file || !count) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    // The references are linked once per file. The flag is set only after success, so a failed
    // attempt is repeated at the next call.
    if (!file->referencesLinked) {
        status = PDF_Xref_Trailer__Link_References(file->mainSection, file);
        if (status != PDF_OK) return status;
        file->referencesLinked = true;
    }
    // Positions start at 0, so the first one without an object equals the count: with three
    // specifications 0, 1 and 2 are found and 3 ends the loop.
    uint64_t n = 0;
    while (PdfFileFindObjectOfType(file, n, PDF_OBJECT_FILESPEC)) ++n;
    *count = n;
    return PDF_OK;
}

long PDF_File__Get_Embedded_FileIDs(PDF_File_S* file, uint64_t n, uint64_t* filespec,
                                    uint64_t* stream) {
    if (filespec) *filespec = 0;
    if (stream) *stream = 0;
    if (!file || !filespec) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = PdfFileFindObjectOfType(file, n, PDF_OBJECT_FILESPEC);
    if (!object) return PDF_ERR_FILESPEC_POSITION;
    *filespec = PDF_Object__ID(object);
    // A missing or unsuitable stream is no failure here; the specification's ID is still returned
    // and *stream stays 0.
    PDF_Object_S* data = PDF_FileSpec__Get_Stream(object);
    if (stream && data && PDF_Object__Data_Type(data) == PDF_DATA_STREAM)
        *stream = PDF_Object__ID(data);
    return PDF_OK;
}

long PDF_File__Get_FileStream_Data(PDF_File_S* file, uint64_t id, const unsigned char** data,
                                   uint64_t* length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!file || !data || !length) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = StreamOf(PdfFileFindStream(file, id));
    if (!stream) return PDF_ERR_ARGUMENT;
    // The data must be loaded before it is decoded, because a stream created without readNow has
    // not yet been read through its callback.
    status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    // Decoding works on the stream itself, whose own buffer is then handed out. The caller must
    // not free it.
    status = PDF_Stream__Decompress(stream, true);
    if (status != PDF_OK) return status;
    *data = stream->data;
    *length = stream->data ? stream->dataLength : 0;
    return PDF_OK;
}

long PdfFileGetFileStreamId(PDF_File_S* file, uint64_t filespec, uint64_t* stream) {
    if (stream) *stream = 0;
    if (!file || !stream) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = PDF_File__Object_from_ID(file, filespec);
    if (PDF_Object__Type(object) != PDF_OBJECT_FILESPEC) return PDF_ERR_FILESPEC_NO_FILE;
    PDF_Object_S* data = PDF_FileSpec__Get_Stream(object);
    // Unlike the lookup by position, this one treats a specification without a real stream as an
    // error, since the stream is all that was asked for.
    if (!data || PDF_Object__Data_Type(data) != PDF_DATA_STREAM) return PDF_ERR_FILESPEC_NO_FILE;
    *stream = PDF_Object__ID(data);
    return PDF_OK;
}

long PdfFileGetEmbeddedFileName(PDF_File_S* file, uint64_t id, const unsigned char** name,
                                uint64_t* length) {
    if (name) *name = nullptr;
    if (length) *length = 0;
    if (!file || !name || !length) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* dictionary = DictionaryOf(PDF_File__Object_from_ID(file, id));
    if (!dictionary) return PDF_ERR_OBJECT_NOT_FOUND;
    auto* f = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "F"), PDF_DATA_STRING));
    // A specification without /F is accepted: the name stays null with length 0.
    if (!f) return PDF_OK;
    int32_t kind = PDF_STRING_LITERAL;
    // The bytes are those of the stored string, not decoded as PdfStringDecoded would do, and the
    // pointer leads into the document's own string.
    return PDF_String__Get_Buffer(f, name, length, &kind);
}
