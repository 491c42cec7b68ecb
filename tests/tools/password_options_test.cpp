// Passwords kept off the command line where paperon writes or reads an
// encrypted PDF: `pdf rewrite --encrypt` takes the new file's user and owner
// passwords from files or the environment, and `render` and `recompress` open
// a file qpdf encrypted with --password-file, --password or
// PAPERON_PDF_PASSWORD. qpdf judges what we write.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace password_options_test {

using paperon::test::runCommand;

namespace {

const std::string kTool = paperon::test::toolPath();
// Neither holds a space or a character special to the shell, so both can stand unquoted in the
// commands. They are distinctive enough that finding one in the output means it was printed.
const std::string kUser = "Open-Sesame-91", kOwner = "Master-Key-37";

void Write(const std::string& path, const std::string& text) {
    paperon::test::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Runs paperon with only the environment variables `variables` (NAME=value
// words) of the password ones set.
paperon::test::CommandResult Paperon(const std::string& variables, const std::string& arguments) {
    // The -u options clear any password the developer's own shell exports, which could otherwise
    // open the locked file in the row that gives none. The assignments must stand before the
    // program name, where env applies them to this run alone; an empty string adds nothing.
    return runCommand(
        "env -u PAPERON_PDF_PASSWORD -u PAPERON_PDF_USER_PASSWORD -u "
        "PAPERON_PDF_OWNER_PASSWORD " +
        variables + " " + kTool + " " + arguments);
}

// The plain PDF, the locked PDF and the password files are made once for the suite and only read
// by the tests, which write under other names.
class PasswordOptions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // This must come first, because file() goes through dir_ for every path below.
        dir_ = new paperon::test::ScopedTempDir;
        // A page of a real scan, placed by img2pdf and encrypted by qpdf.
        cv::Mat scan = cv::imread(
            paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(scan.empty());
        ASSERT_TRUE(cv::imwrite(file("piece.png"), scan(cv::Rect(100, 150, 200, 120))));
        ASSERT_EQ(0, runCommand("img2pdf --imgsize 100dpi " + file("piece.png") + " -o " +
                                file("plain.pdf"))
                         .exitCode);
        // qpdf takes the user password, then the owner password, then the key length. With AES
        // off, 128 bits means RC4, which newer versions of qpdf write only with
        // --allow-weak-crypto.
        auto made =
            runCommand("qpdf --allow-weak-crypto --encrypt " + kUser + " " + kOwner +
                       " 128 --use-aes=n -- " + file("plain.pdf") + " " + file("locked.pdf"));
        ASSERT_EQ(0, made.exitCode) << made.output;
        // The files end in a newline that is not part of the password, so paperon must drop it for
        // these files to open anything.
        Write(file("user"), kUser + "\n");
        Write(file("owner"), kOwner + "\n");
        Write(file("wrong"), "not-the-password\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Usable only between SetUpTestSuite and TearDownTestSuite, while dir_ is set.
    static std::string file(const std::string& name) { return dir_->file(name); }
    static paperon::test::ScopedTempDir* dir_;
};

paperon::test::ScopedTempDir* PasswordOptions::dir_ = nullptr;

TEST_F(PasswordOptions, RewriteEncryptsWithPasswordsFromFilesOrTheEnvironment) {
    // The rows give the same two passwords by file, by environment, by file against a wrong
    // environment, and on the command line. The checks are the same for all, so the third row
    // passes only if the files win.
    const struct {
        std::string variables, options;
    } rows[] = {
        {"", "--user-password-file " + file("user") + " --owner-password-file " + file("owner")},
        {"PAPERON_PDF_USER_PASSWORD=" + kUser + " PAPERON_PDF_OWNER_PASSWORD=" + kOwner, ""},
        // A file comes before the environment.
        {"PAPERON_PDF_USER_PASSWORD=wrong PAPERON_PDF_OWNER_PASSWORD=wrong",
         "--user-password-file " + file("user") + " --owner-password-file " + file("owner")},
        {"", "--user-password " + kUser + " --owner-password " + kOwner},
    };
    int row = 0;
    for (const auto& r : rows) {
        // Each row writes under its own number, so a check cannot pass on the file an earlier row
        // left.
        const std::string out = file("rewritten-" + std::to_string(row++) + ".pdf");
        auto run = Paperon(r.variables, "pdf rewrite " + file("plain.pdf") + " " + out +
                                            " --encrypt rc4-128 " + r.options);
        ASSERT_EQ(0, run.exitCode) << r.options << ": " << run.output;
        // This holds for the last row too, where the passwords are in paperon's own arguments.
        EXPECT_EQ(std::string::npos, run.output.find(kUser)) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find(kOwner)) << run.output;
        for (const std::string& password : {kUser, kOwner}) {
            auto check = runCommand("qpdf --password=" + password + " --check " + out);
            EXPECT_EQ(0, check.exitCode) << r.options << ": " << check.output;
        }
        // Opening with both passwords does not show which is which. If the two were swapped, the
        // loop above would still pass and this would not.
        auto owner = runCommand("qpdf --password=" + kOwner + " --show-encryption " + out);
        EXPECT_NE(std::string::npos, owner.output.find("Supplied password is owner password"))
            << owner.output;
        // qpdf ignores a password given for an unencrypted file, so only this line shows that the
        // output is really encrypted.
        EXPECT_NE(0, runCommand("qpdf --password=wrong --check " + out).exitCode) << r.options;
    }
}

TEST_F(PasswordOptions, RewritePasswordOptionsAreCheckedAndDocumented) {
    // Misused options end with 2, while a password file that cannot be read ends with 1 and is
    // named in the message.
    const struct {
        std::string options;
        int exitCode;
        const char* words;
    } rows[] = {
        {"--user-password-file " + file("user"), 2, "go with --encrypt"},
        {"--encrypt rc4-128 --user-password U --user-password-file " + file("user"), 2, "not both"},
        {"--encrypt rc4-128 --owner-password-file " + file("absent"), 1, "absent"},
    };
    for (const auto& r : rows) {
        // The rows can share this name because none of them may create the file.
        const std::string out = file("refused.pdf");
        auto run = Paperon("", "pdf rewrite " + file("plain.pdf") + " " + out + " " + r.options);
        EXPECT_EQ(r.exitCode, run.exitCode) << r.options << ": " << run.output;
        EXPECT_NE(std::string::npos, run.output.find(r.words)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << r.options;
    }
    auto help = Paperon("", "pdf rewrite --help");
    for (const char* option : {"--user-password-file FILE", "--owner-password-file FILE",
                               "PAPERON_PDF_USER_PASSWORD", "PAPERON_PDF_OWNER_PASSWORD"})
        EXPECT_NE(std::string::npos, help.output.find(option)) << help.output;
}

// render and recompress on the encrypted page: every way to give the password
// opens it, none given or a wrong one is one line naming the file.
TEST_F(PasswordOptions, RenderAndRecompressOpenEncryptedFiles) {
    const std::string locked = file("locked.pdf");
    // The first four rows must open the file, so their words stay empty and are not looked at. The
    // last two give no password and a wrong one.
    const struct {
        std::string variables, options;
        int exitCode;
        const char* words;
    } rows[] = {
        {"", "--password-file " + file("user"), 0, ""},
        {"", "--password-file " + file("owner"), 0, ""},
        {"", "--password " + kUser, 0, ""},
        {"PAPERON_PDF_PASSWORD=" + kUser, "", 0, ""},
        {"", "", 1, "is encrypted: give its password"},
        {"", "--password-file " + file("wrong"), 1, "the password does not open"},
    };
    int row = 0;
    // The templates add the extension themselves, so one numbered base name serves both commands.
    // The row number runs on from the first command to the second, giving opened-0 to opened-11.
    for (const char* command : {"render {IN} 1 {OUT}.png", "recompress {IN} {OUT}.pdf"}) {
        for (const auto& r : rows) {
            std::string line = command;
            const std::string out = file("opened-" + std::to_string(row++));
            // 4 and 5 are the lengths of the placeholders. {OUT} is searched for after {IN} has
            // been replaced, since the longer path moves it.
            line.replace(line.find("{IN}"), 4, locked);
            line.replace(line.find("{OUT}"), 5, out);
            auto run = Paperon(r.variables, line + " " + r.options);
            EXPECT_EQ(r.exitCode, run.exitCode) << line << ' ' << r.options << ": " << run.output;
            EXPECT_EQ(std::string::npos, run.output.find(kUser)) << run.output;
            // The checks below describe a refusal: the reason, the locked file's name and no
            // output.
            if (r.exitCode == 0) continue;
            EXPECT_NE(std::string::npos, run.output.find(r.words)) << run.output;
            EXPECT_NE(std::string::npos, run.output.find("locked.pdf")) << run.output;
            // Each command writes one of these two extensions; testing both keeps the check the
            // same for render and recompress.
            EXPECT_FALSE(std::filesystem::exists(out + ".png") ||
                         std::filesystem::exists(out + ".pdf"))
                << line;
        }
        // The template's text up to its first space is the command's name, such as render.
        const std::string name = std::string(command).substr(0, std::string(command).find(' '));
        auto help = Paperon("", name + " --help");
        EXPECT_NE(std::string::npos, help.output.find("--password-file FILE")) << help.output;
    }
}

}  // namespace

}  // namespace password_options_test
