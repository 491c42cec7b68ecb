// paperon pdf with the password kept off the command line: the first line of
// --password-file, or PAPERON_PDF_PASSWORD, unlocks an RC4 file that qpdf
// encrypted, as --password does; the password never shows in the process's
// arguments nor in any output or message, whether it opens the file or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

// Runs the paperon command against small PDFs that qpdf has encrypted, and judges it by exit code
// and output. The fixture builds one such file before each of its tests, and its Info helper runs
// pdf info with chosen options and a controlled environment. A title or bookmark that shows up in
// plain text proves the file was unlocked, and each output is searched for the passwords in play.
// One test starts the process itself instead of going through runCommand, to look at its arguments
// while it is held. That is where environ is needed, and POSIX leaves its declaration to the
// program.
extern char** environ;

namespace pdf_password_test {

using paperon::test::runCommand;

namespace {

const std::string kTool = paperon::test::toolPath();
// Either one opens the file. They are put into shell commands without quotes, so they must stay
// free of spaces and shell characters, and they are unusual enough not to turn up in ordinary
// output by chance.
const std::string kUser = "Open-Sesame-91", kOwner = "Master-Key-37";

void Write(const std::string& path, const std::string& bytes) {
    paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Building the string from the range keeps NUL bytes, which matters for /proc cmdline, where they
// separate the arguments.
std::string ReadText(const std::string& path) {
    auto bytes = paperon::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class PdfPassword : public ::testing::Test {
  protected:
    // A fatal failure in here makes GoogleTest skip the test body, so no test runs without its
    // encrypted file.
    void SetUp() override {
        ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
        const std::string plain = dir.file("plain.pdf");
        // The third object is the information dictionary that the trailer entry points to. Its
        // title is the text the tests look for; the document needs no pages for that.
        Write(plain, pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "<< /Title (Minutes of the board) >>"},
                                          " /Info 3 0 R"));
        encrypted = dir.file("rc4.pdf");
        // A 128-bit key with AES turned off gives RC4, which qpdf treats as weak, hence the switch
        // that allows it. The user password comes first, then the owner password.
        auto made = runCommand("qpdf --allow-weak-crypto --encrypt " + kUser + " " + kOwner +
                               " 128 --use-aes=n -- " + plain + " " + encrypted);
        ASSERT_EQ(0, made.exitCode) << made.output;
    }
    // `paperon pdf info` on the file with `options`, PAPERON_PDF_PASSWORD set
    // to `variable` unless it is null.
    paperon::test::CommandResult Info(const std::string& options, const char* variable) {
        // Dropping the variable first keeps a value from the surrounding environment out of the
        // result. An assignment that follows on the same env command still takes effect, and an
        // empty string would set the variable to nothing, unlike null, which leaves it unset.
        std::string command = "env -u PAPERON_PDF_PASSWORD ";
        if (variable) command += "PAPERON_PDF_PASSWORD='" + std::string(variable) + "' ";
        return runCommand(command + kTool + " pdf info " + encrypted + " " + options);
    }
    paperon::test::ScopedTempDir dir;
    std::string encrypted;
};

}  // namespace

TEST_F(PdfPassword, FileOrEnvironmentUnlocks) {
    const std::string userFile = dir.file("user"), crlfFile = dir.file("crlf"),
                      ownerFile = dir.file("owner");
    Write(userFile, kUser + "\n");
    Write(crlfFile, kUser + "\r\n" + kOwner + "\n");  // the first line only
    Write(ownerFile, kOwner);                         // no line end
    // The last two rows pair a right password with a wrong variable, so they succeed only if the
    // option wins over the environment.
    const struct {
        std::string options;
        const char* variable;
    } rows[] = {
        {"--password-file " + userFile, nullptr},
        {"--password-file " + crlfFile, nullptr},
        {"--password-file " + ownerFile, nullptr},
        {"", kUser.c_str()},
        {"", kOwner.c_str()},
        {"--password-file " + userFile, "not-the-password"},  // the file comes first
        {"--password " + kUser, "not-the-password"},          // so does --password
    };
    for (const auto& r : rows) {
        auto result = Info(r.options, r.variable);
        // A null variable has to be replaced by a word here, since a null pointer must not be
        // appended to a string.
        const std::string label = r.options + " / " + (r.variable ? r.variable : "unset");
        ASSERT_EQ(0, result.exitCode) << label << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find("Title: Minutes of the board\n"))
            << label << "\n"
            << result.output;
        for (const std::string& secret : {kUser, kOwner})
            EXPECT_EQ(std::string::npos, result.output.find(secret)) << label;
    }
}

TEST_F(PdfPassword, WrongOrMissingPasswordsAreOneLineWithoutThePassword) {
    const std::string wrongFile = dir.file("wrong"), emptyFile = dir.file("empty");
    Write(wrongFile, "Guess-Number-5\n" + kUser + "\n");  // the right one on line 2 is not read
    Write(emptyFile, "");
    // Exit code 1 stands for a password or password file that fails, 2 for a command line that is
    // wrong in itself. The absent file fails although the variable holds the right password, so
    // there is no falling back to it. An empty file still counts as a password given, unlike the
    // run with none at the end of the test.
    const struct {
        std::string options;
        const char* variable;
        int exitCode;
        const char* message;
    } rows[] = {
        {"--password-file " + wrongFile, nullptr, 1, "the password does not open"},
        {"--password-file " + emptyFile, nullptr, 1, "the password does not open"},
        {"", "Guess-Number-5", 1, "the password does not open"},
        {"--password-file " + dir.file("absent"), kUser.c_str(), 1,
         "cannot open the password file"},
        {"--password-file", nullptr, 2, "--password-file needs a value"},
        {"--password Guess-Number-5 --password-file " + wrongFile, nullptr, 2,
         "give --password or --password-file, not both"},
    };
    for (const auto& r : rows) {
        auto result = Info(r.options, r.variable);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.options << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find(r.message)) << result.output;
        // Exactly one line end means the message is the whole output, with no second line after
        // it.
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
        // The guess is wrapped in std::string because all elements of a braced list in a
        // range-based for must have the same type.
        for (const std::string& secret : {kUser, std::string("Guess-Number-5")})
            EXPECT_EQ(std::string::npos, result.output.find(secret)) << r.options;
    }
    // Without any password the file opens locked, as before.
    auto locked = Info("", nullptr);
    EXPECT_EQ(0, locked.exitCode) << locked.output;
    EXPECT_NE(std::string::npos, locked.output.find("info: not readable")) << locked.output;
}

// The password comes through a FIFO, so the command is held while it waits
// for it: its arguments are read from /proc while it runs, then it is given
// the password and must unlock the file.
TEST_F(PdfPassword, NeverInTheProcessArguments) {
    const std::string fifo = dir.file("password.fifo"), out = dir.file("out");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The array built below only points into these strings, so they must neither change nor go
    // away before the spawn.
    std::vector<std::string> args = {kTool, "pdf", "info", encrypted, "--password-file", fifo};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so descriptor 1 already leads to the file when
    // it is copied to 2, and error messages land there too. The other way round, they would go to
    // the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so 0 is the only
    // success. The path is used as it stands, without a search through PATH.
    ASSERT_EQ(0, posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);
    // Opening the writing end returns once the command has opened the reading end.
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // This must come before anything is written: the process is still waiting for its password, so
    // its arguments can be read, whereas an exited process has an empty cmdline.
    const std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    // An empty or foreign cmdline would hold no password either, so finding the option first is
    // what gives the next check its meaning.
    EXPECT_NE(std::string::npos, cmdline.find("--password-file")) << "not the command's arguments";
    EXPECT_EQ(std::string::npos, cmdline.find(kUser));
    const std::string line = kUser + "\n";
    EXPECT_EQ(static_cast<ssize_t>(line.size()), write(writer, line.data(), line.size()));
    // Closing the only writing end lets the reader see the end of the file after the one line.
    close(writer);
    int status = 0;
    // Waiting comes before the output is read, so the file is complete by then.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    const std::string output = ReadText(out);
    // The exit status means something only after a normal exit, so WIFEXITED is tested first; a
    // process killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(std::string::npos, output.find("Title: Minutes of the board\n")) << output;
    EXPECT_EQ(std::string::npos, output.find(kUser));
}

// A plain TEST, since the help needs neither the encrypted file nor qpdf.
TEST(PdfPasswordHelp, NamesTheWaysAndTheVariable) {
    auto help = runCommand(kTool + " pdf --help");
    EXPECT_EQ(0, help.exitCode);
    for (const char* text :
         {"--password-file FILE", "--password P", "PAPERON_PDF_PASSWORD", "other users can see"})
        EXPECT_NE(std::string::npos, help.output.find(text)) << text << "\n" << help.output;
}

// `pdf outline` takes its password the same ways: the bookmark titles are
// encrypted strings, so reading one back shows the file was unlocked.
TEST_F(PdfPassword, OutlineOpensWithFileOrEnvironment) {
    const std::string plain = dir.file("outlined.pdf"), locked = dir.file("outlined-rc4.pdf");
    // The fixture's file has no bookmarks, so this test builds its own. Object 4 is the outline
    // root and object 5 its single entry, thus both First and Last, and object 3 is the page that
    // its destination needs.
    Write(plain, pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                       "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
                                       "<< /Title (Agenda of the board) /Parent 4 0 R "
                                       "/Dest [3 0 R /Fit] >>"}));
    auto made = runCommand("qpdf --allow-weak-crypto --encrypt " + kUser + " " + kOwner +
                           " 128 --use-aes=n -- " + plain + " " + locked);
    ASSERT_EQ(0, made.exitCode) << made.output;
    const std::string userFile = dir.file("user"), wrongFile = dir.file("wrong");
    Write(userFile, kUser + "\n");
    Write(wrongFile, "Guess-Number-5\n");
    // The first and third rows mirror each other: a right file wins over a wrong variable, and a
    // wrong file fails despite a right variable. With no password at all, this command exits with
    // 1, while pdf info reports the locked file and exits with 0.
    const struct {
        std::string options;
        const char* variable;
        int exitCode;
        const char* expected;
    } rows[] = {
        {"--password-file " + userFile, "Guess-Number-5", 0, "Agenda of the board"},
        {"", kUser.c_str(), 0, "Agenda of the board"},
        {"--password-file " + wrongFile, kUser.c_str(), 1, "the password does not open"},
        {"", nullptr, 1, "is encrypted"},
        {"--password Guess-Number-5 --password-file " + userFile, nullptr, 2,
         "give --password or --password-file, not both"},
    };
    for (const auto& r : rows) {
        std::string command = "env -u PAPERON_PDF_PASSWORD ";
        if (r.variable) command += "PAPERON_PDF_PASSWORD='" + std::string(r.variable) + "' ";
        auto result = runCommand(command + kTool + " pdf outline " + locked + " " + r.options);
        const std::string label = r.options + " / " + (r.variable ? r.variable : "unset");
        EXPECT_EQ(r.exitCode, result.exitCode) << label << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find(r.expected)) << label << "\n"
                                                                     << result.output;
        for (const std::string& secret : {kUser, kOwner, std::string("Guess-Number-5")})
            EXPECT_EQ(std::string::npos, result.output.find(secret)) << label;
    }
    auto help = runCommand(kTool + " pdf outline --help");
    EXPECT_EQ(0, help.exitCode);
    for (const char* text : {"--password-file FILE", "PAPERON_PDF_PASSWORD", "other users"})
        EXPECT_NE(std::string::npos, help.output.find(text)) << text << "\n" << help.output;
}

}  // namespace pdf_password_test
