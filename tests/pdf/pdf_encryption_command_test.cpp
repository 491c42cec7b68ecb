// paperon pdf info/show --password on files qpdf encrypts: the user or the
// owner password unlocks the Info texts and stream data, which agree with
// qpdf's view; a wrong password is one line and a non-zero exit; the password
// never shows in the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

using paperon::test::runCommand;

namespace {

// The tests run the tool and qpdf as commands and compare their text output. The fixture has qpdf
// encrypt one small document with a 40-bit and a 128-bit key under the same two passwords, and
// keeps the paths in that order. The unlocking test asks qpdf which numbers the content stream and
// the Info dictionary received, then passes them to the tool. The refusal tests check the exit
// code, the message and that it fills a single line.
const std::string kTool = paperon::test::toolPath();
const std::string kContent = "BT /F1 12 Tf (unlocked words) Tj ET\n";

// Objects are numbered 1 to 5 by their place in the list, so inserting or moving one breaks the
// references and the trailer's /Info 5 0 R. Author is UTF-16BE after a byte order mark: 20AC is
// the euro sign, 0041 is A.
std::string SmallPdf() {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "endstream",
        "<< /Title (Quarterly \\(final\\)) /Author <FEFF20AC0041> >>",
    };
    return pdftest::ClassicFile(objects, " /Info 5 0 R");
}

// The object number after `key` in qpdf's output (qpdf renumbers what it writes).
std::string NumberAfter(const std::string& command, const std::string& key) {
    auto result = runCommand(command);
    size_t at = result.output.find(key);
    EXPECT_NE(std::string::npos, at) << result.output;
    // The failure is already recorded; a fatal ASSERT cannot be used in a function that returns a
    // value, so "0" lets the caller carry on.
    if (at == std::string::npos) return "0";
    at += key.size();
    while (at < result.output.size() && result.output[at] == ' ') ++at;
    // If the digits run to the end of the output, the search gives npos and the count is still
    // large enough for substr to take the rest.
    return result.output.substr(at, result.output.find_first_not_of("0123456789", at) - at);
}

class PdfEncryptionCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so without qpdf each test
        // fails here instead of reading an empty list.
        ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
        std::string plain = dir.file("plain.pdf"), bytes = SmallPdf();
        paperon::test::writeFile(plain, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        for (const std::string bits : {"40", "128 --use-aes=n"}) {
            // The name keeps what precedes the first space: "128 --use-aes=n" gives rc4-128.pdf,
            // and "40", having no space, gives rc4-40.pdf.
            std::string path = dir.file("rc4-" + bits.substr(0, bits.find(' ')) + ".pdf");
            // The user password comes before the owner password. Recent qpdf refuses to write RC4
            // without --allow-weak-crypto.
            auto made = runCommand("qpdf --allow-weak-crypto --encrypt Open-Sesame Master-Key " +
                                   bits + " -- " + plain + " " + path);
            ASSERT_EQ(0, made.exitCode) << made.output;
            files.push_back(path);
        }
    }
    paperon::test::ScopedTempDir dir;
    std::vector<std::string> files;
};

}  // namespace

TEST_F(PdfEncryptionCommand, UserOrOwnerPasswordUnlocksInfoAndStreams) {
    for (const auto& path : files) {
        auto qpdf = runCommand("qpdf --password=Open-Sesame --json " + path);
        std::string content =
            NumberAfter("qpdf --password=Open-Sesame --show-pages " + path, "content:\n");
        std::string infoObject =
            NumberAfter("qpdf --password=Open-Sesame --show-object=trailer " + path, "/Info");
        ASSERT_NE(std::string::npos, qpdf.output.find("\"u:Quarterly (final)\"")) << qpdf.output;
        for (const char* password : {"Open-Sesame", "Master-Key"}) {
            auto info = runCommand(kTool + " pdf info " + path + " --password " + password);
            ASSERT_EQ(0, info.exitCode) << path << "\n" << info.output;
            EXPECT_NE(std::string::npos, info.output.find("encrypted: yes\n")) << info.output;
            EXPECT_NE(std::string::npos, info.output.find("Title: Quarterly (final)\n"))
                << info.output;
            // The literal is split because a hex escape takes every hex digit after it: \xAC
            // followed directly by A would be read as one escape.
            EXPECT_NE(std::string::npos, info.output.find("Author: \xE2\x82\xAC"
                                                          "A\n"))
                << info.output;
            EXPECT_EQ(std::string::npos, info.output.find(password)) << info.output;
        }
        {
            // The other actions once, with the user password.
            const char* password = "Open-Sesame";
            auto json = runCommand(kTool + " pdf info --json --password " + std::string(password) +
                                   " " + path);
            ASSERT_EQ(0, json.exitCode) << json.output;
            EXPECT_NE(std::string::npos,
                      json.output.find("\"info\": {\"Title\": \"Quarterly (final)\""))
                << json.output;

            auto show = runCommand(kTool + " pdf show " + path + " " + content +
                                   " --decode --password " + password);
            ASSERT_EQ(0, show.exitCode) << show.output;
            // The expected bytes come from qpdf's own decoding of the same object, not from
            // kContent.
            auto expected = runCommand("qpdf --password=Open-Sesame --show-object=" + content +
                                       " --filtered-stream-data " + path);
            EXPECT_NE(std::string::npos,
                      show.output.find("stream\n" + expected.output + "\nendstream"))
                << show.output;
            EXPECT_EQ(std::string::npos, show.output.find(password));
            auto title = runCommand(kTool + " pdf show " + path + " " + infoObject +
                                    " --password " + password);
            EXPECT_NE(std::string::npos, title.output.find("/Title(Quarterly \\(final\\))"))
                << title.output;
        }
    }
}

TEST_F(PdfEncryptionCommand, WrongPasswordIsOneLineWithoutThePassword) {
    // The 40-bit file goes through info and the 128-bit file through show, so both key lengths and
    // both actions meet the wrong password.
    for (const std::string& arguments : {" pdf info " + files[0], " pdf show " + files[1] + " 4"}) {
        auto result = runCommand(kTool + arguments + " --password Not-It-4711");
        EXPECT_EQ(1, result.exitCode) << result.output;
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
        EXPECT_NE(std::string::npos, result.output.find("password does not open")) << result.output;
        EXPECT_EQ(std::string::npos, result.output.find("Not-It-4711")) << result.output;
    }
    for (const auto& path : files) {
        // Without a password the file still reports itself as encrypted.
        auto locked = runCommand(kTool + " pdf info " + path);
        // A missing password is not an error for info: it exits 0, where a wrong one exits 1.
        ASSERT_EQ(0, locked.exitCode) << locked.output;
        EXPECT_NE(std::string::npos,
                  locked.output.find("info: not readable while the file is encrypted\n"));
    }
}

// The input is a stored file, yet the fixture's SetUp still runs, so this test needs qpdf too.
TEST_F(PdfEncryptionCommand, AesFilesAreRefusedWithAClearLine) {
    std::string path = paperon::test::testdata("pdf-corpus/V4-aes.pdf").string();
    auto result = runCommand(kTool + " pdf info " + path + " --password user");
    EXPECT_EQ(1, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("AES encryption")) << result.output;
    EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
}
