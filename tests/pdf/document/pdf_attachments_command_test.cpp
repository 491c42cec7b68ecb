// paperon pdf attachments: corpus files list the names pdfdetach -list gives,
// with the sizes pdfdetach -save writes and the types and dates qpdf's JSON
// shows; files we write list as embedded; --help and usage errors.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Corpus(const std::string& name) {
    return paperon::test::testdata("pdf-corpus").string() + "/" + name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Our lines cut at the first tab: the form pdfdetach -list prints.
std::vector<std::string> NameLines(const std::string& output) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(output)) lines.push_back(line.substr(0, line.find('\t')));
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

TEST(PdfAttachmentsCommand, CorpusListsAsPdfdetach) {
    if (!paperon::test::hasTool("pdfdetach")) GTEST_SKIP() << "pdfdetach missing";
    for (const char* name : {"add-attachments-2.pdf", "job-json-copy-attachments.pdf"}) {
        SCOPED_TRACE(name);
        std::string path = Corpus(name);
        auto ours = runCommand("'" + kTool + "' pdf attachments '" + path + "' 2>&1");
        ASSERT_EQ(0, ours.exitCode) << ours.output;
        EXPECT_EQ(Lines(runCommand("pdfdetach -list '" + path + "'").output),
                  NameLines(ours.output));
        // Sizes are the byte counts pdfdetach saves.
        paperon::test::ScopedTempDir dir;
        std::vector<std::string> lines = Lines(ours.output);
        for (size_t i = 1; i < lines.size(); ++i) {
            std::string saved = dir.file("saved" + std::to_string(i));
            runCommand("pdfdetach -save " + std::to_string(i) + " -o '" + saved + "' '" + path +
                       "'");
            EXPECT_EQ(std::to_string(paperon::test::readFile(saved).size()), Fields(lines[i])[1])
                << lines[i];
        }
    }
}

// Type and date as qpdf --json shows them for this file: auto-1 is text/plain,
// the others have no type, all were modified 2021-02-10T09:13:59-05:00.
TEST(PdfAttachmentsCommand, TypesAndDates) {
    auto ours =
        runCommand("'" + kTool + "' pdf attachments '" + Corpus("add-attachments-1.pdf") + "'");
    ASSERT_EQ(0, ours.exitCode) << ours.output;
    EXPECT_EQ(
        "3 embedded files\n"
        "1: auto-1\t12\ttext/plain\t2021-02-10 14:13:59 UTC\n"
        "2: auto-Three.txt\t12\t-\t2021-02-10 14:13:59 UTC\n"
        "3: auto-2\t12\t-\t2021-02-10 14:13:59 UTC\n",
        ours.output);
}

// A file specification shared by the name tree and page annotations is one
// attachment here; pdfdetach repeats it for every annotation. The names agree.
TEST(PdfAttachmentsCommand, SharedSpecificationsListedOnce) {
    if (!paperon::test::hasTool("pdfdetach")) GTEST_SKIP() << "pdfdetach missing";
    for (const char* name : {"annotations-no-acroform.pdf", "form-fields-and-annotations.pdf"}) {
        SCOPED_TRACE(name);
        std::string path = Corpus(name);
        auto ours = runCommand("'" + kTool + "' pdf attachments '" + path + "'");
        ASSERT_EQ(0, ours.exitCode) << ours.output;
        std::set<std::string> theirs, mine;
        for (const auto& line : Lines(runCommand("pdfdetach -list '" + path + "'").output))
            if (line.find(": ") != std::string::npos) theirs.insert(line.substr(line.find(": ")));
        for (const auto& line : NameLines(ours.output))
            if (line.find(": ") != std::string::npos) mine.insert(line.substr(line.find(": ")));
        EXPECT_EQ(theirs, mine);
    }
}

TEST(PdfAttachmentsCommand, NoAttachmentsHelpAndUsage) {
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("plain.pdf");
    paperon::test::writeFile(
        path, std::vector<unsigned char>([] {
            std::string pdf = pdftest::ClassicFile(
                {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"});
            return std::vector<unsigned char>(pdf.begin(), pdf.end());
        }()));
    auto plain = runCommand("'" + kTool + "' pdf attachments '" + path + "'");
    EXPECT_EQ(0, plain.exitCode);
    EXPECT_EQ("0 embedded files\n", plain.output);

    auto help = runCommand("'" + kTool + "' pdf attachments --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: paperon pdf attachments IN"));
    for (const std::string& args : {std::string(""), std::string("--bogus a.pdf")}) {
        auto usage = runCommand("'" + kTool + "' pdf attachments " + args + " 2>&1");
        EXPECT_EQ(2, usage.exitCode) << args;
        EXPECT_NE(std::string::npos, usage.output.find("usage: paperon pdf attachments"))
            << usage.output;
    }
}

}  // namespace
