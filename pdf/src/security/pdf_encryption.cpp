// The security handler's states: opening an encrypted input, testing an owner
// password, building the encryption of an output, and the per-object cipher.
#include "security/pdf_encryption.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption_keys.h"
#include "security/pdf_rc4.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

// Implements the RC4 revisions 2 and 3 of the PDF standard security handler for reading and
// writing. Init_Decryption derives the file key from the password, O, P and the file ID, proves it
// against U and stores it in file->decryptionState; Init_Encryption computes O, P, the key and U,
// returns them as an Encrypt dictionary and stores the key in file->encryptionState.
// Decrypt_Buffer and Encrypt_Buffer share ApplyCipher, which derives a separate key for each
// object. Init_Decryption must have succeeded before an owner password is tested or a buffer
// decrypted.
constexpr size_t kHashLength = 32;  // bytes of O and U that count

// Returns the status it reports, so a caller can send the message and leave in one statement.
long Missing(PDF_File_S* file, const char* what) {
    PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "The encryption dictionary has no usable %s.", what);
    return PDF_ERR_ARGUMENT;
}

// An absent or non-numeric entry leaves value untouched, so a caller may preset a default and
// ignore the result, as ReadKeyLength does for V.
bool NumberEntry(PDF_Dictionary_S* dictionary, const char* key, double* value) {
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NUMBER));
    if (!number) return false;
    *value = PDF_Number__Get_Floating(number);
    return std::isfinite(*value);
}

// P as the 32-bit word the key derivation hashes; files write it signed or unsigned.
bool PermissionsEntry(PDF_Dictionary_S* dictionary, uint32_t* p) {
    double value = 0;
    // The range is tested before the casts because converting a double that does not fit is
    // undefined. -4 and 4294967292 both pass and both become 0xFFFFFFFC.
    if (!NumberEntry(dictionary, "P", &value) || value < -2147483648.0 || value > 4294967295.0)
        return false;
    *p = static_cast<uint32_t>(static_cast<int64_t>(value));
    // Zero is refused; a proper P has its reserved high bits set and cannot be zero.
    return *p != 0;
}

// The decoded bytes of a string entry, which must hold at least 32 bytes.
long HashCopy(PDF_File_S* file, PDF_Dictionary_S* dictionary, const char* key,
              unsigned char** out) {
    // On success the caller owns the copy. Longer strings are accepted, though only the first 32
    // bytes are used.
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_STRING));
    size_t length = 0;
    if (!string) return Missing(file, key);
    long status = PdfEncryptionStringBytes(file->memory, string, out, &length);
    if (status != PDF_OK) return status;
    // The comparisons and wipes further on touch 32 bytes without asking for the length, so a
    // shorter string must not get through.
    if (length >= kHashLength) return PDF_OK;
    PDF_Memory_Free(file->memory, out);
    return Missing(file, key);
}

// The first string of the trailer's ID, decoded; null when there is none.
long FirstId(PDF_File_S* file, unsigned char** id, size_t* length) {
    PDF_Array_S* array = PDF_Xref_Trailer__Get_File_Id(file->mainSection);
    auto* string = static_cast<PDF_String_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(array, 0), PDF_DATA_STRING));
    // PDF_ERR_ARGUMENT is the signal for no usable ID: open turns it into a message and
    // IdForWriting into a new ID. Other statuses are passed on by both.
    if (!string) return PDF_ERR_ARGUMENT;
    return PdfEncryptionStringBytes(file->memory, string, id, length);
}

// Key length in bytes from R and Length: 5 for revision 2; Length / 8 for
// revision 3, which must be 40 to 128 in steps of 8. Without Length, V 2
// means the 128-bit type and V 1 the 40-bit one.
long ReadKeyLength(PDF_File_S* file, PDF_Dictionary_S* dictionary, bool* revision3, size_t* n) {
    double r = 0, v = 1;
    // The result is ignored on purpose: without V the preset 1 stays and bits starts at 40.
    NumberEntry(dictionary, "V", &v);
    double bits = v == 2 ? 128 : 40;
    if (!NumberEntry(dictionary, "R", &r) || (r != 2 && r != 3)) {
        PDF_Message_Set(file->message, PDF_ERR_ENCRYPTION, PDF_SEVERITY_ERROR,
                        "Only revisions 2 and 3 of the standard security handler are supported.");
        return PDF_ERR_ENCRYPTION;
    }
    *revision3 = r == 3;
    // A Length that is present but is no number sets bits to 0, which the range test below
    // refuses. Without this the default would hide the broken entry.
    if (*revision3 && PDF_Dictionary__Get_Value(dictionary, "Length") &&
        !NumberEntry(dictionary, "Length", &bits))
        bits = 0;
    if (!*revision3) bits = 40;
    // Length 128 gives 16 bytes and 56 gives 7, while 44 fails on the remainder. The upper limit
    // also keeps the key within the 16 bytes of the state's array.
    if (bits < 40 || bits > 128 || std::fmod(bits, 8) != 0) {
        PDF_Message_Set(file->message, PDF_ERR_ENCRYPTION, PDF_SEVERITY_ERROR,
                        "The encryption key length must be 40 to 128 bits in steps of 8.");
        return PDF_ERR_ENCRYPTION;
    }
    *n = static_cast<size_t>(bits) / 8;
    return PDF_OK;
}

// The user password's test: the file key reproduces U (all 32 bytes for
// revision 2, the first 16 for revision 3).
bool Matches(const unsigned char* password, size_t length, const PdfKeyInputs& in,
             const unsigned char* u, unsigned char key[16]) {
    // key is written even when the test fails, so it means something only if the result is true.
    PdfFileKey(password, length, in, key);
    unsigned char computed[32];
    PdfComputeU(key, in, computed);
    // For revision 3 only the first 16 bytes of U are computed from the key; the rest is arbitrary
    // padding and would make a correct password fail.
    bool match = std::memcmp(computed, u, in.revision3 ? 16 : 32) == 0;
    PdfWipe(computed, sizeof computed);
    return match;
}

long open(PDF_File_S* file, PDF_Decryption_S* state, const unsigned char* password, size_t length,
          PDF_Dictionary_S* encrypt) {
    bool revision3 = false;
    size_t n = 0;
    long status = ReadKeyLength(file, encrypt, &revision3, &n);
    if (status != PDF_OK) return status;
    state->keyLength = static_cast<uint8_t>(n);
    state->revision3 = revision3;
    // O and U belong to state as soon as they are stored. The early returns therefore release
    // nothing, as the caller deletes the state on failure.
    if ((status = HashCopy(file, encrypt, "O", &state->o)) != PDF_OK) return status;
    if ((status = HashCopy(file, encrypt, "U", &state->u)) != PDF_OK) return status;
    uint32_t p = 0;
    if (!PermissionsEntry(encrypt, &p)) return Missing(file, "P");
    unsigned char* id = nullptr;
    size_t idLength = 0;
    if ((status = FirstId(file, &id, &idLength)) != PDF_OK) {
        if (status == PDF_ERR_ARGUMENT)
            PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                            "An encrypted file needs the first string of the trailer's ID.");
        return status;
    }
    PdfKeyInputs in{state->o, p, id, idLength, n, revision3, false};
    bool match = Matches(password, length, in, state->u, state->key);
    // The key derivation differs when metadata is left in clear, so a revision 3 file gets a
    // second try with that flag. The second try overwrites state->key, which leaves the matching
    // key in place.
    if (!match && revision3) {
        in.metadataInClear = true;
        match = Matches(password, length, in, state->u, state->key);
    }
    // Freed before the result is looked at, so both exits are covered. After this only
    // in.metadataInClear may be read, as in still holds the old id pointer.
    PDF_Memory_Free(file->memory, &id);
    if (!match) {
        PDF_Message_Set(file->message, PDF_ERR_WRONG_PASSWORD, PDF_SEVERITY_ERROR,
                        "The password is not correct.");
        return PDF_ERR_WRONG_PASSWORD;
    }
    // Records which of the two derivations matched, and only once the password has been accepted.
    file->metadataInClear = in.metadataInClear;
    return PDF_OK;
}

bool AllZero(const unsigned char* key, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (key[i]) return false;
    return true;
}

long ApplyCipher(const unsigned char* key, size_t keyLength, PDF_Object_S* owner,
                 unsigned char* buffer, uint64_t length) {
    // Nothing to do comes before the other tests, so an empty string may be passed with a null
    // buffer.
    if (length == 0) return PDF_OK;
    // The limit of 4 GiB keeps the cast to size_t below exact even where size_t has 32 bits.
    if (!owner || !buffer || length >= (uint64_t{1} << 32)) return PDF_ERR_ARGUMENT;
    if (keyLength == 0 || keyLength > kPdfKeyMax || AllZero(key, keyLength))
        return PDF_ERR_ARGUMENT;
    unsigned char objectKey[16];
    size_t objectKeyLength = 0;
    // The key depends on the object's number and generation, so a buffer must be decrypted under
    // the same numbers it was encrypted with.
    PdfObjectKey(key, keyLength, PDF_Object__Number(owner), PDF_Object__Generation(owner),
                 objectKey, &objectKeyLength);
    // RC4 is its own inverse, which is why one method serves both directions. It works in place
    // and starts a new key stream at each call, so a string or stream has to be passed in one
    // piece.
    rc4(objectKey, objectKeyLength, buffer, static_cast<size_t>(length));
    PdfWipe(objectKey, sizeof objectKey);
    return PDF_OK;
}

}  // namespace

long PdfEncryptionStringBytes(PDF_Memory_S* memory, const PDF_String_S* string,
                              unsigned char** bytes, size_t* length) {
    if (!memory || !string || !bytes || !length || string->kind == PDF_STRING_PLAIN)
        return PDF_ERR_ARGUMENT;
    *bytes = nullptr;
    *length = 0;
    // Decoding works in place, so it runs on a copy and leaves the document's string as it was.
    // The extra byte holds the terminator and keeps the request above zero for an empty string.
    auto* copy = static_cast<unsigned char*>(
        PDF_Memory_Alloc(memory, static_cast<size_t>(string->length) + 1));
    if (!copy) return PDF_ERR_OUT_OF_MEMORY;
    if (string->length) std::memcpy(copy, string->buffer, static_cast<size_t>(string->length));
    copy[string->length] = 0;
    // Neither decoding makes the data longer: hex turns two digits into one byte and an escape
    // shrinks to at most one, so the copy is always large enough.
    long status =
        string->kind == PDF_STRING_HEX
            ? PDF_Misc__Hex_String_To_Literal_String(copy, static_cast<size_t>(string->length),
                                                     length, false)
            : PDF_Misc__Unescape_String(copy, static_cast<size_t>(string->length), length, false);
    if (status != PDF_OK) {
        PDF_Memory_Free(memory, &copy);
        return status;
    }
    // The bytes may contain zeros themselves, so callers must go by length; the terminator is only
    // an addition. The caller owns the result.
    copy[*length] = 0;
    *bytes = copy;
    return PDF_OK;
}

long PDF_Encryption__Init_Decryption(PDF_File_S* file, const unsigned char* password, size_t length,
                                     PDF_Dictionary_S* encrypt) {
    // A null password is accepted with length 0, which stands for the empty user password.
    if (!file || (!password && length) || !encrypt) return PDF_ERR_ARGUMENT;
    auto** slot = reinterpret_cast<PDF_Decryption_S**>(&file->decryptionState);
    // The old state goes first, so after a failed call the file has no decryption state at all.
    long status = PDF_Encryption__Delete_Decryption(slot, file->memory);
    if (status != PDF_OK) return status;
    PDF_Decryption_S* state = PDF_Memory_New_Record<PDF_Decryption_S>(file->memory);
    if (!state) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for the decryption state!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    // open may stop before O and U are filled, and Delete_Decryption looks at both pointers, so a
    // new record has to start with them null.
    status = open(file, state, password, length, encrypt);
    if (status != PDF_OK) {
        long released = PDF_Encryption__Delete_Decryption(&state, file->memory);
        // A failed release outranks the reason open failed, so the caller learns of the leak even
        // when the password was wrong as well.
        return released != PDF_OK ? PDF_ERR_NOT_RELEASED : status;
    }
    *slot = state;
    // The cipher calls are installed only after the state is in place, because Decrypt_Buffer
    // refuses to work without it.
    file->cipher = PdfEncryptionCipherCalls();
    return PDF_OK;
}

long PDF_Encryption__Delete_Decryption(PDF_Decryption_S** state, PDF_Memory_S* memory) {
    if (!state || !*state) return PDF_OK;
    // Without the memory manager the state is neither wiped nor released, and the caller's pointer
    // stays valid.
    if (!memory) return PDF_ERR_NOT_RELEASED;
    PDF_Decryption_S* record = *state;
    long status = PDF_OK;
    // A release that fails is noted but does not end the work, so the other hash, the key and the
    // record still get their turn.
    for (unsigned char** hash : {&record->o, &record->u}) {
        if (!*hash) continue;
        // The wipe has to come before the release, while the bytes are still owned. HashCopy
        // guarantees that there are at least 32.
        PdfWipe(*hash, kHashLength);
        if (PDF_Memory_Free(memory, hash) != PDF_OK) status = PDF_ERR_NOT_RELEASED;
    }
    PdfWipe(record->key, sizeof record->key);
    if (PDF_Memory_Delete_Record(memory, &record) != PDF_OK) status = PDF_ERR_NOT_RELEASED;
    *state = nullptr;
    return status;
}

long PDF_Encryption__Validate_Owner_Password(PDF_File_S* file, const unsigned char* user,
                                             size_t userLength, const unsigned char* owner,
                                             size_t ownerLength) {
    if (!file || (!user && userLength) || (!owner && ownerLength) || !file->decryptionState)
        return PDF_ERR_ARGUMENT;
    auto* state = static_cast<PDF_Decryption_S*>(file->decryptionState);
    // Without an owner password O is built from the user password, so that one is used here. An
    // owner string starting with a zero byte counts as empty; the length is tested first because
    // owner may then be null.
    bool fromUser = ownerLength == 0 || owner[0] == 0;
    unsigned char recovered[32], padded[32];
    // O holds the padded user password encrypted under the owner password. Undoing that and
    // comparing with the given user password proves the owner password, so the caller must know
    // both.
    PdfRecoverUser(fromUser ? user : owner, fromUser ? userLength : ownerLength, state->o,
                   state->revision3, state->keyLength, recovered);
    PdfPadPassword(user, userLength, padded);
    bool match = std::memcmp(recovered, padded, 32) == 0;
    PdfWipe(recovered, sizeof recovered);
    PdfWipe(padded, sizeof padded);
    return match ? PDF_OK : PDF_ERR_WRONG_PASSWORD;
}

long PDF_Encryption__Get_AccessPermissions(PDF_Dictionary_S* encrypt, uint64_t* permissions,
                                           bool revision3) {
    if (!encrypt || !permissions) return PDF_ERR_ARGUMENT;
    uint32_t p = 0;
    // P of -4 is 0xFFFFFFFC and gives 0xF3C for revision 3 and 0x3C for revision 2, which has only
    // the low six bits. The revision is the caller's to supply and is not read from the
    // dictionary.
    if (!PermissionsEntry(encrypt, &p)) return PDF_ERR_ARGUMENT;
    *permissions = p & (revision3 ? 0xF3Fu : 0x3Fu);
    return PDF_OK;
}

long PDF_Encryption__Delete_Encryption(PDF_Encryption_S** state, PDF_Memory_S* memory) {
    if (!state || !*state) return PDF_OK;
    if (!memory) return PDF_ERR_NOT_RELEASED;
    // Wiped while the record is still allocated. The caller's pointer becomes null even if the
    // release then fails.
    PdfWipe((*state)->key, sizeof(*state)->key);
    long status = PDF_Memory_Delete_Record(memory, state);
    *state = nullptr;
    return status;
}

long PDF_Encryption__Decrypt_Buffer(PDF_File_S* file, PDF_Object_S* owner, unsigned char* buffer,
                                    uint64_t length) {
    // Reads the state from the file, while Encrypt_Buffer is handed its state directly; apart from
    // that the two are the same operation.
    if (!file || !file->decryptionState) return PDF_ERR_ARGUMENT;
    auto* state = static_cast<PDF_Decryption_S*>(file->decryptionState);
    return ApplyCipher(state->key, state->keyLength, owner, buffer, length);
}

long PDF_Encryption__Encrypt_Buffer(PDF_Encryption_S* state, PDF_Object_S* owner,
                                    unsigned char* buffer, uint64_t length) {
    if (!state) return PDF_ERR_ARGUMENT;
    return ApplyCipher(state->key, state->keyLength, owner, buffer, length);
}

long PDF_Encryption__Move_For_Linearization(PDF_File_S* file, PDF_Xref_Trailer_S* first,
                                            PDF_Xref_Trailer_S* second) {
    if (!file || !first || !second || !first->trailer) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value =
        PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(first->trailer), "Encrypt");
    PDF_Object_S* object = nullptr;
    // The object at the end of the chain of references Encrypt starts.
    for (int hops = 0; value && PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE && hops < 32;
         ++hops) {
        // object keeps the last object reached, while value moves on to its content. The hop limit
        // ends a chain of references that runs in a circle.
        object = PDF_Data_Object__Get_Referenced_Object(value);
        value = object ? PDF_Object__Get_Data(object) : nullptr;
    }
    // An Encrypt entry that is missing or a direct dictionary leaves object null, as there is no
    // object to move.
    if (!object) return PDF_ERR_ARGUMENT;
    // The object goes from the first section's table to the second's before the second trailer is
    // pointed at it. Without a second trailer the move is all that happens.
    long status = PDF_Xref__Move_Object(first->xref, second->xref, object, 0);
    if (status == PDF_OK) status = PDF_Object__Set_Access(object);
    if (status == PDF_OK && second->trailer)
        status = PDF_Trailer__Set_Encryption_Dict(second->trailer, file, object);
    return status;
}

namespace {

// Carries the values MakePlan computes to BuildDictionary. The file key is not part of it but goes
// straight into the encryption state.
struct EncryptionPlan {
    uint64_t type;
    // The key length in bytes, 5 or 16; the dictionary states it in bits.
    size_t n;
    bool revision3;
    uint32_t p;
    unsigned char o[32];
    unsigned char u[32];
};

// The first ID string, made first when the trailer has none.
long IdForWriting(PDF_File_S* file, unsigned char** id, size_t* length) {
    // Any result but PDF_ERR_ARGUMENT is final, whether success or a real failure. The ID enters
    // the file key, so it must stay as it is once the encryption has been built.
    long status = FirstId(file, id, length);
    if (status != PDF_ERR_ARGUMENT) return status;
    if ((status = PDF_Xref_Trailer__Set_ID(file->mainSection, file)) != PDF_OK) return status;
    if ((status = FirstId(file, id, length)) != PDF_ERR_ARGUMENT) return status;
    PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "No file ID to encrypt the file with.");
    return PDF_ERR_ARGUMENT;
}

// P: the permission word's defined bits with every reserved bit set. For type
// 1 only the low byte counts, sign-extended.
uint32_t PFor(uint64_t type, uint64_t permissions) {
    // The lowest two bits are reserved and must be zero, so the mask drops them. Permissions 0x3C
    // give 0xFFFFFFFC, and 0 gives 0xFFFFFFC0.
    if (type == PDF_ENCRYPTION_RC4_40_R2)
        return static_cast<uint32_t>((permissions & 0x3C) | 0xFFFFFFC0u);
    // Permission 0x4 alone gives 0xFFFFF0C4, and all of 0xF3C gives 0xFFFFFFFC.
    return static_cast<uint32_t>((permissions & 0xF3C) | 0xFFFFF0C0u);
}

long AddHash(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
             const unsigned char* bytes) {
    PDF_String_S* string = nullptr;
    long status = PDF_String__New(&string, file, bytes, PDF_STRING_LITERAL, kHashLength, true);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_STRING, string);
    if (status != PDF_OK) {
        // string is deleted here only because no data object took it over. Once value exists,
        // deleting value is the way to release both.
        if (string) PDF_String__Delete(&string, file);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, key, value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// Entries in the order R, Length, Filter, P, O, U, V.
long BuildDictionary(PDF_File_S* file, const EncryptionPlan& plan, PDF_Dictionary_S** out) {
    // After a failure out may hold a partly filled dictionary, which the caller has to delete.
    // Each step runs only while status is still PDF_OK.
    long status = PDF_Dictionary__New(out, file);
    PDF_Dictionary_S* d = *out;
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(d, file, "R", 0, plan.revision3 ? 3 : 2);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(d, file, "Length", 0, static_cast<double>(plan.n * 8));
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(d, file, "Filter", "Standard");
    // Written as a signed number, so 0xFFFFFFFC appears as -4; PermissionsEntry turns it back into
    // the same word.
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(d, file, "P", 0, static_cast<int32_t>(plan.p));
    if (status == PDF_OK) status = AddHash(d, file, "O", plan.o);
    if (status == PDF_OK) status = AddHash(d, file, "U", plan.u);
    // Type 2 thus becomes R 3, Length 40 and V 1, which ReadKeyLength reads back as revision 3
    // with a key of 5 bytes.
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(d, file, "V", 0, plan.type == 3 ? 2 : 1);
    return status;
}

long CheckType(uint64_t type, uint64_t permissions, bool flag) {
    if (type == 0) return PDF_ERR_ARGUMENT;
    if (type > 3) return PDF_ERR_ENCRYPTION_UNSUPPORTED_TYPE;
    if (type == PDF_ENCRYPTION_RC4_40_R2 && flag) return PDF_ERR_ENCRYPTION_FLAG;
    // The bits 0x100 to 0x800 exist only from revision 3 on. They are refused for type 1, as PFor
    // would drop them without a word.
    if (type == PDF_ENCRYPTION_RC4_40_R2 && (permissions & 0xF00))
        return PDF_ERR_EXTENDED_PERMISSIONS;
    return PDF_OK;
}

long MakePlan(PDF_File_S* file, EncryptionPlan* plan, PDF_Encryption_S* state,
              const unsigned char* user, size_t userLength, const unsigned char* owner,
              size_t ownerLength, uint64_t permissions) {
    // The order is fixed by what depends on what: the file key hashes O, P and the ID, and U is
    // computed from the file key.
    PdfComputeO(owner, ownerLength, user, userLength, plan->revision3, plan->n, plan->o);
    unsigned char* id = nullptr;
    size_t idLength = 0;
    long status = IdForWriting(file, &id, &idLength);
    if (status != PDF_OK) return status;
    // The key is derived from this very word, so the dictionary must carry the same P or no reader
    // could open the file.
    plan->p = PFor(plan->type, permissions);
    PdfKeyInputs in{plan->o, plan->p, id, idLength, plan->n, plan->revision3, false};
    PdfFileKey(user, userLength, in, state->key);
    PdfComputeU(state->key, in, plan->u);
    state->keyLength = static_cast<uint8_t>(plan->n);
    return PDF_Memory_Free(file->memory, &id);
}

}  // namespace

long PDF_Encryption__Init_Encryption(PDF_File_S* file, uint64_t type, const unsigned char* user,
                                     size_t userLength, const unsigned char* owner,
                                     size_t ownerLength, uint64_t permissions, bool flag,
                                     PDF_Dictionary_S** encrypt) {
    // Both passwords must be non-null pointers even when empty, unlike in Init_Decryption, where
    // length 0 allows null.
    if (!file || !user || !owner || !encrypt) return PDF_ERR_ARGUMENT;
    *encrypt = nullptr;
    // Tested before the old state is dropped, so a refused type leaves an existing encryption as
    // it was.
    long status = CheckType(type, permissions, flag);
    if (status != PDF_OK) return status;
    auto** slot = reinterpret_cast<PDF_Encryption_S**>(&file->encryptionState);
    if ((status = PDF_Encryption__Delete_Encryption(slot, file->memory)) != PDF_OK) return status;
    PDF_Encryption_S* state = PDF_Memory_New_Record<PDF_Encryption_S>(file->memory);
    if (!state) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for the encryption state!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    // The 128-bit type gets a key of 16 bytes and the other two get 5; only type 1 is revision 2.
    EncryptionPlan plan{
        type, type == PDF_ENCRYPTION_RC4_128_R3 ? size_t{16} : size_t{5}, type != 1, 0, {}, {}};
    status = MakePlan(file, &plan, state, user, userLength, owner, ownerLength, permissions);
    if (status == PDF_OK) status = BuildDictionary(file, plan, encrypt);
    // Done before the status is looked at, so the plan is wiped on success and on failure alike.
    PdfWipe(&plan, sizeof plan);
    if (status != PDF_OK) {
        if (*encrypt) PDF_Dictionary__Delete(encrypt, file, PDF_DELETE_RELEASE);
        *encrypt = nullptr;
        PDF_Encryption__Delete_Encryption(&state, file->memory);
        return status;
    }
    *slot = state;
    // Reached only with the state stored and the dictionary complete. The dictionary is now the
    // caller's, who still has to attach it to the trailer.
    file->cipher = PdfEncryptionCipherCalls();
    file->leaveMetadataUnencrypted = false;
    return PDF_OK;
}

long PdfEncryptionRecoverUserPassword(PDF_File_S* file, const unsigned char* owner,
                                      size_t ownerLength, PDF_Dictionary_S* encrypt,
                                      unsigned char padded[32]) {
    // Nothing here tells whether the owner password was right: a wrong one also yields 32 bytes.
    // The caller has to test the result against U, for instance by opening the file with it, and
    // to wipe the buffer afterwards.
    if (!file || (!owner && ownerLength) || !encrypt || !padded) return PDF_ERR_ARGUMENT;
    bool revision3 = false;
    size_t n = 0;
    long status = ReadKeyLength(file, encrypt, &revision3, &n);
    unsigned char* o = nullptr;
    if (status == PDF_OK) status = HashCopy(file, encrypt, "O", &o);
    // There is no O to release on this path, because HashCopy frees its own copy when it fails.
    if (status != PDF_OK) return status;
    PdfRecoverUser(owner, ownerLength, o, revision3, n, padded);
    PdfWipe(o, kHashLength);
    return PDF_Memory_Free(file->memory, &o);
}
