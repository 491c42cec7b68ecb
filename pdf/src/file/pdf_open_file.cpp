// Opening a file: the header, the cross-reference chain with its repair, and
// the encryption dictionary that decides whether the file is locked.
#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "file/pdf_trailer.h"
#include "file/pdf_unlisted_objects.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption.h"
#include "support/pdf_message.h"

namespace {

// Both codes are set in the message and also returned, so they reach the caller of
// PDF_File__New_Read unchanged.
constexpr long kUnsupportedEncryption = -103;
constexpr long kEncryptionVersionMismatch = -242;

// A missing header is no failure: the file goes on as version 1.4. The warning passes through the
// RepairCounter that ReadStructure installs, so it alone can be enough to start the search for
// unlisted objects.
long ReadHeader(PDF_File_S* file, PDF_Read_Data_S* source) {
    PDF_Header_S* header = nullptr;
    if (PDF_Header__New_Read(&header, file, source, 0) <= 0) {
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "No PDF header found; version 1.4 is assumed.");
        file->version = PDF_VERSION_1_4;
    }
    // Must follow the fallback above, so that the limit also starts from the assumed version when
    // no header was read.
    file->versionLimit = file->version;
    // The header record served only for reading; the version code stays in the file record.
    return header ? PDF_Header__Delete(&header, file) : PDF_OK;
}

// Leaves *value untouched when the entry is no number; ReadEncryption relies on this and starts
// its values at 0.
bool NumberEntry(PDF_Dictionary_S* dictionary, const char* key, double* value) {
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NUMBER));
    if (!number) return false;
    *value = PDF_Number__Get_Floating(number);
    return true;
}

PDF_Name_S* NameEntry(PDF_Dictionary_S* dictionary, const char* key) {
    return static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NAME));
}

// Whether the crypt filter that StmF names deciphers with AES (CFM AESV2 or AESV3).
bool StreamFilterIsAes(PDF_Dictionary_S* encrypt) {
    // The result only picks the wording of the V 4 message; the file is refused either way. With
    // StmF /StdCF and CF holding /StdCF with CFM /AESV2 the answer is true; a missing link
    // anywhere in that path gives false.
    PDF_Name_S* name = NameEntry(encrypt, "StmF");
    PDF_Dictionary_S* filters = PdfDictionaryOf(PDF_Dictionary__Get_Value(encrypt, "CF"));
    PDF_Dictionary_S* filter =
        name && filters ? PdfDictionaryOf(PDF_Dictionary__Get_Value(filters, PDF_Name__Get(name)))
                        : nullptr;
    PDF_Name_S* method = filter ? NameEntry(filter, "CFM") : nullptr;
    return method &&
           (PDF_Name__Compare(method, "AESV2") == 0 || PDF_Name__Compare(method, "AESV3") == 0);
}

// Standard handler, V 1 or 2, R 2 or 3: types 1 (V1 R2), 2 (V1 R3) and 3 (V2 R3).
long ReadEncryption(PDF_File_S* file) {
    PDF_Trailer_S* trailer = file->mainSection->trailer;
    if (!PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(trailer), "Encrypt")) return PDF_OK;
    PDF_Dictionary_S* dictionary =
        PDF_Trailer__Get_Encryption_Dictionary(trailer, file->mainSection);
    PDF_Name_S* filter = NameEntry(dictionary, "Filter");
    double v = 0, r = 0;
    // The chain stops at the first failure, so R is read only once V was a number. V keeps its
    // value even when `known` ends false, which the tests for 4 and 5 below need; V 4 without R
    // reports R 0.
    bool known = filter && PDF_Name__Compare(filter, "Standard") == 0 &&
                 NumberEntry(dictionary, "V", &v) && NumberEntry(dictionary, "R", &r) &&
                 (v == 1 || v == 2) && (r == 2 || r == 3);
    if (filter && PDF_Name__Compare(filter, "Standard") == 0 && v == 4) {
        PDF_Message_Set(file->message, kUnsupportedEncryption, PDF_SEVERITY_ERROR,
                        "%s through crypt filters (V 4, R %d) is not supported; only the "
                        "standard handler with V 1 or 2 and R 2 or 3 is read.",
                        StreamFilterIsAes(dictionary) ? "AES encryption" : "Encryption",
                        static_cast<int>(r));
        return kUnsupportedEncryption;
    }
    if (filter && PDF_Name__Compare(filter, "Standard") == 0 && v == 5) {
        PDF_Message_Set(file->message, kUnsupportedEncryption, PDF_SEVERITY_ERROR,
                        "AES encryption (V 5) is not supported; only the standard RC4 handler is "
                        "read.");
        return kUnsupportedEncryption;
    }
    // Comes after the V 4 and V 5 cases because `known` is false for them too, and this general
    // message would hide the specific ones.
    if (!known) {
        PDF_Message_Set(file->message, kUnsupportedEncryption, PDF_SEVERITY_ERROR,
                        "Unsupported encryption: only the standard handler with V 1 or 2 and R 2 "
                        "or 3 is read.");
        return kUnsupportedEncryption;
    }
    // V and R were checked separately above, so this pair still gets through; without this test it
    // would be taken for type 3 below.
    if (v == 2 && r == 2) {
        PDF_Message_Set(file->message, kEncryptionVersionMismatch, PDF_SEVERITY_ERROR,
                        "Encryption V 2 needs revision 3.");
        return kEncryptionVersionMismatch;
    }
    // After the checks three pairs remain: V 1 R 2 gives 1, V 1 R 3 gives 2 and V 2 R 3 gives 3.
    file->encryptionTypeRead = v == 1 ? (r == 2 ? 1 : 2) : 3;
    if (PDF_Encryption__Get_AccessPermissions(dictionary, &file->permissionsRead, r == 3) !=
        PDF_OK) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "The encryption dictionary has no usable P entry.");
        return PDF_ERR_ARGUMENT;
    }
    // Set last, so the file counts as encrypted only once its type and permissions are filled in.
    // ReadStructure reads this flag to skip the search for unlisted objects.
    file->encrypted = true;
    return PDF_OK;
}

// Counts the warnings (repairs) the message sink passes on while it is installed.
class RepairCounter {
  public:
    // The previous callback and its parameter are saved before they are replaced, so that Forward
    // can pass messages on and the destructor can put them back. With a null sink nothing is
    // installed and the count stays 0.
    explicit RepairCounter(PDF_Message_S* sink) : sink_(sink) {
        if (!sink_) return;
        callback_ = PDF_Message_Get_Function(sink_);
        parameter_ = PDF_Message_Get_Parameter(sink_);
        PDF_Message_Set_Function(sink_, Forward);
        PDF_Message_Set_Parameter(sink_, reinterpret_cast<intptr_t>(this));
    }
    // The sink holds the address of this object, so the old pair has to return before the object
    // goes; otherwise the next message would reach a dead counter.
    ~RepairCounter() {
        if (!sink_) return;
        PDF_Message_Set_Function(sink_, callback_);
        PDF_Message_Set_Parameter(sink_, parameter_);
    }
    // A copy would restore the callback a second time, and the sink would still point at the first
    // object.
    RepairCounter(const RepairCounter&) = delete;
    RepairCounter& operator=(const RepairCounter&) = delete;
    uint64_t repairs() const { return repairs_; }

  private:
    // `parameter` is the counter itself, while the earlier callback gets the parameter it was
    // installed with. Warnings are counted even when there was no earlier callback.
    static void Forward(const char* text, long code, long severity, intptr_t parameter) {
        auto* counter = reinterpret_cast<RepairCounter*>(parameter);
        if (severity == PDF_SEVERITY_WARNING) ++counter->repairs_;
        if (counter->callback_) counter->callback_(text, code, severity, counter->parameter_);
    }

    PDF_Message_S* sink_;
    PDF_Callback_Message callback_ = nullptr;
    intptr_t parameter_ = 0;
    uint64_t repairs_ = 0;
};

// Each step runs only if those before it succeeded. Encryption comes last because it reads the
// trailer of the main section, which exists only after the sections were read and repaired.
long ReadSections(PDF_File_S* file, PDF_Read_Data_S* source) {
    long status = ReadHeader(file, source);
    // The blank table of a new record gives way to the file's sections.
    if (status == PDF_OK && file->mainSection)
        status = PDF_Xref_Trailer__Delete(&file->mainSection, file);
    if (status == PDF_OK) status = PDF_Xref_Trailer__New_Read(&file->mainSection, file, source, 0);
    if (status == PDF_OK) status = PDF_Xref_Trailer__Validate_And_Repair(file->mainSection, file);
    if (status == PDF_OK) status = ReadEncryption(file);
    return status;
}

// The header, the sections and their repair. Where anything was repaired, an
// object a reference names that no table lists in use is looked for where its
// header stands, from the level that reads references to missing objects as
// null; an encrypted file is left as read, its values unreadable before its key.
long ReadStructure(PDF_File_S* file, PDF_Read_Data_S* source) {
    // Installed before the first read so that warnings from the header on are counted, and kept
    // until the function returns.
    RepairCounter counter(file->message);
    long status = ReadSections(file, source);
    // Without a repair the tables are taken at their word, which spares sound files the search
    // through their data.
    if (status != PDF_OK || counter.repairs() == 0 || file->repairLevel < PDF_REPAIR_SKIP_DAMAGE ||
        file->encrypted)
        return status;
    uint64_t length = 0;
    status = PdfXrefTrailerDataLength(source, &length);
    return status == PDF_OK ? PdfSectionsTakeUnlisted(file->mainSection, file, source, length)
                            : status;
}

}  // namespace

// *out is null after every failure past the first check; a record is handed over only when the
// whole structure was read.
long PDF_File__New_Read(PDF_File_S** out, PDF_Memory_S* memory, PDF_Read_Data_S* source,
                        PDF_Message_S* message, int8_t repairLevel) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (!source || !memory) return PDF_ERR_ARGUMENT;
    PDF_File_S* file = nullptr;
    long status = PdfFileNewRecord(&file, memory, message);
    if (status != PDF_OK) return status;
    // The level has to be in the record before reading starts, since ReadStructure decides by it
    // whether to look for unlisted objects.
    status = PdfFileSetRepairLevel(file, repairLevel);
    if (status == PDF_OK) status = ReadStructure(file, source);
    if (status != PDF_OK) {
        // The record belongs to this function until it is handed out, so a failed read must
        // release it here; the caller gets the status of the step that failed.
        PDF_File__Delete(&file);
        return status;
    }
    *out = file;
    return PDF_OK;
}
