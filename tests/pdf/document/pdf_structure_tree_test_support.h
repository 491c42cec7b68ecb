// Fixtures of the structure tree tests: a tag list filled in the test and a
// short text form of a structure tree, read without the library's walks.
#pragma once

#include <set>
#include <string>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_test_support.h"
#include "document/pdf_structure_tree.h"
#include "test_support.h"
#include "text/pdf_tag_list.h"

namespace pdftest {

// A tag list of dummies ("P"), headings from one style, figures ("F" with a
// box) and artifacts, written as a string of letters: P, H (H2), F, A.
struct TagList {
    // Borrowed, not owned. Both the constructor and the destructor go through its memory, so the
    // file must outlive the list; declare the PageFile first.
    PDF_File_S* file;
    PDF_Hidden_Text_Paragraph_Styles_S styles{};
    PDF_Hidden_Text_Tags_S tags{};

    // Fills the styles table first and then adds one tag per letter, in string order. Failures are
    // reported with EXPECT because the fatal ASSERT macros need a function returning void, which a
    // constructor is not; a failed step is therefore recorded and the next one still runs.
    TagList(PDF_File_S* owner, const std::string& letters) : file(owner) {
        EXPECT_STATUS_OK(PDF_Hidden_Text_InitializeParagraphStylesTable(file->memory, &styles));
        EXPECT_STATUS_OK(PDF_Hidden_Text_InitializeTagsArray(file->memory, &tags));
        const char* heading = "{00000000-0000-0000-0000-000000000042}";
        const char* artifact = "{00000000-0000-0000-0000-000000000043}";
        // Both styles must be in the table before the loop, since H and A tags are added by
        // passing the table and the style's key. The "2" is the heading level: a tag of this style
        // comes out of the tree as H2.
        EXPECT_STATUS_OK(PDF_Hidden_Text_InsertParagraphStyleEntry(file->memory, &styles, heading,
                                                                   "heading", "2"));
        EXPECT_STATUS_OK(PDF_Hidden_Text_InsertParagraphStyleEntry(file->memory, &styles, artifact,
                                                                   "garbage", nullptr));
        int figures = 0;
        for (char letter : letters) {
            // Only receives the name that adding a styled tag hands back; nothing here reads it. A
            // letter other than P, H, A or F matches no branch and adds no tag.
            const char* name = nullptr;
            if (letter == 'P') {
                EXPECT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(file->memory, &tags));
            } else if (letter == 'H') {
                EXPECT_STATUS_OK(
                    PDF_Hidden_Text_TagsArrayAdd(file->memory, &styles, &tags, heading, &name));
            } else if (letter == 'A') {
                EXPECT_STATUS_OK(
                    PDF_Hidden_Text_TagsArrayAdd(file->memory, &styles, &tags, artifact, &name));
            } else if (letter == 'F') {
                PDF_Array_S* box = nullptr;
                EXPECT_STATUS_OK(PDF_Array__New(&box, file));
                // Each figure gets its own box, so that two figures in one list can be told apart:
                // the first is 100 110 150 180, the second 200 210 250 280.
                double at = 100.0 * ++figures;
                for (double v : {at, at + 10, at + 50, at + 80})
                    EXPECT_STATUS_OK(PDF_Array__Add_Number(box, file, 0, v));
                EXPECT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddFigure(file, nullptr, &tags, box));
            }
        }
    }
    // Clears the two tables through the same memory they were filled from. In TagPage this runs on
    // return, so the tree is described after the list is gone.
    ~TagList() {
        EXPECT_STATUS_OK(PDF_Hidden_Text_ClearParagraphStylesTable(file->memory, &styles));
        EXPECT_STATUS_OK(PDF_Hidden_Text_ClearTagsArray(file->memory, &tags));
    }
    // Not copyable: a copy would hold the same table contents, and both destructors would clear
    // them.
    TagList(const TagList&) = delete;
    TagList& operator=(const TagList&) = delete;
};

// Null for a null object, so a catalog without a structure tree can be passed straight through
// from RootOf.
inline PDF_Dictionary_S* DictionaryOfObject(PDF_Object_S* object) {
    return object ? static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                        PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY))
                  : nullptr;
}

// The dictionary the index-th element of a K array names (references followed).
inline PDF_Dictionary_S* KidOf(PDF_Dictionary_S* element, uint64_t index) {
    // K has to be an array here, direct or referenced; a K naming a single element is not handled.
    // The index counts every entry of the array, so MCID numbers take up positions too.
    auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(element, "K"), PDF_DATA_ARRAY));
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Array__Get_Data(kids, index), PDF_DATA_DICTIONARY));
}

// "S@page[kids]" for an element (page by object number, "-" without Pg),
// MCIDs as numbers, "loop" for an element met again.
inline std::string DescribeElement(PDF_Data_Object_S* value, std::set<const void*>& seen,
                                   int depth = 0) {
    // References are followed first, so a direct and an indirect value print alike and an element
    // is recognised by its dictionary, whichever reference led to it.
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    if (PDF_Data_Object__Type(target) == PDF_DATA_NUMBER)
        return std::to_string(
            PDF_Number__Get_Integer(static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data(target))));
    // An array adds no brackets of its own; the caller puts them around K. An empty K therefore
    // prints as "P@-[]", while an element without K prints no brackets at all.
    if (PDF_Data_Object__Type(target) == PDF_DATA_ARRAY) {
        std::string text;
        auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(target));
        for (PDF_Array_Element_S* e = array->first; e; e = e->next)
            text += (text.empty() ? "" : " ") + DescribeElement(e->value, seen, depth + 1);
        return text;
    }
    auto* element = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_DICTIONARY));
    if (!element) return "?";
    // Elements are never taken out of the set, so a second mention beside the first prints "loop"
    // as well as a true cycle: K[8 0 R 8 0 R] gives "P@-[] loop". Arrays count towards the depth
    // too. With K arrays throughout, elements below the root sit at depths 1, 3, 5 and so on, so
    // the twenty-first level, at 41, is cut off as "loop".
    if (!seen.insert(element).second || depth > 40) return "loop";
    auto* s = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(element, "S"), PDF_DATA_NAME));
    // Pg is read as a reference and not followed, because the text needs the page's object number.
    PDF_Object_S* page =
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(element, "Pg"));
    std::string text = std::string(s ? PDF_Name__Get(s) : "?") + "@" +
                       (page ? std::to_string(PDF_Object__Number(page)) : "-");
    if (PDF_Data_Object_S* k = PDF_Dictionary__Get_Value(element, "K"))
        text += "[" + DescribeElement(k, seen, depth + 1) + "]";
    return text;
}

// "K: ...; Nums: key(S mcid ...) ...", "(no K)", "(no ParentTree)".
inline std::string DescribeTree(PDF_Dictionary_S* root) {
    // One set serves the whole K walk, so an element reached from two different parents is printed
    // in full only once.
    std::set<const void*> seen;
    std::string text = "K: ";
    PDF_Data_Object_S* k = PDF_Dictionary__Get_Value(root, "K");
    text += k ? DescribeElement(k, seen) : "(none)";
    text += "; Nums:";
    auto* tree = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(root, "ParentTree"), PDF_DATA_DICTIONARY));
    auto* nums = tree ? static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                            PDF_Dictionary__Get_Value(tree, "Nums"), PDF_DATA_ARRAY))
                      : nullptr;
    // Without a ParentTree the text ends in "Nums: (none)". A ParentTree without a Nums array,
    // such as one made of Kids, ends in "Nums:" with nothing after it.
    if (!tree) return text + " (none)";
    // Steps by key and value pairs. The test of e->next ends the walk before a last key that has
    // no value.
    for (PDF_Array_Element_S* e = nums ? nums->first : nullptr; e && e->next; e = e->next->next) {
        // A fresh set for each pair: these elements were already met under K, and with the shared
        // set they would all print as "loop".
        std::set<const void*> own;
        text +=
            " " + DescribeElement(e->value, own) + "(" + DescribeElement(e->next->value, own) + ")";
    }
    return text;
}

// Relies on the catalog being object 1, as in the files ThreePages makes. The result is null once
// the tree has left the catalog.
inline PDF_Dictionary_S* RootOf(PageFile& file) {
    return DictionaryOfObject(PDF_Catalog__Get_StructTree(file.Object(1)));
}

// Tags a page the way the invisible-text import does: a key for a page
// without StructParents, then the page's elements.
inline long TagPage(PageFile& file, uint64_t number, const std::string& letters,
                    int64_t firstMcid = 0) {
    PDF_File_S* pdf = file.File();
    PDF_Object_S* root = PDF_Catalog__Get_StructTree(file.Object(1));
    PDF_Object_S* page = file.Object(number);
    int64_t key = 0;
    // A page that already has a key keeps it, so tagging page 3 twice merges both runs into entry
    // 0. Any non-zero status is taken to mean that the page has no key yet.
    if (PDF_Page__Get_StructParent(page, &key) != 0) {
        long status = PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(root, &key);
        if (status != 0) return status;
        // The key is stored on the page before the elements are added, so that page and parent
        // tree entry carry the same number.
        status = PDF_Page__Set_StructParent(page, pdf, key);
        if (status != 0) return status;
    }
    TagList list(pdf, letters);
    // MCIDs count up from firstMcid, and figures take none: "PHFP" from 0 gives P 0, H2 1 and P 2,
    // and "HP" from 7 gives 7 and 8.
    return PDF_Struct_Tree__Add_Page(root, pdf, key, page, firstMcid, list.tags.count, &list.tags);
}

// MarkInfo and an empty structure tree root, as switching tagging on makes them.
inline void Tagged(PageFile& file) {
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(file.ok());
    ASSERT_STATUS_OK(PDF_Catalog__Add_Tagging(file.Object(1), file.File()));
}

// The peer tools' view of a file (qpdf, python3).
// Reads qpdf --json (stream data inline and decoded) and prints, in order:
// MarkInfo, the element tree from StructTreeRoot K (page by position), then
// per page its StructParents, its parent-tree entry as S and MCID pairs and
// the MCIDs of its content's BDC operators.
inline const char* const kStructureSummary = R"(
import base64, json, re, sys
doc = json.load(sys.stdin)
objects = doc['qpdf'][1]
def obj(ref):
    return objects.get('obj:' + ref, {}).get('value')
def follow(v):
    seen = 0
    while isinstance(v, str) and v.endswith(' R') and seen < 50:
        v = obj(v); seen += 1
    return v
catalog = follow(objects['trailer']['value']['/Root'])
pages = [p for p in follow(follow(catalog['/Pages'])['/Kids'])]
index = {p: i + 1 for i, p in enumerate(pages)}
print('MarkInfo', follow(catalog.get('/MarkInfo', {})).get('/Marked'))
root = follow(catalog.get('/StructTreeRoot'))
def element(v, depth=0):
    if isinstance(v, int): return str(v)
    e = follow(v)
    if not isinstance(e, dict) or depth > 30: return '?'
    text = e.get('/S', '?')[1:]
    if '/Pg' in e: text += '@' + str(index.get(e['/Pg'], 'gone'))
    if text.startswith('Figure'):
        a = follow(e.get('/A', {}))
        box = ' '.join('%g' % v for v in follow(a.get('/BBox', [])))
        text += '{%s %s [%s]}' % (a.get('/O', '?')[1:], e.get('/Alt', 'no Alt'), box)
    k = e.get('/K')
    if k is not None:
        k = follow(k)
        kids = k if isinstance(k, list) else [k]
        text += '[' + ' '.join(element(x, depth + 1) for x in kids) + ']'
    return text
if root is None:
    print('no StructTreeRoot')
else:
    print('tree', element(root['/K'][0]) if isinstance(follow(root.get('/K')), list) else root.get('/K'))
    nums = follow(follow(root.get('/ParentTree', {})).get('/Nums', []))
    entries = {nums[i]: follow(nums[i + 1]) for i in range(0, len(nums), 2)}
    print('keys', sorted(entries))
for i, p in enumerate(pages):
    page = follow(p)
    key = page.get('/StructParents')
    contents = page.get('/Contents', [])
    content = ''
    for ref in contents if isinstance(contents, list) else [contents]:
        stream = objects['obj:' + ref]['stream']
        content += base64.b64decode(stream.get('data', '')).decode('latin-1')
    mcids = re.findall(r'/MCID\s+(\d+)', content)
    line = 'page %d StructParents %s BDC %s' % (i + 1, key, ' '.join(mcids))
    if root is not None and key in entries:
        line += ' Nums ' + ' '.join(element(e) for e in entries[key])
    print(line)
)";

// The script is written to dir again on each call, under the same name. The path goes into a shell
// command between single quotes, so it may hold spaces but no single quote.
inline std::string Summary(const std::string& path, paperon::test::ScopedTempDir& dir) {
    std::string script = dir.file("summary.py");
    paperon::test::writeFile(script, Bytes(kStructureSummary));
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    // The script decodes each content stream from base64 and searches it for MCIDs, so the JSON
    // must carry the stream data inline and with its filters undone.
    auto run = paperon::test::runCommand(
        "qpdf --json --json-stream-data=inline "
        "--decode-level=generalized '" +
        path + "' | " + python + " '" + script + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.output;
}

// Writes the document to a file in dir and has qpdf check it. The path returned is what Summary
// takes.
inline std::string Export(PageFile& file, paperon::test::ScopedTempDir& dir,
                          const std::string& name) {
    ByteSink sink;
    EXPECT_STATUS_OK(PDF_Document_Export_Document(file.opened.document, WriteBytes, &sink));
    std::string path = dir.file(name);
    paperon::test::writeFile(path, sink.bytes);
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << name << "\n" << check.output;
    // The text is checked besides the exit status, so a run that ends with 0 without this line
    // still fails. EXPECT does not stop the function, and the path is returned either way.
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
        << check.output;
    return path;
}

}  // namespace pdftest
