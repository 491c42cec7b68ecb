// Writing a whole document through an output sink: the writer's switches,
// private data, clean-up, stream passes, encryption, offsets and the bytes.
#include "document/pdf_file_write.h"

#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_linear_build.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

constexpr long kNoFirstPage = -303;
constexpr long kPropertyUnsupported = -20;
constexpr long kCompressId = 200;
constexpr long kDecodeId = 201;

// Objects registered since the table was read or made go into the table,
// numbered after its last entry, so that the clean-up and the offsets see
// them. An object that cannot be moved stays registered.
long AdoptRegistered(PDF_File_S* file) {
    PDF_Xref_Trailer_S* section = file->mainSection;
    size_t moved = 0;
    long status = PdfXrefAddObjects(section->xref, file, section->objects, section->count, &moved);
    if (moved) {
        std::memmove(section->objects, section->objects + moved,
                     (section->count - moved) * sizeof(PDF_Object_S*));
        section->count -= moved;
    }
    return status;
}

// Removes the trailer's /Encrypt, every encryption dictionary object nothing
// else refers to, and the state earlier encrypted writes left behind, so a
// write that is not encrypted carries no trace of encryption.
long DropEncryption(PDF_File_S* file) {
    PDF_Xref_Trailer_S* section = file->mainSection;
    long status = PDF_Encryption__Delete_Encryption(
        reinterpret_cast<PDF_Encryption_S**>(&file->encryptionState), file->memory);
    if (status == PDF_OK) status = PDF_Xref_Trailer__Remove_Encryption_Dictionary(section, file);
    for (bool again = status == PDF_OK; again;) {
        again = false;
        for (PDF_Xref_Subsection_S* s = section->xref->first; s && !again; s = s->next)
            for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
                PDF_Object_S* object = e->object;
                if (!object || object->kind != PDF_OBJECT_ENCRYPT ||
                    PDF_Object__Num_Referencings(object) != 0)
                    continue;
                status = PDF_Xref__Remove_Object(section->xref, file, object, true);
                if (status != PDF_OK) return status;
                again = true;  // the entry went with its subsection's links
                break;
            }
    }
    return status;
}

// A password the caller did not set is the empty password.
long DefaultPassword(PDF_File_S* file, bool user) {
    static const unsigned char kEmpty[1] = {0};
    if (user) return file->userPassword ? PDF_OK : PDF_File__Set_User_Password(file, kEmpty, 0);
    return file->ownerPassword ? PDF_OK : PDF_File__Set_Owner_Password(file, kEmpty, 0);
}

// A new encryption dictionary object in the table, referred to by /Encrypt.
long SetUpEncryption(PDF_File_S* file) {
    long status = DefaultPassword(file, true);
    if (status == PDF_OK) status = DefaultPassword(file, false);
    if (status != PDF_OK) return status;
    const auto* user = reinterpret_cast<const unsigned char*>(file->userPassword);
    const auto* owner = reinterpret_cast<const unsigned char*>(file->ownerPassword);
    PDF_Dictionary_S* dictionary = nullptr;
    status = PDF_Encryption__Init_Encryption(
        file, file->encryptionTypeToWrite, user, std::strlen(file->userPassword), owner,
        std::strlen(file->ownerPassword), file->permissionsToWrite, false, &dictionary);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = nullptr;
    status = PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, dictionary, PDF_OBJECT_ENCRYPT,
                                        &object);
    if (status == PDF_OK) status = AdoptRegistered(file);
    if (status == PDF_OK)
        status = PDF_Xref_Trailer__Set_Encryption_Dict(file->mainSection, file, object);
    if (status != PDF_OK) {
        if (object) {
            if (PdfXrefTrailerContains(file->mainSection, object))
                PDF_Xref_Trailer__Remove_Object(file->mainSection, file, object);
            else
                PDF_Xref__Remove_Object(file->mainSection->xref, file, object, true);
        }
        PDF_Encryption__Delete_Encryption(
            reinterpret_cast<PDF_Encryption_S**>(&file->encryptionState), file->memory);
    }
    return status;
}

// Every stream value of the table, except object and cross-reference streams,
// which the write dissolves anyway.
template <typename Visit>
long EachStream(PDF_File_S* file, Visit visit) {
    for (PDF_Xref_Subsection_S* s = file->mainSection->xref->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (!e->object || e->type != PDF_XREF_IN_USE) continue;
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(e->object), PDF_DATA_STREAM));
            int32_t kind = PDF_Object__Type(e->object);
            if (!stream || kind == PDF_OBJECT_OBJSTM || kind == PDF_OBJECT_XREF) continue;
            if (long status = visit(e->object, stream); status != PDF_OK) return status;
        }
    return PDF_OK;
}

// True when the stream's LZW and Flate stages all come before any other
// filter: only then do they apply to the bytes as stored.
bool LeadingDecodableStages(PDF_Stream_S* stream) {
    constexpr uint64_t kMaxStages = 16;
    uint64_t count = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &count) != PDF_OK || count == 0 || count > kMaxStages)
        return false;
    PDF_Filter_S stages[kMaxStages] = {};
    if (PDF_Stream__Get_Filters(stream, stages) != PDF_OK) return false;
    bool decodable = stages[0].filter == PDF_FILTER_LZW || stages[0].filter == PDF_FILTER_FLATE;
    for (uint64_t i = 1; i < count && decodable; ++i)
        if ((stages[i].filter == PDF_FILTER_LZW || stages[i].filter == PDF_FILTER_FLATE) &&
            stages[i - 1].filter != PDF_FILTER_LZW && stages[i - 1].filter != PDF_FILTER_FLATE)
            decodable = false;
    return decodable;
}

// A stream whose data cannot be decoded (damaged data, malformed parameters)
// is written as it is stored, with a warning, rather than failing the whole
// document: a failed stage leaves the stream's filters and bytes consistent.
// One whose decoded data would pass kPdfDecodedWriteLimit fails the write,
// naming it, before anything is written. Written decoded, the bytes are passed
// on, never read as content or samples, so the limits of those readers
// (PdfStreamDecodeCap) do not apply: a large stream is no damaged one.
long DecodeStreams(PDF_File_S* file) {
    return EachStream(file, [file](PDF_Object_S* object, PDF_Stream_S* stream) {
        if (!LeadingDecodableStages(stream)) return PDF_OK;
        bool overCap = false;
        long status = PdfStreamDecompressWithin(stream, false, kPdfDecodedWriteLimit, &overCap);
        if (overCap) {
            PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR,
                            "The stream of object %llu would decode to more than %llu MiB, the "
                            "most a stream is written decoded",
                            static_cast<unsigned long long>(PDF_Object__Number(object)),
                            static_cast<unsigned long long>(kPdfDecodedWriteLimit >> 20));
            return status;
        }
        if (status == PDF_ERR_OUT_OF_MEMORY || status == PDF_OK) return status;
        PDF_Message_Set(file->message, status, PDF_SEVERITY_WARNING,
                        "The stream of object %llu cannot be decoded; it is written as stored.",
                        static_cast<unsigned long long>(PDF_Object__Number(object)));
        return PDF_OK;
    });
}

long CompressStreams(PDF_File_S* file) {
    return EachStream(file, [file](PDF_Object_S* object, PDF_Stream_S* stream) {
        // XMP packets stay readable to tools that scan files for them.
        if (PDF_Object__Type(object) == PDF_OBJECT_METADATA) return PDF_OK;
        // Flate over JPEG or fax data costs time and rarely saves a byte.
        uint64_t filters = 0;
        if (file->keepFiltered &&
            (PDF_Stream__Number_Of_Filters(stream, &filters) != PDF_OK || filters > 0))
            return PDF_OK;
        return PDF_Stream__Compress(stream);
    });
}

// Size counts every number the table covers: entries removed from its middle
// (dissolved object streams of a file whose references were never linked)
// leave gaps that an entry count would not reach over.
long setSize(PDF_File_S* file) {
    const PDF_Xref_S* table = file->mainSection->xref;
    uint64_t size = table->last ? table->last->first + table->last->count : 0;
    return PDF_Trailer__Set_Number_Of_Objects(file->mainSection->trailer, file, size);
}

// Offsets, dissolved object and cross-reference streams, joined subsections.
long PlaceObjects(PDF_File_S* file, uint64_t start) {
    PDF_Xref_Trailer_S* section = file->mainSection;
    uint64_t offset = start;
    long status = PDF_Xref_Trailer__Update_Offsets(section, file, &offset);
    bool removed = false;
    if (status == PDF_OK)
        status = PDF_Xref__Remove_Xref_Streams_And_Object_Streams(section->xref, file, &removed);
    if (status == PDF_OK) status = PDF_Xref__Concat_Xref_Sections(section->xref, file);
    if (status == PDF_OK && removed) {
        offset = start;
        status = PDF_Xref_Trailer__Update_Offsets(section, file, &offset);
    }
    // Only the trailer's own length depends on Size, and it is measured when written.
    return status == PDF_OK ? setSize(file) : status;
}

// The number of the object a reference value names; 0 for any other value.
uint64_t NamedObject(PDF_Data_Object_S* value) {
    return PDF_Reference__Get_ObjectNumber(static_cast<PDF_Reference_S*>(
        PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_REFERENCE)));
}

// Says where the pages were lost: a damaged file mostly loses them on the way,
// at an object its cross-reference data does not lead to.
void TellWherePagesWereLost(PDF_File_S* file, PDF_Object_S* catalog) {
    if (!catalog) {
        uint64_t root = NamedObject(PDF_Trailer__Get_Catalog_Entry(file->mainSection->trailer));
        if (root == 0) {
            PDF_Message_Set(file->message, kNoFirstPage, PDF_SEVERITY_ERROR,
                            "The trailer's Root names no document catalog that can be read, so "
                            "no page can be found to write.");
        } else {
            PDF_Message_Set(
                file->message, kNoFirstPage, PDF_SEVERITY_ERROR,
                "The document catalog, object %llu (the trailer's Root), cannot be read "
                "from where the cross-reference data places it, so no page can be "
                "found to write.",
                static_cast<unsigned long long>(root));
        }
        return;
    }
    PDF_Data_Object_S* pages =
        PDF_Dictionary__Get_Value(static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                      PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY)),
                                  "Pages");
    uint64_t tree = NamedObject(pages);
    if (!PDF_Catalog__Get_Page_Tree_Object(catalog) && tree != 0) {
        PDF_Message_Set(file->message, kNoFirstPage, PDF_SEVERITY_ERROR,
                        "The page tree, object %llu (the catalog's Pages), cannot be read from "
                        "where the cross-reference data places it, so no page can be found to "
                        "write.",
                        static_cast<unsigned long long>(tree));
    } else if (!PDF_Catalog__Get_Page_Tree_Object(catalog)) {
        PDF_Message_Set(file->message, kNoFirstPage, PDF_SEVERITY_ERROR,
                        "The catalog names no page tree, so no page can be found to write.");
    } else {
        PDF_Message_Set(file->message, kNoFirstPage, PDF_SEVERITY_ERROR,
                        "The page tree holds no page that can be read, neither where the "
                        "cross-reference data places it nor where its header stands, so the "
                        "document has no page to write.");
    }
}

long WriteChecked(PDF_File_S* file, PDF_Write_Data_S* sink) {
    PDF_Xref_Trailer_S* section = file->mainSection;
    if (!section || !section->xref || !section->trailer) return kNoFirstPage;
    if (long repaired = PdfFileRepairPageTree(file); repaired != PDF_OK) return repaired;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(section);
    if (!catalog || !PDF_Catalog__Get_Page_Object(catalog, 0)) {
        TellWherePagesWereLost(file, catalog);
        return kNoFirstPage;
    }
    long status = file->removePrivateData ? PdfFileRemovePrivateData(file) : PDF_OK;
    if (status == PDF_OK) status = AdoptRegistered(file);
    if (status == PDF_OK) status = DropEncryption(file);
    if (status == PDF_OK && file->referencesLinked) status = PDF_Xref__Cleanup(section->xref, file);
    if (status == PDF_OK && file->decode) status = DecodeStreams(file);
    if (status == PDF_OK && file->compress) status = CompressStreams(file);
    if (status == PDF_OK && file->encryptOnWrite) status = SetUpEncryption(file);
    if (status != PDF_OK) return status;

    PDF_Header_S* header = nullptr;
    status = PDF_Header__New(&header, file, file->version);
    bool linear = false;
    if (status == PDF_OK && file->linearise) {
        status = PdfFileBuildLinear(file, PDF_Header__Length(header));
        linear = status == PDF_OK;
    } else if (status == PDF_OK) {
        status = PlaceObjects(file, PDF_Header__Length(header));
    }
    if (status == PDF_OK) file->versionLimit = PDF_Header__Get_Version(header);
    uint64_t written = 0;
    if (status == PDF_OK) status = PDF_Header__Write(header, sink, 0, &written);
    if (status == PDF_OK && written != PDF_Header__Length(header)) status = PDF_ERR_SHORT_WRITE;
    if (header) {
        long released = PDF_Header__Delete(&header, file);
        if (status == PDF_OK) status = released;
    }
    if (status == PDF_OK)
        status =
            linear ? PdfFileWriteLinear(file, sink) : PDF_Xref_Trailer__Write(section, file, sink);
    // The document stays as it was for later edits and writes.
    if (linear) {
        long dissolved = PdfFileDestroyLinear(file);
        if (status == PDF_OK) status = dissolved;
    }
    return status;
}

}  // namespace

long PDF_File__Set_Compression(PDF_File_S* file, long id, unsigned long value) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (long status = PdfFileCheckLock(file); status != PDF_OK) return status;
    if (id == kDecodeId)
        file->decode = value != 0;
    else if (id == kCompressId)
        file->compress = value == 0;
    else
        return kPropertyUnsupported;
    return PDF_OK;
}

long PDF_File__Set_Linearization(PDF_File_S* file, unsigned long value) {
    if (!file) return PDF_ERR_ARGUMENT;
    file->linearise = value != 0;
    return PDF_OK;
}

long PDF_File__Set_Remove_Private_Data(PDF_File_S* file, unsigned long value) {
    if (!file) return PDF_ERR_ARGUMENT;
    file->removePrivateData = value != 0;
    return PDF_OK;
}

long PdfFileRemovePrivateData(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (!file->mainSection) return PDF_ERR_NO_ROOT;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    return catalog ? PDF_Catalog__Remove_Private_Data(catalog, file) : PDF_OK;
}

long PDF_File__Write(PDF_File_S* file, PDF_Write_Data_S* sink) {
    if (!file || !sink) return PDF_ERR_ARGUMENT;
    if (long status = PdfFileCheckLock(file); status != PDF_OK) return status;
    return WriteChecked(file, sink);
}
