// XML property lists: round trips, files made by Python's plistlib, our files read by plistlib
// and xmllint, and refused input.
#include "platform/Plist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "test_support.h"

namespace {

using paperon::platform::formatPlist;
using paperon::platform::kPlistMaxDepth;
using paperon::platform::parsePlist;
using paperon::platform::PlistValue;
using paperon::platform::readPlistFile;
using paperon::platform::writePlistFile;
namespace fs = std::filesystem;

// One value of every kind, with the edges each kind has.
PlistValue everyKind() {
    PlistValue::Data bytes;
    // Values wrap at 256, for example 37 * 7 = 259 is stored as 3. The Python check further down
    // repeats the formula, so the two must change together. Lengths 200, 1, 2 and 0 cover the
    // base64 endings with one, two and no padding characters.
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<unsigned char>(i * 7));
    PlistValue::Dictionary inner{
        {"empty array", PlistValue::array()},
        {"empty dict", PlistValue::dictionary()},
        {"empty string", PlistValue::string("")},
    };
    // The Python check expects exactly 23 entries, so a new one here needs that count raised. A
    // raw carriage return would be turned into a line feed by an XML parser, so the writer has to
    // escape it for "string" to survive. The first and last dates are the start of year 1 and the
    // last second of year 9999.
    return PlistValue::dictionary({
        {"string", PlistValue::string("a & b < c > d \"q\" 'a'\ttab\nline\r\nCRLF")},
        {"unicode \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x84", PlistValue::string("\xE6\x96\x87")},
        {"int max", PlistValue::integer(std::numeric_limits<int64_t>::max())},
        {"int min", PlistValue::integer(std::numeric_limits<int64_t>::min())},
        {"int zero", PlistValue::integer(0)},
        {"real tenth", PlistValue::real(0.1)},
        {"real big", PlistValue::real(-1.7976931348623157e308)},
        {"real tiny", PlistValue::real(5e-324)},
        {"real nan", PlistValue::real(std::numeric_limits<double>::quiet_NaN())},
        {"real inf", PlistValue::real(std::numeric_limits<double>::infinity())},
        {"real -inf", PlistValue::real(-std::numeric_limits<double>::infinity())},
        {"yes", PlistValue::boolean(true)},
        {"no", PlistValue::boolean(false)},
        {"data 200", PlistValue::data(bytes)},
        {"data 1", PlistValue::data({0xFF})},
        {"data 2", PlistValue::data({0x00, 0x01})},
        {"data 0", PlistValue::data({})},
        {"date epoch", PlistValue::date(0)},
        {"date before", PlistValue::date(-1)},
        {"date leap", PlistValue::date(951782400)},  // 2000-02-29T00:00:00Z
        {"date first", PlistValue::date(-62135596800)},
        {"date last", PlistValue::date(253402300799)},
        {"nested", PlistValue::array({PlistValue::dictionary(inner), PlistValue::array(),
                                      PlistValue::integer(-5)})},
    });
}

TEST(Plist, EveryKindSurvivesAFileRoundTrip) {
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("values.plist");
    std::string error;
    ASSERT_TRUE(writePlistFile(path, everyKind(), &error)) << error;
    PlistValue back;
    ASSERT_TRUE(readPlistFile(path, back, &error)) << error;
    // The tree holds a NaN, which is not equal to itself as a double. This comparison passes only
    // because PlistValue equality treats two NaN reals as equal.
    EXPECT_EQ(everyKind(), back);
    // Leaves that are not dictionaries can be the root too.
    for (const PlistValue& root : {PlistValue::string("x"), PlistValue::array()}) {
        // The path already holds a file and back already holds a value, so both must be replaced,
        // not added to.
        ASSERT_TRUE(writePlistFile(path, root, &error)) << error;
        ASSERT_TRUE(readPlistFile(path, back, &error)) << error;
        EXPECT_EQ(root, back);
    }
}

TEST(Plist, WrittenFormIsTheUsualOne) {
    std::string xml, error;
    ASSERT_TRUE(formatPlist(PlistValue::dictionary({{"A.pdf.page", PlistValue::integer(3)},
                                                    {"k", PlistValue::string("a<b")}}),
                            xml, &error));
    // The whole text is compared, so a change in indentation, line breaks or header shows up here.
    // The root value has no indent, its children have one tab, and "<" is escaped.
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>A.pdf.page</key>\n\t<integer>3</integer>\n\t<key>k</key>\n"
        "\t<string>a&lt;b</string>\n</dict>\n</plist>\n",
        xml);
}

TEST(Plist, DatesAreWrittenInUtc) {
    std::string xml, error;
    // 1797514800 is 20804 days of 86400 seconds plus 49200 seconds, which is 13:40 on the last
    // day. A writer using local time would give another hour wherever the zone is not at UTC.
    ASSERT_TRUE(formatPlist(PlistValue::date(1797514800), xml, &error));  // the session's day
    EXPECT_NE(std::string::npos, xml.find("<date>2026-12-17T13:40:00Z</date>")) << xml;
}

// The peer writer: Python's own plistlib.
TEST(Plist, ReadsWhatPlistlibWrites) {
    std::string python = paperon::test::pythonWith("plistlib");
    ASSERT_FALSE(python.empty());
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("py.plist");
    std::string script = dir.file("make.py");
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python is started on it.
    std::ofstream(script)
        << "import plistlib, datetime, sys\n"
           "v = {'name': 'Scan <1> & co', 'pages': 12, 'neg': -9223372036854775808,\n"
           "     'ratio': 0.75, 'on': True, 'off': False,\n"
           "     'blob': bytes(range(256)),\n"
           "     'when': datetime.datetime(2026, 12, 17, 13, 40, 5),\n"
           "     'list': [1, 'two', [], {}], 'nested': {'x': {'y': [2.5]}}}\n"
           "with open(sys.argv[1], 'wb') as f: plistlib.dump(v, f)\n";
    auto made = paperon::test::runCommand(python + " " + script + " " + path);
    ASSERT_EQ(0, made.exitCode) << made.output;

    PlistValue v;
    std::string error;
    ASSERT_TRUE(readPlistFile(path, v, &error)) << error;
    // The lookups below dereference what find() returns, so the test stops here if the root has
    // the wrong kind.
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ("Scan <1> & co", v.find("name")->asString());
    EXPECT_EQ(12, v.find("pages")->asInteger());
    // The lowest int64 has no positive counterpart. Reading the digits first and negating
    // afterwards would overflow.
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), v.find("neg")->asInteger());
    EXPECT_EQ(0.75, v.find("ratio")->asReal());
    EXPECT_TRUE(v.find("on")->asBoolean());
    EXPECT_FALSE(v.find("off")->asBoolean());
    // One byte of each value from 0 to 255, matching bytes(range(256)) in the script.
    PlistValue::Data all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
    EXPECT_EQ(all, v.find("blob")->asData());
    // plistlib writes a datetime without a zone as if it were UTC. 13:40:05 is five seconds after
    // the 1797514800 used in the test above.
    EXPECT_EQ(1797514805, v.find("when")->asDate());
    const auto& list = v.find("list")->asArray();
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ("two", list[1].asString());
    EXPECT_TRUE(list[3].isDictionary());
    EXPECT_EQ(2.5, v.find("nested")->find("x")->find("y")->asArray()[0].asReal());
}

// The peer reader: plistlib loads our file to the same values, and xmllint finds it well-formed.
TEST(Plist, PlistlibAndXmllintReadWhatWeWrite) {
    std::string python = paperon::test::pythonWith("plistlib");
    ASSERT_FALSE(python.empty());
    ASSERT_TRUE(paperon::test::hasTool("xmllint"));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("ours.plist");
    std::string error;
    ASSERT_TRUE(writePlistFile(path, everyKind(), &error)) << error;

    // --noout suppresses the printed document, so the output holds just the complaints and the
    // exit code gives the verdict.
    auto lint = paperon::test::runCommand("xmllint --noout " + path);
    EXPECT_EQ(0, lint.exitCode) << lint.output;

    std::string script = dir.file("check.py");
    // A failed assert makes Python exit with a non-zero code, and its traceback lands in the
    // output shown below. The doubled backslashes leave the escapes for Python to decode, so the
    // expected text does not pass through our own code.
    std::ofstream(script)
        << "import plistlib, datetime, math, sys\n"
           "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
           "assert v['string'] == 'a & b < c > d \"q\" \\'a\\'\\ttab\\nline\\r\\nCRLF', "
           "repr(v['string'])\n"
           "assert v['unicode \\u00e9\\u20ac\\U0001f4c4'] == '\\u6587'\n"
           "assert v['int max'] == 2**63 - 1 and v['int min'] == -2**63\n"
           "assert v['real tenth'] == 0.1 and v['real tiny'] == 5e-324\n"
           "assert v['real big'] == -1.7976931348623157e308\n"
           "assert math.isnan(v['real nan']) and v['real inf'] == math.inf\n"
           "assert v['real -inf'] == -math.inf\n"
           "assert v['yes'] is True and v['no'] is False\n"
           "assert v['data 200'] == bytes((i * 7) % 256 for i in range(200))\n"
           "assert v['data 0'] == b'' and v['data 1'] == b'\\xff'\n"
           "assert v['date epoch'] == datetime.datetime(1970, 1, 1)\n"
           "assert v['date before'] == datetime.datetime(1969, 12, 31, 23, 59, 59)\n"
           "assert v['date leap'] == datetime.datetime(2000, 2, 29)\n"
           "assert v['date first'] == datetime.datetime(1, 1, 1)\n"
           "assert v['date last'] == datetime.datetime(9999, 12, 31, 23, 59, 59)\n"
           "assert v['nested'] == [{'empty array': [], 'empty dict': {}, 'empty string': ''}, "
           "[], -5]\n"
           "assert len(v) == 23, sorted(v)\n";
    auto checked = paperon::test::runCommand(python + " " + script + " " + path);
    EXPECT_EQ(0, checked.exitCode) << checked.output;
}

// One refused document. The name labels a failure, and the message ties the refusal to its cause,
// so a case cannot pass by failing for some other reason.
struct Refusal {
    const char* name;
    std::string xml;
    const char* message;  // a part of the error text
};

// Wraps a body in a correct header and root element, so that a refusal can come only from the
// body.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>";
}

// Gives depth arrays inside one another, the innermost empty: for 2 it is
// <array><array></array></array>.
std::string nestedArrays(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<array>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s;
}

TEST(Plist, RefusesMalformedAndHostileInput) {
    // Each entity holds ten of the one before, so &c; grows to 10 * 10 * 10 = 1000 characters, and
    // further levels would multiply that again. The refusal comes from the declaration, not from
    // the expanded size.
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
        "<plist><string>&c;</string></plist>";
    // A parser that resolved this entity would copy a local file into the string value.
    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n"
        "<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n<plist><string>&x;</string></plist>";
    // Parameter entities are declared with % and used inside the DTD itself. The string is empty
    // here, so the refusal has to come from the declaration and not from a reference in the
    // content.
    const std::string parameter =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n"
        "<!ENTITY % p SYSTEM \"file:///etc/passwd\">\n%p;\n]>\n<plist><string/></plist>";
    // Once a document names an external DTD, XML no longer makes an undeclared entity a
    // well-formedness error, as the declaration could be in there. The reader has to refuse it
    // itself, hence a different message from the case without a DTD.
    const std::string undeclaredWithDtd =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file:///etc/passwd\">\n"
        "<plist><string>&secret;</string></plist>";
    // In the "truncated" row the header line takes 39 characters and the opening plist tag 21, so
    // the cut at 60 leaves an open root and nothing inside it. The two integer limits are each one
    // step outside int64, and 2026 is not a leap year, so it has no 29 February.
    const Refusal cases[] = {
        {"entity expansion", laughs, "entity declarations are not accepted"},
        {"external entity", external, "entity declarations are not accepted"},
        {"parameter entity", parameter, "entity declarations are not accepted"},
        {"undeclared entity after a DTD", undeclaredWithDtd, "undeclared entity \"secret\""},
        {"undeclared entity", plist("<string>&secret;</string>"), "undefined entity"},
        {"not XML", "hello", "not well-formed"},
        {"empty input", "", "not well-formed"},
        {"truncated", plist("<dict><key>a</key>").substr(0, 60), "not well-formed"},
        {"root not plist", "<dict/>", "root element is not <plist>"},
        {"empty plist", plist(""), "holds no value"},
        {"two values", plist("<true/><false/>"), "more than one value"},
        {"unknown element", plist("<set/>"), "unknown element <set>"},
        {"key outside dict", plist("<array><key>a</key></array>"), "<key> outside a dictionary"},
        {"value without key", plist("<dict><string>a</string></dict>"),
         "dictionary value without a key"},
        {"key without value", plist("<dict><key>a</key></dict>"), "without a value"},
        {"two keys", plist("<dict><key>a</key><key>b</key></dict>"),
         "dictionary key without a value"},
        {"duplicate key", plist("<dict><key>a</key><true/><key>a</key><false/></dict>"),
         "key \"a\" given twice"},
        {"text in dict", plist("<dict>junk<key>a</key><true/></dict>"),
         "text outside a value element"},
        {"element in string", plist("<string>a<true/></string>"), "holds text"},
        {"integer too big", plist("<integer>9223372036854775808</integer>"), "integer"},
        {"integer too small", plist("<integer>-9223372036854775809</integer>"), "integer"},
        {"integer junk", plist("<integer>12abc</integer>"), "integer"},
        {"integer empty", plist("<integer></integer>"), "integer"},
        {"real junk", plist("<real>1.5x</real>"), "bad real"},
        {"base64 bad char", plist("<data>ab$d</data>"), "base64"},
        {"base64 short", plist("<data>abc</data>"), "base64"},
        {"base64 inner padding", plist("<data>ab==abcd</data>"), "base64"},
        {"date not a day", plist("<date>2026-02-29T00:00:00Z</date>"), "bad date"},
        {"date local", plist("<date>2026-12-17T13:40:00</date>"), "bad date"},
        {"too deep", plist(nestedArrays(kPlistMaxDepth)), "nested deeper"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that the last check can show that a refused parse leaves the
        // caller's value as it was.
        PlistValue out = PlistValue::string("untouched");
        std::string error;
        EXPECT_FALSE(parsePlist(c.xml.data(), c.xml.size(), out, &error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.message))
            << c.name << ": \"" << error << "\" lacks \"" << c.message << "\"";
        EXPECT_EQ(PlistValue::string("untouched"), out) << c.name;
    }
}

TEST(Plist, AcceptsTheEdgesOfWhatItRefuses) {
    // These rows sit just inside the limits tested above: one array level fewer, and the lowest
    // int64 itself. 0x1F is 16 + 15 = 31, with blanks around it allowed. The date is 951782400 +
    // 86399, the last second of that leap day. "AAEC" decodes to 0, 1, 2 and "Aw==" to 3, across
    // line breaks. The last row shows that Latin-1 input is converted to UTF-8.
    const std::pair<std::string, PlistValue> cases[] = {
        {plist(nestedArrays(kPlistMaxDepth - 1)), PlistValue()},
        {plist("<integer>-9223372036854775808</integer>"),
         PlistValue::integer(std::numeric_limits<int64_t>::min())},
        {plist("<integer> 0x1F </integer>"), PlistValue::integer(31)},
        {plist("<real>+infinity</real>"),
         PlistValue::real(std::numeric_limits<double>::infinity())},
        {plist("<date>2000-02-29T23:59:59Z</date>"), PlistValue::date(951868799)},
        {plist("<data>\n\tAAEC\n\tAw==\n</data>"), PlistValue::data({0, 1, 2, 3})},
        {plist("<string>caf&#233; &amp;</string>"), PlistValue::string("caf\xC3\xA9 &")},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>",
         PlistValue::string("\xC3\xA9")},
    };
    for (const auto& [xml, expected] : cases) {
        PlistValue out;
        std::string error;
        ASSERT_TRUE(parsePlist(xml.data(), xml.size(), out, &error)) << xml << ": " << error;
        // The depth row is only about being accepted. Its expected value does not describe the
        // nested arrays, so comparing it would fail.
        if (expected.isString() && expected.asString().empty()) continue;  // depth row
        EXPECT_EQ(expected, out) << xml;
    }
}

TEST(Plist, SizeCapIsCheckedBeforeParsing) {
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("big.plist");
    std::string error;
    ASSERT_TRUE(writePlistFile(path, everyKind(), &error)) << error;
    PlistValue out;
    // The 200-byte entry alone takes 268 base64 characters, so the file is well over the cap of
    // 100 bytes.
    EXPECT_FALSE(readPlistFile(path, out, &error, 100));
    EXPECT_NE(std::string::npos, error.find("too large")) << error;
    std::string xml = plist("<string>abcdefghij</string>");
    // The document is well-formed and one byte longer than the cap, so size is the sole ground for
    // refusing it.
    EXPECT_FALSE(parsePlist(xml.data(), xml.size(), out, &error, xml.size() - 1));
    EXPECT_NE(std::string::npos, error.find("larger than")) << error;
    EXPECT_FALSE(readPlistFile(dir.file("missing.plist"), out, &error));
    // The error has to name the file, or a caller that shows the text could not tell which one
    // failed.
    EXPECT_NE(std::string::npos, error.find("missing.plist")) << error;
}

TEST(Plist, WriteIsAtomicAndPrivate) {
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    std::string error;
    ASSERT_TRUE(
        writePlistFile(path, PlistValue::dictionary({{"a", PlistValue::integer(1)}}), &error))
        << error;
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // Only the owner may read or write the file. The mask drops the file type bits that st_mode
    // also holds.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    // Kept for the comparison at the end, after all the failed writes to the same path.
    auto before = paperon::test::readFile(path);

    // Strings XML cannot carry are refused before anything is written.
    const std::string bad[] = {std::string("nul\0byte", 8), "bell\x07", "\xC3", "\xED\xA0\x80",
                               "\xEF\xBF\xBF"};
    // The five strings are a NUL, a control character, a UTF-8 lead byte with nothing after it, an
    // encoded surrogate (U+D800) and the noncharacter U+FFFF. The first is built with its length
    // of 8, because without it the string would end at the NUL and be plain "nul".
    for (const std::string& s : bad) {
        EXPECT_FALSE(
            writePlistFile(path, PlistValue::dictionary({{"a", PlistValue::string(s)}}), &error));
        // The same string used as a key must be refused too, so the check has to cover keys as
        // well as values.
        EXPECT_FALSE(
            writePlistFile(path, PlistValue::dictionary({{s, PlistValue::integer(2)}}), &error));
        EXPECT_FALSE(error.empty());
    }
    // A folder in the way of the rename fails the write and leaves no temporary file.
    fs::create_directory(dir.file("taken"));
    fs::create_directory(dir.file("taken/inner"));
    // A file cannot be renamed over a directory, so the write gets as far as its last step and
    // fails there. By then the temporary file exists and has to be removed.
    EXPECT_FALSE(writePlistFile(dir.file("taken"), PlistValue::integer(1), &error));
    EXPECT_NE(std::string::npos, error.find("rename")) << error;

    // The refused writes aimed at this path, and the old contents are still there byte for byte.
    EXPECT_EQ(before, paperon::test::readFile(path));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. A
    // temporary file left behind would appear as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"prefs.plist", "taken"}), names);
}

}  // namespace
