// The file record: creation, settings, the lock of encrypted files, passwords.
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::CountingAllocator;
using pdftest::MessageLog;
using pdftest::PdfTest;

TEST_F(PdfTest, NewFileStartsClearedWithCompressionOnAndIdOne) {
    // Number 0 heads the free list of a PDF cross-reference table, so 1 is the first number that
    // can be handed out.
    EXPECT_EQ(1u, file->nextObjectId);
    EXPECT_TRUE(file->compress);
    EXPECT_EQ(0, file->repairLevel);
    EXPECT_FALSE(file->encryptOnWrite);
    EXPECT_STATUS_OK(PdfFileCheckLock(file));
}

TEST(PdfFile, FailedAllocationIsReportedAndLeavesNothing) {
    CountingAllocator allocator;
    MessageLog log;
    PDF_Memory_S* memory = nullptr;
    PDF_Message_S* sink = nullptr;
    ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    ASSERT_STATUS_OK(
        PDF_Message_New(&sink, memory, MessageLog::Callback, reinterpret_cast<intptr_t>(&log)));
    // Taken once both helpers exist, so the leak check in the loop compares with this count and
    // not with zero.
    size_t before = allocator.live.size();
    // Lets the next allocation fail, then the one after it. The second round shows that what the
    // first allocation gave is released again when a later one fails.
    for (size_t failing = 1; failing <= 2; ++failing) {
        allocator.failAt = allocator.calls + failing;
        PDF_File_S* file = nullptr;
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, PdfFileNewRecord(&file, memory, sink));
        EXPECT_EQ(nullptr, file);
        EXPECT_EQ(before, allocator.live.size());
    }
    EXPECT_EQ("Unable to allocate file object!", log.messages.at(0).text);
    PDF_Message_Delete(&sink, memory);
    PDF_Memory_Delete(&memory);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(PdfTest, LockAnswersWhileAnEncryptedFileIsNotDecrypted) {
    file->encrypted = true;
    EXPECT_STATUS(PDF_ERR_LOCKED, PdfFileCheckLock(file));
    int state = 0;
    // Any pointer that is not null counts as decrypted here. It points at a local, so it is
    // cleared again before the test ends.
    file->decryptionState = &state;
    EXPECT_STATUS_OK(PdfFileCheckLock(file));
    file->decryptionState = nullptr;
    file->encrypted = false;
}

TEST_F(PdfTest, EncryptionTypeSetsOrClearsEncryptOnWrite) {
    EXPECT_STATUS_OK(PDF_File__Set_Encryption_Type(file, 3));
    EXPECT_TRUE(file->encryptOnWrite);
    EXPECT_STATUS_OK(PDF_File__Set_Encryption_Type(file, 0));
    EXPECT_FALSE(file->encryptOnWrite);
    EXPECT_STATUS(PDF_ERR_ENCRYPTION_TYPE, PDF_File__Set_Encryption_Type(file, 4));
    EXPECT_FALSE(file->encryptOnWrite);
    // The getters answer from the values read, not from the type set above: the last type accepted
    // was 0, yet 2 is reported.
    file->encryptionTypeRead = 2;
    file->permissionsRead = 0xFFFFF0C4;
    uint64_t type = 0, permissions = 0;
    EXPECT_STATUS_OK(PDF_File__Get_Encryption_Type(file, &type));
    EXPECT_STATUS_OK(PDF_File__Get_Access_Permissions(file, &permissions));
    EXPECT_EQ(2u, type);
    // The top bit of the 32 is set, so a sign-extended copy would come out as 0xFFFFFFFFFFFFF0C4
    // and fail here.
    EXPECT_EQ(0xFFFFF0C4u, permissions);
}

TEST_F(PdfTest, VersionLimitTakesCodesOneToEight) {
    // The rows share one file, so their order matters: a refused code leaves the value of the row
    // before. 9 and 0 keep the 8; 0x104 is taken by its low byte as 4; -1 has the low byte 255, is
    // refused and keeps the 4.
    const struct {
        long code;
        long status;
        uint8_t kept;
    } rows[] = {{1, 0, 1},
                {8, 0, 8},
                {9, PDF_ERR_VERSION_LIMIT, 8},
                {0, PDF_ERR_VERSION_LIMIT, 8},
                {0x104, 0, 4},
                {-1, PDF_ERR_VERSION_LIMIT, 4}};
    for (const auto& row : rows) {
        EXPECT_STATUS(row.status, PDF_File__Set_VersionLimit(file, row.code)) << row.code;
        uint8_t code = 0;
        EXPECT_STATUS_OK(PDF_File__Get_VersionLimit(file, &code));
        EXPECT_EQ(row.kept, code) << row.code;
    }
}

TEST_F(PdfTest, PasswordsAreCutAtNulAndWipedWhenReplacedOrReleased) {
    const unsigned char withNul[] = {'a', 'b', 0, 'c'};
    EXPECT_STATUS_OK(PDF_File__Set_User_Password(file, withNul, 4));
    EXPECT_STREQ("ab", file->userPassword);

    pdftest::SecretSpotter spotter(allocator, "s3cr3t");
    const unsigned char secret[] = "s3cr3t-owner";
    EXPECT_STATUS_OK(PDF_File__Set_Owner_Password(file, secret, sizeof secret - 1));
    EXPECT_STREQ("s3cr3t-owner", file->ownerPassword);
    EXPECT_STATUS_OK(
        PDF_File__Set_Owner_Password(file, reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_FALSE(spotter.seen) << "replaced password was freed without wiping";
    // The owner password is "x" by now, so the secret is stored once more to give the delete
    // something to wipe.
    EXPECT_STATUS_OK(PDF_File__Set_User_Password(file, secret, sizeof secret - 1));
    EXPECT_STATUS_OK(PDF_File__Delete(&file));
    EXPECT_FALSE(spotter.seen) << "released password was freed without wiping";
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__Set_User_Password(file, secret, 3));
    for (const auto& message : log.messages)
        EXPECT_EQ(std::string::npos, message.text.find("s3cr3t"));
}

TEST_F(PdfTest, PasswordCopyFailureIsReported) {
    // Only the setter's next allocation, the copy of the password, is made to fail.
    allocator.failAt = allocator.calls + 1;
    EXPECT_STATUS(
        PDF_ERR_OUT_OF_MEMORY,
        PDF_File__Set_User_Password(file, reinterpret_cast<const unsigned char*>("pw"), 2));
    EXPECT_EQ(nullptr, file->userPassword);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__Set_Owner_Password(file, nullptr, 2));
}
