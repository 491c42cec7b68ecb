// The standard security handler on its own: per-object keys, the Encrypt
// dictionary it builds, passwords tested against U and O, the unencrypted
// metadata form, and decryption of strings and streams on first access.
#include "security/pdf_encryption.h"

#include <string>
#include <vector>

#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "security/pdf_encryption_keys.h"
#include "security/pdf_md5.h"
#include "security/pdf_rc4.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_encryption_test {

namespace {

using pdftest::PdfTest;

// Both arrays end in a zero byte that is not part of the password, so the calls pass 4 and 5 as
// lengths; sizeof would give one too many.
const unsigned char kUser[] = "user";
const unsigned char kOwner[] = "owner";

std::string Hex(const unsigned char* bytes, size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

// A file record whose main section has a trailer with a fixed ID.
class PdfEncryptionTest : public PdfTest {
  protected:
    // The trailer is replaced by an empty one so that the ID is known. The ID enters the key
    // derivation, and UnencryptedMetadataFormOpensAndKeepsXmpInClear spells out the same sixteen
    // bytes to compute its own key, so the two must be changed together.
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Delete(&file->mainSection, file));
        ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&file->mainSection, file, nullptr, true));
        PDF_Data_Object_S* id = nullptr;
        ASSERT_GT(
            Read("[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]", &id), 0);
        ASSERT_STATUS_OK(PDF_Dictionary__Add_Data(
            PDF_Xref_Trailer__Get_Dictionary(file->mainSection), file, "ID", id));
    }
    // The dictionary is released while the file record still exists, as the deletion needs it. A
    // test that hands the dictionary to another owner must set encrypt to null, or it would be
    // released twice.
    void TearDown() override {
        if (encrypt) {
            EXPECT_STATUS_OK(PDF_Dictionary__Delete(&encrypt, file, PDF_DELETE_RELEASE));
        }
        PdfTest::TearDown();
    }
    std::string WriteDictionary(PDF_Dictionary_S* dictionary) {
        // The sink is emptied first, so the text returned holds this dictionary alone and not what
        // an earlier call wrote.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        EXPECT_STATUS_OK(PDF_Dictionary__Write(dictionary, file, nullptr, output, 0, &length));
        return written.text();
    }
    // Parses the text as a value and takes the dictionary out of it. The caller owns the result
    // and must delete it. The checks are EXPECT because the ASSERT macros return without a value
    // and so cannot stand in a function that returns one.
    PDF_Dictionary_S* ReadDictionary(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0);
        auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
        // Data and kind are both cleared before the wrapper is deleted, so that its deletion finds
        // nothing to release.
        value->data = nullptr;  // the dictionary outlives its wrapper
        value->kind = PDF_DATA_NULL;
        Delete(&value);
        return dictionary;
    }
    // The state is looked up at each use and not kept by a test, because a failed Init_Decryption
    // leaves the field null.
    PDF_Decryption_S* Decryption() { return static_cast<PDF_Decryption_S*>(file->decryptionState); }
    PDF_Encryption_S* Encryption() { return static_cast<PDF_Encryption_S*>(file->encryptionState); }

    PDF_Dictionary_S* encrypt = nullptr;
};

// A bare record, zero but for number and generation, is enough to stand for the object that holds
// the data, since those two are what the per-object key is made from.
PDF_Object_S Owner(uint64_t number, uint64_t generation) {
    PDF_Object_S object{};
    object.number = number;
    object.generation = generation;
    return object;
}

}  // namespace

TEST_F(PdfEncryptionTest, ObjectKeyIsMd5OfFileKeyNumberAndGeneration) {
    // A 300-byte string of object 12 generation 0 under a 16-byte and a 5-byte key.
    for (uint8_t n : {uint8_t{16}, uint8_t{5}}) {
        PDF_Encryption_S state{};
        state.keyLength = n;
        // The key runs A0, A1, A2 and so on. It must not be all zero, because the cipher refuses
        // such a key.
        for (uint8_t i = 0; i < n; ++i) state.key[i] = static_cast<unsigned char>(0xA0 + i);
        PDF_Object_S owner = Owner(12, 0);
        std::vector<unsigned char> buffer(300, 'x'), expected = buffer;
        ASSERT_STATUS_OK(
            PDF_Encryption__Encrypt_Buffer(&state, &owner, buffer.data(), buffer.size()));
        std::vector<unsigned char> input(state.key, state.key + n);
        // The low three bytes of the object number and two bytes of the generation follow the file
        // key, low byte first: 12 gives 0C 00 00 and generation 0 gives 00 00.
        input.insert(input.end(), {0x0C, 0x00, 0x00, 0x00, 0x00});
        unsigned char objectKey[16];
        md5_buffer(input.data(), input.size(), objectKey);
        // The RC4 key is the first n + 5 bytes of the digest, but at most 16. A 5-byte file key
        // gives 10 bytes, and a 16-byte one would give 21 and is cut to 16.
        rc4(objectKey, n + 5u < 16u ? n + 5u : 16u, expected.data(), expected.size());
        EXPECT_EQ(expected, buffer) << "key of " << int{n} << " bytes";
    }
}

TEST_F(PdfEncryptionTest, BufferCipherRefusesWhatItCannotKey) {
    PDF_Encryption_S state{};
    state.keyLength = 5;
    PDF_Object_S owner = Owner(1, 0);
    unsigned char byte = 'a';
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Encrypt_Buffer(&state, &owner, &byte, 1))
        << "all-zero key";
    // One byte that is not zero makes the key acceptable, so each later refusal comes from the
    // argument that its line spoils.
    state.key[0] = 1;
    // A null buffer is accepted when the length is zero, as there is nothing to encipher; two
    // lines on, the same null with a length of 1 is refused.
    EXPECT_STATUS_OK(PDF_Encryption__Encrypt_Buffer(&state, &owner, nullptr, 0));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Encrypt_Buffer(&state, nullptr, &byte, 1));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Encrypt_Buffer(&state, &owner, nullptr, 1));
    // The length is 2^32 while the buffer holds one byte, so the refusal has to come before any
    // data is touched.
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Encryption__Encrypt_Buffer(&state, &owner, &byte, uint64_t{1} << 32));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Encrypt_Buffer(nullptr, &owner, &byte, 1));
    state.keyLength = 17;
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Encrypt_Buffer(&state, &owner, &byte, 1))
        << "key longer than 16";
    // Nothing in this test calls Init_Decryption, so the file has no key to decipher with.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Decrypt_Buffer(file, &owner, &byte, 1))
        << "no decryption state";
    // The one call that succeeded had no data, so an unchanged byte shows that no refused call had
    // begun to encipher.
    EXPECT_EQ('a', byte);
}

TEST_F(PdfEncryptionTest, EncryptDictionaryOfEveryType) {
    const struct {
        uint64_t type;
        const char* head;
        const char* tail;
    } rows[] = {
        {1, "<</R 2/Length 40/Filter/Standard/P -4/O(", ")/V 1>>"},
        {2, "<</R 3/Length 40/Filter/Standard/P -3844/O(", ")/V 1>>"},
        {3, "<</R 3/Length 128/Filter/Standard/P -3844/O(", ")/V 2>>"},
    };
    // P is a signed 32-bit number. The requested 0x3C lies within both values: -4 is FFFFFFFC, and
    // -3844 is FFFFF0FC, the same with the extended bits 0xF00 cleared. Type 1 cannot express
    // those bits, so they stay set there.
    for (const auto& row : rows) {
        // Set to true beforehand, so that the later check for false shows that Init_Encryption
        // itself resets it.
        file->leaveMetadataUnencrypted = true;
        ASSERT_STATUS_OK(PDF_Encryption__Init_Encryption(file, row.type, kUser, 4, kOwner, 5, 0x3C,
                                                         false, &encrypt));
        std::string text = WriteDictionary(encrypt);
        // O and U sit between head and tail and depend on the passwords and the ID, so only the
        // two ends of the text are compared.
        EXPECT_EQ(0u, text.find(row.head)) << text;
        EXPECT_EQ(text.size() - std::string(row.tail).size(), text.rfind(row.tail)) << text;
        EXPECT_FALSE(file->leaveMetadataUnencrypted);
        // The state counts the key in bytes while Length counts bits: 128 gives 16 and 40 gives 5.
        EXPECT_EQ(row.type == 3 ? 16 : 5, Encryption()->keyLength);
        // What we wrote opens again with either password.
        ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
        // Encryption and decryption derive the file key separately, one from the passwords and the
        // other from the dictionary and the user password. Everything enciphered with the first
        // opens only if they are equal.
        EXPECT_EQ(Hex(Encryption()->key, Encryption()->keyLength),
                  Hex(Decryption()->key, Decryption()->keyLength));
        EXPECT_FALSE(file->metadataInClear);
        EXPECT_STATUS_OK(PDF_Encryption__Validate_Owner_Password(file, kUser, 4, kOwner, 5));
        // The user password in the owner's place must fail, since this row has two different
        // passwords.
        EXPECT_EQ(PDF_ERR_WRONG_PASSWORD,
                  PDF_Encryption__Validate_Owner_Password(file, kUser, 4, kUser, 4));
        uint64_t permissions = 0;
        ASSERT_STATUS_OK(
            PDF_Encryption__Get_AccessPermissions(encrypt, &permissions, row.type != 1));
        EXPECT_EQ(0x3Cu, permissions & 0x3C);
        // In the user password's place the owner password is refused. The successful call above
        // had left a decryption state, so the null checked next shows that a failure also removes
        // an earlier state.
        EXPECT_EQ(PDF_ERR_WRONG_PASSWORD,
                  PDF_Encryption__Init_Decryption(file, kOwner, 5, encrypt));
        EXPECT_EQ(nullptr, file->decryptionState) << "a wrong password leaves no state";
        // The next row reuses the pointer, and after the last row TearDown relies on it being
        // null.
        ASSERT_STATUS_OK(PDF_Dictionary__Delete(&encrypt, file, PDF_DELETE_RELEASE));
    }
}

TEST_F(PdfEncryptionTest, InitEncryptionRefusals) {
    const struct {
        uint64_t type, permissions;
        bool flag;
        long status;
    } rows[] = {
        {0, 0, false, PDF_ERR_ARGUMENT},
        {4, 0, false, PDF_ERR_ENCRYPTION_UNSUPPORTED_TYPE},
        {1, 0, true, PDF_ERR_ENCRYPTION_FLAG},
        {1, 0x100, false, PDF_ERR_EXTENDED_PERMISSIONS},
    };
    // Each row spoils one thing: type 0, the unsupported type 4, the flag set for type 1, and an
    // extended permission bit that type 1 cannot carry. The output pointer must stay null, or
    // TearDown would try to delete it.
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, PDF_Encryption__Init_Encryption(file, row.type, kUser, 4, kOwner, 5,
                                                              row.permissions, row.flag, &encrypt))
            << "type " << row.type;
        EXPECT_EQ(nullptr, encrypt);
    }
    // A null user password is refused, even with length 0.
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Encryption__Init_Encryption(file, 3, nullptr, 0, kOwner, 5, 0, false, &encrypt));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 5, 0, false, nullptr));
    // Types 2 and 3 take the extended permission bits.
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 2, kUser, 4, kOwner, 5, 0xF3C, false, &encrypt));
    // With all of 0xF3C granted no permission bit is cleared, so P is -4, where 0x3C alone gives
    // -3844 for the same type.
    EXPECT_NE(std::string::npos, WriteDictionary(encrypt).find("/P -4"));
}

TEST_F(PdfEncryptionTest, EmptyOwnerPasswordIsTheUserPassword) {
    // The length of 0 marks the owner password as empty; the pointer still leads to text, which
    // must not be read as a password.
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 0, 0, false, &encrypt));
    ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
    EXPECT_STATUS_OK(PDF_Encryption__Validate_Owner_Password(file, kUser, 4, kOwner, 0));
    EXPECT_STATUS_OK(PDF_Encryption__Validate_Owner_Password(file, kUser, 4, kUser, 4));
    unsigned char o[32];
    // O is computed here with the user password in both roles and the 16-byte key of type 3. Equal
    // bytes show that the empty password was replaced and not hashed as it stood.
    PdfComputeO(kUser, 4, kUser, 4, true, 16, o);
    EXPECT_EQ(Hex(o, 32), Hex(Decryption()->o, 32));
}

TEST_F(PdfEncryptionTest, NewIdIsMadeWhenTheTrailerHasNone) {
    PDF_Dictionary_S* trailer = PDF_Xref_Trailer__Get_Dictionary(file->mainSection);
    // The fixture's ID has to go before Init_Encryption runs, as the key is derived from the ID.
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(trailer, file, "ID", PDF_DELETE_RELEASE));
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 1, kUser, 4, kOwner, 5, 0, false, &encrypt));
    ASSERT_NE(nullptr, PDF_Xref_Trailer__Get_File_Id(file->mainSection));
    // Opening succeeds only if the new ID in the trailer is the one that the key was made with.
    EXPECT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
}

TEST_F(PdfEncryptionTest, DecryptionRefusesDamagedDictionaries) {
    // 64 hex digits make the 32 bytes that O and U must have, so these values pass the length
    // checks and fail only when a password is tested.
    const std::string o = "<" + std::string(64, 'a') + ">", u = "<" + std::string(64, 'b') + ">";
    const struct {
        std::string dictionary;
        long status;
    } rows[] = {
        {"<</R 4/V 4/Length 128/P -4/O" + o + "/U" + u + ">>", PDF_ERR_ENCRYPTION},
        {"<</V 2/Length 128/P -4/O" + o + "/U" + u + ">>", PDF_ERR_ENCRYPTION},
        {"<</R 3/V 2/Length 136/P -4/O" + o + "/U" + u + ">>", PDF_ERR_ENCRYPTION},
        {"<</R 3/V 2/Length 44/P -4/O" + o + "/U" + u + ">>", PDF_ERR_ENCRYPTION},
        {"<</R 3/V 2/Length 128/P -4/O<aabb>/U" + u + ">>", PDF_ERR_ARGUMENT},
        {"<</R 3/V 2/Length 128/P -4/O" + o + ">>", PDF_ERR_ARGUMENT},
        {"<</R 3/V 2/Length 128/P 0/O" + o + "/U" + u + ">>", PDF_ERR_ARGUMENT},
        {"<</R 2/V 1/O" + o + "/U" + u + ">>", PDF_ERR_ARGUMENT},
        {"<</R 2/V 1/P -4/O" + o + "/U" + u + ">>", PDF_ERR_WRONG_PASSWORD},
    };
    // The rows fail in turn on revision 4, a missing R, a key above 128 bits, a key that is no
    // whole number of bytes (44), a short O, a missing U, a P of zero and a missing P. The last is
    // well formed and fails only on the password.
    for (const auto& row : rows) {
        PDF_Dictionary_S* dictionary = ReadDictionary(row.dictionary);
        EXPECT_EQ(row.status, PDF_Encryption__Init_Decryption(file, kUser, 4, dictionary))
            << row.dictionary;
        EXPECT_EQ(nullptr, file->decryptionState);
        // Init_Decryption does not take the dictionary over, so the test releases it.
        EXPECT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE));
    }
    // Row 8 is the one that reaches the password test. With the ID gone its status changes from
    // wrong password to argument error, so the missing ID is what is being reported.
    PDF_Dictionary_S* dictionary = ReadDictionary(rows[8].dictionary);
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(
        PDF_Xref_Trailer__Get_Dictionary(file->mainSection), file, "ID", PDF_DELETE_RELEASE));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Init_Decryption(file, kUser, 4, dictionary))
        << "no ID";
    EXPECT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE));
    // The password must not leak into the log. The search is for the bare word, so a message on
    // these paths that says "user" in any other sense fails here too.
    for (const auto& m : log.messages) EXPECT_EQ(std::string::npos, m.text.find("user")) << m.text;
}

TEST_F(PdfEncryptionTest, FailedAllocationsLeaveNothingBehind) {
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 5, 0, false, &encrypt));
    size_t before = allocator.calls;
    // Each round lets one more allocation succeed before the failure, until the call gets through.
    // The allocator counts over its whole life, so the target is absolute: after 100 calls, round
    // 3 fails call 103.
    for (size_t failAt = 1;; ++failAt) {
        allocator.failAt = before + failAt;
        long status = PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt);
        // Failing is switched off before the checks, and the count is taken again because the
        // failed attempt made calls of its own.
        allocator.failAt = 0;
        before = allocator.calls;
        if (status == PDF_OK) break;
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << "failing call " << failAt;
        EXPECT_EQ(nullptr, file->decryptionState);
        // The bound ends the test if the call keeps failing, as the loop has no other end than
        // success.
        ASSERT_LT(failAt, 50u);
    }
}

// The revision-3 form for metadata left in clear: four FF bytes after the ID.
TEST_F(PdfEncryptionTest, UnencryptedMetadataFormOpensAndKeepsXmpInClear) {
    const unsigned char id[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    unsigned char o[32], key[16], u[32];
    // The order is fixed: the file key depends on O, and U depends on the file key.
    PdfComputeO(kOwner, 5, kUser, 4, true, 16, o);
    // 0xFFFFFFFC is -4 as an unsigned 32-bit number and must agree with the P written into the
    // dictionary below, or the key would differ and the password would be refused.
    PdfKeyInputs in{o, 0xFFFFFFFCu, id, sizeof id, 16, true, true};
    PdfFileKey(kUser, 4, in, key);
    PdfComputeU(key, in, u);
    PDF_Dictionary_S* dictionary = ReadDictionary("<</Filter/Standard/V 2/R 3/Length 128/P -4/O<" +
                                                  Hex(o, 32) + ">/U<" + Hex(u, 32) + ">>>");
    ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, dictionary));
    // No entry of the dictionary says that metadata is in clear, so the flag can only come from
    // finding which way of deriving the key fits U.
    EXPECT_TRUE(file->metadataInClear);
    EXPECT_EQ(Hex(key, 16), Hex(Decryption()->key, 16));
    // The dictionary goes before the stream is decrypted, so the decryption state must hold all it
    // needs by itself.
    EXPECT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE));

    const std::string xmp =
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Type/Metadata/Subtype/XML/Length " + std::to_string(xmp.size()) +
                       ">>\nstream\n" + xmp + "\nendstream",
                   &value),
              0);
    PDF_Object_S owner = Owner(9, 0);
    // The packet was never enciphered. Deciphering it would turn it into noise, so unchanged bytes
    // show that the flag is obeyed.
    ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));
    auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value));
    EXPECT_EQ(xmp, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength));
    Delete(&value);
}

// Without the file-wide flag, a packet stored in clear is recognised by its
// bytes, and one stored enciphered is deciphered.
TEST_F(PdfEncryptionTest, XmpStreamsInClearOrEncipheredWithoutTheFlag) {
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 5, 0, false, &encrypt));
    ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
    const std::string xmp = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
                            std::string(150, ' ') + "</x:xmpmeta><?xpacket end=\"w\"?>";
    PDF_Object_S owner = Owner(14, 0);
    for (bool enciphered : {true, false}) {
        std::string data = xmp;
        // The test enciphers with the encryption state, whose key equals the one that
        // Init_Decryption derived. RC4 keeps the length, so Length is right in both rounds.
        if (enciphered)
            PDF_Encryption__Encrypt_Buffer(
                Encryption(), &owner, reinterpret_cast<unsigned char*>(data.data()), data.size());
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read("<</Type/Metadata/Subtype/XML/Length " + std::to_string(data.size()) +
                           ">>\nstream\n" + data + "\nendstream",
                       &value),
                  0);
        // Decrypting a clear packet sets this flag, so it is reset for each round; left set, it
        // would decide the case in place of the stream's bytes.
        file->metadataInClear = false;
        ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));
        auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value));
        EXPECT_EQ(xmp, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength));
        EXPECT_EQ(!enciphered, file->metadataInClear);
        // RC4 undoes itself, so a second pass over the data would encipher it again. The value has
        // to remember that it was decrypted.
        ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));  // once only
        EXPECT_EQ(xmp, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength));
        Delete(&value);
    }
}

TEST_F(PdfEncryptionTest, StringsAreDecipheredOnceWhateverTheirForm) {
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 1, kUser, 4, kOwner, 5, 0, false, &encrypt));
    ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
    PDF_Object_S owner = Owner(7, 2);
    // The text holds parentheses, a backslash, a line end and a byte above 127, so the writer has
    // to escape some bytes and pass others through.
    std::string plain = "a (b) \\ c\r\n\xff";
    std::string cipher = plain;
    PDF_Encryption__Encrypt_Buffer(Encryption(), &owner,
                                   reinterpret_cast<unsigned char*>(cipher.data()), cipher.size());
    PDF_Data_Object_S* value = nullptr;
    // The ciphertext is given in hex, where no byte of it needs escaping. It stands directly in
    // the array and again in a nested dictionary, with an empty string between, so the decryption
    // has to reach into containers.
    ASSERT_GT(
        Read("[<" + Hex(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) +
                 "> () <<"
                 "/K <" +
                 Hex(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) + ">>>]",
             &value),
        0);
    ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));
    // The second call must change nothing, as another RC4 pass would bring the ciphertext back.
    ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));
    EXPECT_EQ("[(a \\(b\\) \\\\ c\\r\\n\xff) () <</K(a \\(b\\) \\\\ c\\r\\n\xff)>>]", Write(value));
    Delete(&value);
}

namespace {

// Compares addresses, not object numbers, so it finds this very object even if the move gives it a
// new number.
bool InTable(PDF_Xref_Trailer_S* section, PDF_Object_S* object) {
    for (PDF_Xref_Subsection_S* s = section->xref->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object == object) return true;
    return false;
}

}  // namespace

// Linearised output keeps the Encrypt dictionary with the first page's objects.
TEST_F(PdfEncryptionTest, EncryptObjectMovesIntoTheFirstPageSection) {
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 5, 0, false, &encrypt));
    PDF_Data_Object_S* value = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, encrypt));
    // The new value now holds the dictionary, so the fixture must let go of it or TearDown would
    // release it again.
    encrypt = nullptr;
    PDF_Object_S* object = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PDF_OBJECT_ENCRYPT));
    PDF_Xref_Trailer_S* second = file->mainSection;
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(second->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
    PDF_Xref_Trailer_S* first = nullptr;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&first, file, nullptr, true));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Set_Encryption_Dict(first, file, object));
    file->referencesLinked = true;

    // The section that is to receive the object comes first and must already have an Encrypt
    // entry. Only first was given one, so the swapped order is refused.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Encryption__Move_For_Linearization(file, second, first))
        << "no Encrypt entry";
    ASSERT_STATUS_OK(PDF_Encryption__Move_For_Linearization(file, first, second));
    EXPECT_TRUE(InTable(first, object));
    EXPECT_FALSE(InTable(second, object));
    EXPECT_TRUE(PDF_Object__Access(object));
    // The comparison also stores the dictionary in encrypt. Both trailers must yield the same one,
    // though the object is listed in the table of the first alone.
    EXPECT_EQ(encrypt = PDF_Xref_Trailer__Get_Encryption_Dictionary(first),
              PDF_Xref_Trailer__Get_Encryption_Dictionary(second));
    // The dictionary still belongs to its object, so TearDown must not release it.
    encrypt = nullptr;
    // Both trailers refer to the one dictionary, so the entry is taken out of both before the
    // first is deleted.
    for (PDF_Xref_Trailer_S* section : {first, second})
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Remove_Encryption_Dictionary(section, file));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&first, file));
}

// A compressed XMP stream: data that decodes as stored was kept in clear and
// comes out decoded; enciphered data is deciphered and keeps its filter.
TEST_F(PdfEncryptionTest, CompressedXmpInClearOrEnciphered) {
    ASSERT_STATUS_OK(
        PDF_Encryption__Init_Encryption(file, 3, kUser, 4, kOwner, 5, 0, false, &encrypt));
    ASSERT_STATUS_OK(PDF_Encryption__Init_Decryption(file, kUser, 4, encrypt));
    const std::string xmp =
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
    PDF_Object_S owner = Owner(21, 0);
    for (bool enciphered : {false, true}) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read("<</Type/Metadata/Subtype/XML/Length 0>>\nstream\n\nendstream", &value), 0);
        auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value));
        ASSERT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(xmp.data()), xmp.size()));
        ASSERT_STATUS_OK(PDF_Stream__Compress(stream));
        // Makes sure that compression added a Filter; otherwise its absence after decryption would
        // prove nothing.
        ASSERT_NE(nullptr, PDF_Stream__Get_Value(stream, "Filter"));
        // Enciphering comes after compression, so decryption has to remove the cipher before the
        // filter can be decoded.
        if (enciphered)
            PDF_Encryption__Encrypt_Buffer(Encryption(), &owner, stream->data, stream->dataLength);
        file->metadataInClear = false;
        ASSERT_STATUS_OK(PDF_Data_Object__Decrypt(value, file, &owner));
        // Only the deciphered stream is still compressed. The clear one was decoded on the way, so
        // its Filter must be gone or a reader would try to inflate plain text.
        EXPECT_EQ(enciphered, PDF_Stream__Get_Value(stream, "Filter") != nullptr);
        // The call must also succeed on the clear stream, which has no filter left.
        ASSERT_STATUS_OK(PDF_Stream__Decompress(stream, true));
        EXPECT_EQ(xmp, std::string(reinterpret_cast<char*>(stream->data), stream->dataLength))
            << enciphered;
        Delete(&value);
    }
}

}  // namespace pdf_encryption_test
