// Appending visible text after existing content: one BT ... ET block in which
// each run writes only the text state and colour that changed since the run
// before it.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "content/pdf_content_editing.h"
#include "file/pdf_file.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Thousandths of a degree to radians: a rotation of 90000 gives about 1.5708.
constexpr double kMilliDegree = 0.017453292519444445 / 1000.0;

// One bit for each piece of state a run may have to write. The seven text state bits add up to
// 0x7f and the two colour bits to 0x300, together 0x37f; 0x80 belongs to no flag.
enum : uint32_t {
    kFont = 0x1,
    kCharSpacing = 0x2,
    kWordSpacing = 0x4,
    kScaling = 0x8,
    kLeading = 0x10,
    kRenderMode = 0x20,
    kRise = 0x40,
    kColourSpace = 0x100,
    kColour = 0x200,
    kEverything = 0x37f,
};

// Components written for a colour space text can be shown in; 0 otherwise.
uint32_t ComponentsOf(uint64_t colourSpace) {
    // The result also serves as the number of colour bytes to copy and as the index into
    // AddColour's operator tables, so a new colour space needs an entry there too.
    switch (colourSpace) {
        case PDF_CS_DEVICE_GRAY:
            return 1;
        case PDF_CS_DEVICE_RGB:
            return 3;
        case PDF_CS_DEVICE_CMYK:
            return 4;
        default:
            return 0;
    }
}

long CheckItem(const PDF_Page_Text_Item_S& item, const PDF_Name_S* font) {
    // The later steps rely on these checks and do not repeat them: Changes compares the font names
    // with strcmp, and the unit indexes a table of four entries.
    if (!font || !PDF_Name__Get(font)) return PDF_ERR_ARGUMENT;
    // A run without words may leave both arrays null.
    if (item.wordCount && (!item.positions || !item.words)) return PDF_ERR_ARGUMENT;
    if (item.unit > 3) return PDF_ERR_TEXT_UNIT;
    switch (item.colourSpace) {
        case PDF_CS_DEVICE_GRAY:
        case PDF_CS_DEVICE_RGB:
        case PDF_CS_DEVICE_CMYK:
            return PDF_OK;
        case PDF_CS_DEVICE_N:
        case PDF_CS_CAL_GRAY:
        case PDF_CS_CAL_RGB:
        case PDF_CS_LAB:
        case PDF_CS_ICC_BASED:
        case PDF_CS_INDEXED:
        case PDF_CS_PATTERN:
        case PDF_CS_SEPARATION:
            // Colour spaces that are known but cannot be used for this text get their own error,
            // apart from values that are no colour space at all.
            return PDF_ERR_TEXT_COLOURSPACE;
        default:
            return PDF_ERR_COLOURSPACE;
    }
}

// The component bytes in force: null colour stands for black.
void EffectiveColour(const PDF_Page_Text_Item_S& item, unsigned char out[4]) {
    uint32_t n = ComponentsOf(item.colourSpace);
    // Clearing all four bytes lets Changes compare whole arrays, whatever the number of
    // components. Zeros are already black for gray and RGB; CMYK black needs its fourth component
    // at 255.
    std::memset(out, 0, 4);
    if (item.colour)
        std::memcpy(out, item.colour, n);
    else if (n == 4)
        out[3] = 255;
}

// Returns the flags of what must be written when run b follows run a.
uint32_t Changes(const PDF_Page_Text_Item_S& a, const PDF_Name_S* fontA,
                 const PDF_Page_Text_Item_S& b, const PDF_Name_S* fontB) {
    uint32_t flags = 0;
    // Size and font are set by the same operator, so a change in either one writes both.
    if (a.fontSize != b.fontSize || a.fontId != b.fontId ||
        std::strcmp(PDF_Name__Get(fontA), PDF_Name__Get(fontB)) != 0)
        flags |= kFont;
    if (a.characterSpacing != b.characterSpacing) flags |= kCharSpacing;
    if (a.wordSpacing != b.wordSpacing) flags |= kWordSpacing;
    if (a.horizontalScaling != b.horizontalScaling) flags |= kScaling;
    if (a.leading != b.leading) flags |= kLeading;
    if (a.renderMode != b.renderMode) flags |= kRenderMode;
    if (a.textRise != b.textRise) flags |= kRise;
    // Needed beside the byte comparison: black in gray and black in RGB have the same four zero
    // bytes but need different operators.
    if (a.colourSpace != b.colourSpace) flags |= kColourSpace;
    unsigned char ca[4], cb[4];
    // The colours are compared as they take effect, so a null colour followed by an explicit black
    // counts as no change.
    EffectiveColour(a, ca);
    EffectiveColour(b, cb);
    if (std::memcmp(ca, cb, 4) != 0) flags |= kColour;
    return flags;
}

// The text of one block, built in a string object of the file's allocator.
class Block {
  public:
    // The first failure is kept in status_ and turns later additions into no-ops. Callers can
    // therefore chain many calls and look at Status once at the end.
    explicit Block(PDF_File_S* file) : file_(file) {
        status_ = PDF_String__New(&text_, file, nullptr, PDF_STRING_PLAIN, 0, false);
    }
    ~Block() {
        if (text_) PDF_String__Delete(&text_, file_);
    }
    // A copy would delete the same string a second time in its destructor.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void add(const char* bytes, size_t length) {
        if (status_ == PDF_OK)
            status_ = PDF_String__Add(text_, file_, reinterpret_cast<const unsigned char*>(bytes),
                                      length);
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    void Number(int decimals, bool limit, double value) {
        char buffer[64];
        size_t length = 0;
        if (status_ == PDF_OK)
            status_ = PDF_Number_To_Buffer(decimals, buffer, sizeof buffer, &length, limit, value);
        // If the conversion failed, this call adds nothing, since the status is no longer PDF_OK.
        add(buffer, length);
    }
    void Fail(long status) {
        if (status_ == PDF_OK) status_ = status;
    }
    long Status() const { return status_; }
    // To be read only after Status has returned PDF_OK, as the string may not exist otherwise.
    const unsigned char* Bytes() const { return PDF_String__Get(text_); }
    uint64_t Length() const { return PDF_String__Length_Plain(text_); }

  private:
    PDF_File_S* file_;
    PDF_String_S* text_ = nullptr;
    long status_ = PDF_OK;
};

void AddState(Block* block, const PDF_Page_Text_Item_S& item, const PDF_Name_S* font,
              uint32_t flags, double userUnit, bool limit) {
    if (flags & kFont) {
        block->add("/");
        block->add(PDF_Name__Get(font));
        block->add(" ");
        // The unit of user space is userUnit times larger than a point, so a 12 point font under a
        // userUnit of 2 is written with size 6.
        block->Number(1, limit, item.fontSize / userUnit);
        block->add(" Tf\n");
    }
    const struct {
        uint32_t flag;
        double value;
        const char* op;
    } fields[] = {{kCharSpacing, item.characterSpacing, " Tc\n"},
                  {kWordSpacing, item.wordSpacing, " Tw\n"},
                  {kScaling, item.horizontalScaling, " Tz\n"},
                  {kLeading, item.leading, " TL\n"},
                  {kRenderMode, static_cast<double>(item.renderMode), " Tr\n"},
                  {kRise, item.textRise, " Ts\n"}};
    for (const auto& field : fields) {
        if (!(flags & field.flag)) continue;
        // The render mode is a whole number and is written without decimals; the other fields get
        // one.
        block->Number(field.flag == kRenderMode ? 0 : 1, limit, field.value);
        block->add(field.op);
    }
}

void AddColour(Block* block, const PDF_Page_Text_Item_S& item, bool limit) {
    // Indexed by the number of components, which is 1, 3 or 4 here; the empty strings fill the
    // places of 0 and 2.
    static const char* const kFill[] = {"", " g\n", "", " rg\n", " k\n"};
    static const char* const kStroke[] = {"", " G\n", "", " RG\n", " K\n"};
    uint32_t n = ComponentsOf(item.colourSpace);
    unsigned char colour[4];
    EffectiveColour(item, colour);
    // Fill and stroke get the same colour, so the text looks alike in render modes that fill,
    // stroke or do both.
    for (const char* const* op : {kFill, kStroke}) {
        for (uint32_t i = 0; i < n; ++i) {
            if (i) block->add(" ");
            // Bytes are scaled to the range 0 to 1: 255 becomes 1, and 128 becomes about 0.502,
            // written with one decimal.
            block->Number(1, limit, colour[i] / 255.0);
        }
        block->add(op[n]);
    }
}

// x or y in the item's unit to default user space.
double ToUserSpace(double value, unsigned char unit, double userUnit) {
    static const double kPerInch[] = {1.0, 25.5, 2.55, 0.0255};
    // The division yields inches, of which each has 72 points. A value of 2 in unit 0 is 144
    // points, or 72 when userUnit is 2. The unit must be 0 to 3, which CheckItem ensures.
    return value / kPerInch[unit] * 72.0 / userUnit;
}

void AddWords(Block* block, const PDF_Page_Text_Item_S& item, double userUnit, bool limit,
              PDF_File_S* file) {
    for (uint64_t w = 0; w < item.wordCount && block->Status() == PDF_OK; ++w) {
        // Full turns in either direction count as unrotated and write an exact identity instead of
        // computed sines and cosines.
        if (item.rotation % 360000 == 0) {
            block->add("1 0 0 1 ");
        } else {
            double theta = static_cast<double>(item.rotation) * kMilliDegree;
            // The entries of a rotation matrix lie between -1 and 1, so they need no range limit
            // but get four decimals to keep the angle accurate. A rotation of 90000 gives 0 1 -1
            // 0.
            for (double v : {std::cos(theta), std::sin(theta), -std::sin(theta), std::cos(theta)}) {
                block->Number(4, false, v);
                block->add(" ");
            }
        }
        block->Number(1, limit, ToUserSpace(item.positions[2 * w], item.unit, userUnit));
        block->add(" ");
        // Positions are stored as x, y pairs: word 3 uses entries 6 and 7. Tm replaces the text
        // matrix rather than adding to it, so no word depends on the width of the one before.
        block->Number(1, limit, ToUserSpace(item.positions[2 * w + 1], item.unit, userUnit));
        block->add(" Tm\n(");
        // A null word is shown as an empty string, which keeps words and positions in step.
        const char* word = item.words[w] ? item.words[w] : "";
        unsigned char* escaped = nullptr;
        size_t escapedLength = 0;
        // The word is placed between parentheses, so characters with a meaning inside a literal
        // string must be escaped or they could end it early.
        long status =
            PDF_Misc__Escape_String(file->memory, reinterpret_cast<const unsigned char*>(word),
                                    std::strlen(word), &escaped, &escapedLength);
        if (status != PDF_OK) {
            // Recorded in the block, so the loop over the items in PDF_Content_Stream__Add_Text
            // stops too.
            block->Fail(status);
            return;
        }
        block->add(reinterpret_cast<const char*>(escaped), escapedLength);
        PDF_Memory_Free(file->memory, &escaped);
        block->add(") Tj\n");
    }
}

}  // namespace

long PDF_Content_Stream__Add_Text(PDF_Data_Object_S* contents, PDF_File_S* file,
                                  PDF_Name_S* const* fontNames, const PDF_Page_Text_Item_S* items,
                                  uint64_t count, PDF_Stream_S** newOpening, double userUnit,
                                  PDF_Stream_S** newClosing) {
    if (!file || !newOpening || !newClosing) return PDF_ERR_ARGUMENT;
    *newOpening = *newClosing = nullptr;
    if (count == 0) return PDF_OK;
    // Written as a negation so that NaN is refused along with zero and negative values; infinity
    // needs the separate test.
    if (!items || !fontNames || !(userUnit > 0) || !std::isfinite(userUnit))
        return PDF_ERR_ARGUMENT;
    // All items are checked before any text is built, so one bad item means that nothing is added.
    for (uint64_t i = 0; i < count; ++i) {
        long status = CheckItem(items[i], fontNames[i]);
        if (status != PDF_OK) return status;
    }
    // Versions 1.1 to 1.4 hold numbers to -32767..32767.
    bool limit = file->version >= 1 && file->version <= 4;
    Block block(file);
    block.add("\nBT\n");
    for (uint64_t i = 0; i < count && block.Status() == PDF_OK; ++i) {
        // The first run writes its full state because the values left by the content before it are
        // not known here. A later run that differs only in text rise writes a single Ts line
        // before its words.
        uint32_t flags =
            i == 0 ? kEverything : Changes(items[i - 1], fontNames[i - 1], items[i], fontNames[i]);
        // Runs without words write their state as well, which the next comparison depends on: it
        // takes the previous item's values to be in force.
        AddState(&block, items[i], fontNames[i], flags, userUnit, limit);
        if (flags & (kColourSpace | kColour)) AddColour(&block, items[i], limit);
        AddWords(&block, items[i], userUnit, limit, file);
    }
    block.add("ET");
    // The contents have not been touched up to this point, so an error while building the block
    // leaves them as they were.
    if (block.Status() != PDF_OK) return block.Status();
    return PdfContentAppendAfterWrap(contents, file, block.Bytes(), block.Length(), newOpening,
                                     newClosing);
}
