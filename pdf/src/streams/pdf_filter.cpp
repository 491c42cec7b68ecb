// Filter names and descriptors, read from and written to Filter and DecodeParms.
#include "streams/pdf_filter.h"

#include <cstdio>
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_message.h"

namespace {

// Both directions of the mapping scan this one table, so a filter added here is known to
// PdfNameToFilter, PdfFilterToName and PdfFilterText at once. PDF_FILTER_NONE and PDF_FILTER_OTHER
// have no row: they are results of reading only and cannot be turned back into a name. Short forms
// such as "Fl" have no row either.
const struct {
    uint8_t id;
    const char* name;
} g_sFilterNames[] = {{PDF_FILTER_ASCII_HEX, "ASCIIHexDecode"},
                      {PDF_FILTER_ASCII85, "ASCII85Decode"},
                      {PDF_FILTER_LZW, "LZWDecode"},
                      {PDF_FILTER_FLATE, "FlateDecode"},
                      {PDF_FILTER_RUN_LENGTH, "RunLengthDecode"},
                      {PDF_FILTER_CCITT_FAX, "CCITTFaxDecode"},
                      {PDF_FILTER_JBIG2, "JBIG2Decode"},
                      {PDF_FILTER_DCT, "DCTDecode"},
                      {PDF_FILTER_JPX, "JPXDecode"},
                      {PDF_FILTER_CRYPT, "Crypt"}};

// Resets every field except the filter, which selects some of the defaults. A key missing from
// DecodeParms therefore ends up with the value set here, whatever the descriptor held before.
void Defaults(PDF_Filter_S* d) {
    // Saved first because the assignment below clears the whole descriptor, the filter included.
    uint8_t filter = d->filter;
    *d = PDF_Filter_S{};
    d->filter = filter;
    d->predictor = 1, d->colors = 1, d->bitsPerComponent = 8, d->earlyChange = 1;
    d->endOfBlock = 1;
    d->columns = filter == PDF_FILTER_CCITT_FAX ? 1728 : 1;
    // 255 stands for "not given": PdfMakeDecodeParms writes ColorTransform for 0 and 1 only, so
    // this default never reaches a file.
    d->colorTransform = 255;
}

// The stream whose parameters are read, for the reason of a malformed one;
// without a stream nothing is told.
struct ParmsSource {
    PDF_Stream_S* stream;
    uint8_t filter;
};

// Formats the reason and returns the error code, so a caller can report and leave in one
// statement. The format must take its arguments in the order key (%s), value (%lld), limit (%llu).
// It may stop early, since snprintf ignores surplus arguments.
long Malformed(const ParmsSource& source, const char* format, const char* key, long long value = 0,
               unsigned long long limit = 0) {
    if (!source.stream || !source.stream->file) return PDF_ERR_FILTER_MALFORMED;
    char subject[48];
    PdfStreamSubject(source.stream, subject, sizeof subject);
    char what[160];
    std::snprintf(what, sizeof what, format, key, value, limit);
    PDF_Message_Set(source.stream->file->message, PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                    "%s: the %s parameter %s", subject, PdfFilterText(source.filter), what);
    return PDF_ERR_FILTER_MALFORMED;
}

// Reads an integer key; absent keys leave the value alone.
long IntegerEntry(const ParmsSource& source, PDF_Dictionary_S* parameters, const char* key,
                  int64_t* value) {
    PDF_Data_Object_S* entry = PDF_Dictionary__Get_Value(parameters, key);
    if (!entry) return PDF_OK;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry, PDF_DATA_NUMBER));
    if (!number) return Malformed(source, "%s is not a number", key);
    *value = PDF_Number__Get_Integer(number);
    return PDF_OK;
}

// Reads an integer into an unsigned field of any width. The field's current value seeds the local,
// so an absent key passes the range check and writes the same value back.
template <typename T>
long UnsignedEntry(const ParmsSource& source, PDF_Dictionary_S* parameters, const char* key,
                   T* field) {
    int64_t value = static_cast<int64_t>(*field);
    long status = IntegerEntry(source, parameters, key, &value);
    if (status != PDF_OK) return status;
    // Out-of-range parameters are malformed rather than silently wrapped.
    const auto largest = static_cast<unsigned long long>(T(~T(0)));
    // The sign is tested first, since the cast to uint64_t would turn -1 into a huge number and,
    // for a 64-bit field, let it through.
    if (value < 0 || static_cast<uint64_t>(value) > largest)
        return Malformed(source, "%s is %lld, outside 0 to %llu", key, value, largest);
    *field = static_cast<T>(value);
    return PDF_OK;
}

// Follows the pattern of IntegerEntry: an absent key keeps the default, while a present key of
// another type is an error and not taken as false.
long BooleanEntry(const ParmsSource& source, PDF_Dictionary_S* parameters, const char* key,
                  uint8_t* field) {
    PDF_Data_Object_S* entry = PDF_Dictionary__Get_Value(parameters, key);
    if (!entry) return PDF_OK;
    auto* boolean = static_cast<PDF_Boolean_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry, PDF_DATA_BOOLEAN));
    if (!boolean) return Malformed(source, "%s is not a boolean", key);
    *field = PDF_Boolean__Get(boolean);
    return PDF_OK;
}

// The predictor keys, shared by Flate and LZW. Reading stops at the first bad key, so after an
// error the earlier fields are already overwritten and the descriptor is not to be used. Only the
// range of each field is checked here, not whether the predictor or bit depth exists.
long FlateKeys(const ParmsSource& s, PDF_Dictionary_S* p, PDF_Filter_S* d) {
    long status = UnsignedEntry(s, p, "Predictor", &d->predictor);
    if (status == PDF_OK) status = UnsignedEntry(s, p, "Colors", &d->colors);
    if (status == PDF_OK) status = UnsignedEntry(s, p, "BitsPerComponent", &d->bitsPerComponent);
    if (status == PDF_OK) status = UnsignedEntry(s, p, "Columns", &d->columns);
    return status;
}

long FaxKeys(const ParmsSource& s, PDF_Dictionary_S* p, PDF_Filter_S* d) {
    // K goes through IntegerEntry and not UnsignedEntry because negative values are legal and
    // select a coding of their own.
    long status = IntegerEntry(s, p, "K", &d->k);
    if (status == PDF_OK) status = BooleanEntry(s, p, "EndOfLine", &d->endOfLine);
    if (status == PDF_OK) status = BooleanEntry(s, p, "EncodedByteAlign", &d->encodedByteAlign);
    if (status == PDF_OK) status = UnsignedEntry(s, p, "Columns", &d->columns);
    if (status == PDF_OK) status = UnsignedEntry(s, p, "Rows", &d->rows);
    if (status == PDF_OK) status = BooleanEntry(s, p, "EndOfBlock", &d->endOfBlock);
    if (status == PDF_OK) status = BooleanEntry(s, p, "BlackIs1", &d->blackIs1);
    if (status == PDF_OK)
        status = UnsignedEntry(s, p, "DamagedRowsBeforeError", &d->damagedRowsBeforeError);
    return status;
}

// Expects d->filter to be set already, since it picks both the defaults and the keys to read. All
// other fields are overwritten. Without a dictionary the defaults are the result, which is not an
// error.
long ReadFilterParams(const ParmsSource& source, PDF_Dictionary_S* parameters, PDF_Filter_S* d) {
    Defaults(d);
    if (!parameters) return PDF_OK;
    switch (d->filter) {
        case PDF_FILTER_LZW: {
            // EarlyChange belongs to LZW alone, so it is read before the keys LZW shares with
            // Flate.
            long status = UnsignedEntry(source, parameters, "EarlyChange", &d->earlyChange);
            return status == PDF_OK ? FlateKeys(source, parameters, d) : status;
        }
        case PDF_FILTER_FLATE:
            return FlateKeys(source, parameters, d);
        case PDF_FILTER_CCITT_FAX:
            return FaxKeys(source, parameters, d);
        case PDF_FILTER_DCT:
            return UnsignedEntry(source, parameters, "ColorTransform", &d->colorTransform);
        case PDF_FILTER_JBIG2: {
            PDF_Data_Object_S* globals = PDF_Dictionary__Get_Value(parameters, "JBIG2Globals");
            if (!globals) return PDF_OK;
            // Here the reference itself is wanted, so it is not followed as the number and boolean
            // entries are: the descriptor keeps the object ID of the globals, not their data. A
            // globals stream given in any other way is malformed.
            auto* reference = static_cast<PDF_Reference_S*>(
                PDF_Data_Object__Get_Data_Of_Type(globals, PDF_DATA_REFERENCE));
            if (!reference) return Malformed(source, "%s is not a reference", "JBIG2Globals");
            d->jbig2Globals = PDF_Reference__Get_Object_ID(reference);
            return PDF_OK;
        }
        default:
            return PDF_OK;
    }
}

// A malformed Filter or DecodeParms entry of the stream itself.
long MalformedChain(PDF_Stream_S* stream, const char* what, unsigned long long at = 0) {
    char subject[48];
    PdfStreamSubject(stream, subject, sizeof subject);
    char text[96];
    std::snprintf(text, sizeof text, what, at);
    PDF_Message_Set(stream->file ? stream->file->message : nullptr, PDF_ERR_FILTER_MALFORMED,
                    PDF_SEVERITY_ERROR, "%s: %s", subject, text);
    return PDF_ERR_FILTER_MALFORMED;
}

// Filter and DecodeParms may each be an indirect object, so callers get the value at the end of
// the references. That value may belong to another object than the stream's dictionary, so it must
// not be deleted through this pointer.
PDF_Data_Object_S* FilterEntry(PDF_Stream_S* stream, const char* key) {
    return PDF_Data_Object__Follow_References(PDF_Stream__Get_Value(stream, key));
}

long AddNumber(PDF_Dictionary_S* d, PDF_Context_S* context, const char* key, double value) {
    return PDF_Dictionary__Add_Number(d, context, key, 0, value);
}

}  // namespace

// Keeps two cases apart: no name at all gives PDF_FILTER_NONE, a name missing from the table gives
// PDF_FILTER_OTHER. Reading a chain with an unknown filter thus succeeds, and the caller decides
// what to do with it.
uint8_t PdfNameToFilter(const PDF_Name_S* name) {
    if (!name) return PDF_FILTER_NONE;
    for (const auto& entry : g_sFilterNames)
        if (PDF_Name__Compare(name, entry.name) == 0) return entry.id;
    return PDF_FILTER_OTHER;
}

// Returns a new name that the caller must delete, or null when the id has no row in the table or
// the name could not be made.
PDF_Name_S* PdfFilterToName(uint8_t filter, PDF_Context_S* context) {
    for (const auto& entry : g_sFilterNames) {
        if (entry.id != filter) continue;
        PDF_Name_S* name = nullptr;
        return PDF_Name__New(&name, context, entry.name) == PDF_OK ? name : nullptr;
    }
    return nullptr;
}

// Never returns null, so the result can go straight into a %s of a message.
const char* PdfFilterText(uint8_t filter) {
    for (const auto& entry : g_sFilterNames)
        if (entry.id == filter) return entry.name;
    return "an unknown filter";
}

// Reads parameters that are not tied to a stream. d->filter is input and must be set before the
// call. With no stream in the source, a malformed entry gives only the status and no message.
long PdfGetFilterParams(PDF_Dictionary_S* parameters, PDF_Filter_S* d) {
    if (!d) return PDF_ERR_ARGUMENT;
    return ReadFilterParams(ParmsSource{nullptr, d->filter}, parameters, d);
}

// The reverse of ReadFilterParams: only values that differ from the defaults are written. If none
// does, the status is PDF_OK and *value stays null, so callers must test both. With Flate,
// Predictor 12, 3 colors, 8 bits and 100 columns, the dictionary gets Predictor, Colors and
// Columns but no BitsPerComponent. The caller owns the result.
long PdfMakeDecodeParms(PDF_Data_Object_S** value, PDF_Context_S* context, const PDF_Filter_S* d) {
    if (!value || !context || !d) return PDF_ERR_ARGUMENT;
    *value = nullptr;
    // The descriptor has only the object ID of the globals and nothing below writes a JBIG2Globals
    // entry, so going on would silently drop data the decoder needs.
    if (d->filter == PDF_FILTER_JBIG2 && d->jbig2Globals) return PDF_ERR_FILTER_GLOBALS;
    PDF_Dictionary_S* p = nullptr;
    long status = PDF_Dictionary__New(&p, context);
    if (status != PDF_OK) return status;
    if (d->filter == PDF_FILTER_LZW && d->earlyChange == 0)
        status = AddNumber(p, context, "EarlyChange", 0);
    if (status == PDF_OK && (d->filter == PDF_FILTER_LZW || d->filter == PDF_FILTER_FLATE) &&
        d->predictor != 1) {
        status = AddNumber(p, context, "Predictor", d->predictor);
        // Colors, BitsPerComponent and Columns describe the rows a predictor works on, so they are
        // left out when the predictor is 0, even if they differ from their defaults.
        if (status == PDF_OK && d->predictor > 1 && d->colors != 1)
            status = AddNumber(p, context, "Colors", d->colors);
        if (status == PDF_OK && d->predictor > 1 && d->bitsPerComponent != 8)
            status = AddNumber(p, context, "BitsPerComponent", d->bitsPerComponent);
        if (status == PDF_OK && d->predictor > 1 && d->columns != 1)
            status = AddNumber(p, context, "Columns", static_cast<double>(d->columns));
    }
    if (status == PDF_OK && d->filter == PDF_FILTER_CCITT_FAX) {
        // Any negative K is written as -1: only the sign carries meaning, so a K of -4 comes back
        // as -1.
        if (d->k != 0)
            status = AddNumber(p, context, "K", d->k < 0 ? -1 : static_cast<double>(d->k));
        if (status == PDF_OK && d->endOfLine)
            status = PDF_Dictionary__Add_Boolean(p, context, "EndOfLine", true);
        if (status == PDF_OK && d->encodedByteAlign)
            status = PDF_Dictionary__Add_Boolean(p, context, "EncodedByteAlign", true);
        if (status == PDF_OK && d->columns != 1728)
            status = AddNumber(p, context, "Columns", static_cast<double>(d->columns));
        if (status == PDF_OK && d->rows != 0)
            status = AddNumber(p, context, "Rows", static_cast<double>(d->rows));
        if (status == PDF_OK && !d->endOfBlock)
            status = PDF_Dictionary__Add_Boolean(p, context, "EndOfBlock", false);
        if (status == PDF_OK && d->blackIs1)
            status = PDF_Dictionary__Add_Boolean(p, context, "BlackIs1", true);
        // Written only along with EndOfLine and a K that is not negative, because the parameter
        // has no effect on other fax data.
        if (status == PDF_OK && d->damagedRowsBeforeError != 0 && d->endOfLine && d->k >= 0)
            status = AddNumber(p, context, "DamagedRowsBeforeError",
                               static_cast<double>(d->damagedRowsBeforeError));
    }
    if (status == PDF_OK && d->filter == PDF_FILTER_DCT) {
        // ColorTransform is written only where it departs from what a decoder assumes: a transform
        // for three components, none for four. ReadFilterParams leaves colors at 1 for DCT, so the
        // caller has to fill in the component count for this to write anything.
        bool written = (d->colorTransform == 0 && d->colors == 3) ||
                       (d->colorTransform == 1 && d->colors == 4);
        if (written) status = AddNumber(p, context, "ColorTransform", d->colorTransform);
    }
    // Once the data object is made it holds the dictionary. An empty dictionary is deleted
    // instead, which leaves *value null, and the deletion's status is returned.
    if (status == PDF_OK && PDF_Dictionary__Number_Of_Entries(p) > 0)
        status = PDF_Data_Object__New(value, context, PDF_DATA_DICTIONARY, p);
    else if (status == PDF_OK)
        return PDF_Dictionary__Delete(&p, context, PDF_DELETE_RELEASE);
    if (status != PDF_OK) PDF_Dictionary__Delete(&p, context, PDF_DELETE_RELEASE);
    return status;
}

// Counts the entries without looking at what they are: an unknown filter, or an array element that
// is no name, counts as well. A stream without Filter, or with an empty array, gives 0 and PDF_OK.
// *count is 0 after every error past the argument check.
long PDF_Stream__Number_Of_Filters(PDF_Stream_S* stream, uint64_t* count) {
    if (!stream || !count) return PDF_ERR_ARGUMENT;
    *count = 0;
    PDF_Data_Object_S* filter = FilterEntry(stream, "Filter");
    switch (PDF_Data_Object__Type(filter)) {
        case PDF_DATA_NONE:
            return PDF_OK;
        case PDF_DATA_NAME:
            *count = 1;
            return PDF_OK;
        case PDF_DATA_ARRAY: {
            uint64_t listed =
                PDF_Array__Number_Of_Elements(static_cast<PDF_Array_S*>(filter->data));
            // This bound is what limits the loop in PDF_Stream__Get_Filters and the room its
            // callers must provide.
            if (listed > kPdfMaxFilters) {
                char subject[48];
                PdfStreamSubject(stream, subject, sizeof subject);
                PDF_Message_Set(stream->file ? stream->file->message : nullptr,
                                PDF_ERR_FILTER_MALFORMED, PDF_SEVERITY_ERROR,
                                "%s: its Filter lists %llu filters, more than the %llu read",
                                subject, static_cast<unsigned long long>(listed),
                                static_cast<unsigned long long>(kPdfMaxFilters));
                return PDF_ERR_FILTER_MALFORMED;
            }
            *count = listed;
            return PDF_OK;
        }
        default: {
            char subject[48];
            PdfStreamSubject(stream, subject, sizeof subject);
            PDF_Message_Set(
                stream->file ? stream->file->message : nullptr, PDF_ERR_FILTER_KIND,
                PDF_SEVERITY_ERROR,
                "%s: its Filter is neither a name nor an array, so its filters cannot be counted",
                subject);
            return PDF_ERR_FILTER_KIND;
        }
    }
}

// Fills one descriptor per filter, in decoding order. The array's size is not passed, so the
// caller must first get the count from PDF_Stream__Number_Of_Filters and provide at least that
// many. Without a Filter nothing is written.
long PDF_Stream__Get_Filters(PDF_Stream_S* stream, PDF_Filter_S* descriptors) {
    if (!stream || !descriptors) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* filter = FilterEntry(stream, "Filter");
    PDF_Data_Object_S* parms = FilterEntry(stream, "DecodeParms");
    int32_t kind = PDF_Data_Object__Type(filter);
    if (kind == PDF_DATA_NONE) return PDF_OK;
    if (kind == PDF_DATA_NAME) {
        descriptors[0].filter = PdfNameToFilter(static_cast<PDF_Name_S*>(filter->data));
        // A single filter may still have its parameters wrapped in an array; the first element is
        // then the one that applies.
        if (PDF_Data_Object__Type(parms) == PDF_DATA_ARRAY)
            parms = PDF_Array__Get_Data(static_cast<PDF_Array_S*>(parms->data), 0);
        auto* p = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(parms, PDF_DATA_DICTIONARY));
        return ReadFilterParams(ParmsSource{stream, descriptors[0].filter}, p, &descriptors[0]);
    }
    if (kind != PDF_DATA_ARRAY)
        return MalformedChain(
            stream, "its Filter is neither a name nor an array, so its filters cannot be read");
    // A lone dictionary beside a Filter array does not say which stage it belongs to, so it is
    // refused instead of being given to the first.
    int32_t parmsKind = PDF_Data_Object__Type(parms);
    if (parmsKind != PDF_DATA_NONE && parmsKind != PDF_DATA_ARRAY)
        return MalformedChain(stream, "its Filter is an array but its DecodeParms is not");
    // One step along both lists per filter: the chain is bounded, its
    // parameters need not be.
    uint64_t count = 0;
    long status = PDF_Stream__Number_Of_Filters(stream, &count);
    if (status != PDF_OK) return status;
    PDF_Array_Element_S* element = static_cast<PDF_Array_S*>(filter->data)->first;
    PDF_Array_Element_S* parameters =
        parmsKind == PDF_DATA_ARRAY ? static_cast<PDF_Array_S*>(parms->data)->first : nullptr;
    // Filters and parameters are paired by position. For [ASCII85Decode FlateDecode] with [null
    // <</Predictor 12>>], the null yields no dictionary and stage 0 keeps its defaults, while
    // stage 1 gets predictor 12. If the parameter list ends early, the remaining stages go without
    // parameters.
    for (uint64_t i = 0; i < count && element; ++i, element = element->next) {
        auto* name = static_cast<PDF_Name_S*>(
            PDF_Data_Object__Get_Data_Of_Type(element->value, PDF_DATA_NAME));
        if (!name)
            return MalformedChain(stream, "element %llu of its Filter array is not a name",
                                  static_cast<unsigned long long>(i + 1));
        descriptors[i].filter = PdfNameToFilter(name);
        auto* p = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            parameters ? parameters->value : nullptr, PDF_DATA_DICTIONARY));
        if (parameters) parameters = parameters->next;
        status = ReadFilterParams(ParmsSource{stream, descriptors[i].filter}, p, &descriptors[i]);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// One filter is stored as a plain name with its own dictionary, several as two arrays of equal
// length. A count of 0 leaves the stream as it is and does not remove an existing Filter. Both
// values are built completely before the stream is touched, so a failure while building leaves its
// dictionary unchanged.
long PdfStreamSetFilter(PDF_Stream_S* stream, const PDF_Filter_S* descriptors, uint64_t count) {
    if (!stream || (!descriptors && count)) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    PDF_Context_S* context = stream->file;
    PDF_Data_Object_S *filters = nullptr, *parms = nullptr;
    long status = PDF_Data_Object__New(&filters, context,
                                       count == 1 ? PDF_DATA_NAME : PDF_DATA_ARRAY, nullptr);
    if (status == PDF_OK && count > 1)
        status = PDF_Data_Object__New(&parms, context, PDF_DATA_ARRAY, nullptr);
    bool anyParms = false;
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i) {
        PDF_Name_S* name = PdfFilterToName(descriptors[i].filter, context);
        // Ids without a row in the table, such as PDF_FILTER_OTHER, end here: a chain that was
        // read with an unknown filter cannot be written back from its descriptors.
        if (!name) {
            status = PDF_ERR_ARGUMENT;
            break;
        }
        PDF_Data_Object_S* one = nullptr;
        status = PdfMakeDecodeParms(&one, context, &descriptors[i]);
        if (status == PDF_OK && count == 1) {
            status = PDF_Name__Set(static_cast<PDF_Name_S*>(filters->data), context,
                                   PDF_Name__Get(name));
            // Moved even when setting the name failed, so that the cleanup at the end frees it. It
            // is null when every parameter has its default.
            parms = one;
            one = nullptr;
        } else if (status == PDF_OK) {
            status = PDF_Array__Add_Name(static_cast<PDF_Array_S*>(filters->data), context,
                                         PDF_Name__Get(name));
            // A stage with default parameters still needs a slot, or the parameters of later
            // stages would move to the wrong filter. An empty dictionary fills it. anyParms
            // records whether any slot has real content.
            if (one)
                anyParms = true;
            else if (status == PDF_OK)
                status = PDF_Data_Object__New(&one, context, PDF_DATA_DICTIONARY, nullptr);
            if (status == PDF_OK)
                status = PDF_Array__Add_Data(static_cast<PDF_Array_S*>(parms->data), context, one);
            if (status == PDF_OK) one = nullptr;  // the array holds it
        }
        // A container that refused a value leaves it with us.
        if (one) PDF_Data_Object__Delete(&one, context, PDF_DELETE_RELEASE);
        PDF_Name__Delete(&name, context);
    }
    if (status == PDF_OK) {
        status = PDF_Stream__Set_Value(stream, "Filter", filters);
        // The stream holds the value once Set_Value succeeds; clearing the pointer keeps the
        // cleanup below from deleting it.
        if (status == PDF_OK) filters = nullptr;
    }
    // With several filters, an array made up of empty dictionaries only says nothing, so it is not
    // stored and the cleanup deletes it.
    if (status == PDF_OK && parms && (count == 1 || anyParms)) {
        status = PDF_Stream__Set_Value(stream, "DecodeParms", parms);
        if (status == PDF_OK) parms = nullptr;
    }
    if (filters) PDF_Data_Object__Delete(&filters, context, PDF_DELETE_RELEASE);
    if (parms) PDF_Data_Object__Delete(&parms, context, PDF_DELETE_RELEASE);
    return status;
}

// Records one more encoding around the data by putting the filter first in the list, since the
// first filter listed is the first to be decoded. FlateDecode with ASCII85Decode added becomes
// [ASCII85Decode FlateDecode]. The new filter gets no parameters, and the stream's bytes are not
// touched here. Filter is changed before DecodeParms is looked at.
long PdfStreamAppendFilter(PDF_Stream_S* stream, const char* filter) {
    if (!stream || !filter) return PDF_ERR_ARGUMENT;
    PDF_Context_S* context = stream->file;
    PDF_Data_Object_S* existing = FilterEntry(stream, "Filter");
    long status = PDF_OK;
    switch (PDF_Data_Object__Type(existing)) {
        case PDF_DATA_NONE:
            // Parameters left without a filter belong to no stage: they must
            // not become the new filter's.
            status = PDF_Stream__Delete_Value(stream, "DecodeParms");
            return status == PDF_OK ? PDF_Stream__Set_Name(stream, "Filter", filter) : status;
        case PDF_DATA_NAME: {
            PDF_Data_Object_S* array = nullptr;
            status = PDF_Data_Object__New(&array, context, PDF_DATA_ARRAY, nullptr);
            if (status == PDF_OK)
                status =
                    PDF_Array__Add_Name(static_cast<PDF_Array_S*>(array->data), context, filter);
            // The old name is copied by its text, and this must come before Set_Value puts the
            // array in its place.
            if (status == PDF_OK)
                status =
                    PDF_Array__Add_Name(static_cast<PDF_Array_S*>(array->data), context,
                                        PDF_Name__Get(static_cast<PDF_Name_S*>(existing->data)));
            if (status == PDF_OK)
                status = PDF_Stream__Set_Value(stream, "Filter", array);
            else if (array)
                PDF_Data_Object__Delete(&array, context, PDF_DELETE_RELEASE);
            break;
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(existing->data);
            status = PDF_Array__Add_Name_At_Position(array, context, filter, 0);
            if (status == PDF_OK && PDF_Array__Number_Of_Elements(array) > 2)
                return PDF_ERR_NO_COMPONENTS;
            break;
        }
        default:
            return PDF_ERR_FILTER_PUT;
    }
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* parms = FilterEntry(stream, "DecodeParms");
    PDF_Data_Object_S* null = nullptr;
    switch (PDF_Data_Object__Type(parms)) {
        case PDF_DATA_NONE:
            return PDF_OK;
        // The old dictionary belonged to the only stage there was, which is now the second, so it
        // becomes [null, dictionary]. A copy goes into the array because the original is still
        // held by the stream or by the object a reference led to.
        case PDF_DATA_DICTIONARY: {
            PDF_Data_Object_S *array = nullptr, *copy = nullptr;
            status = PDF_Data_Object__New(&array, context, PDF_DATA_ARRAY, nullptr);
            if (status == PDF_OK)
                status = PDF_Data_Object__New(&null, context, PDF_DATA_NULL, nullptr);
            if (status == PDF_OK)
                status = PDF_Array__Add_Data(static_cast<PDF_Array_S*>(array->data), context, null);
            if (status == PDF_OK)
                status = PDF_Data_Object__New_Copy(&copy, context, parms, false, PDF_COPY_SHALLOW);
            if (status == PDF_OK)
                status = PDF_Array__Add_Data(static_cast<PDF_Array_S*>(array->data), context, copy);
            if (status == PDF_OK) return PDF_Stream__Set_Value(stream, "DecodeParms", array);
            if (array) PDF_Data_Object__Delete(&array, context, PDF_DELETE_RELEASE);
            return status;
        }
        case PDF_DATA_ARRAY: {
            // One entry per stage: an array shorter than the stages before
            // (an empty one, say) is filled up with nulls, or the new stage
            // would take the old one's place.
            auto* array = static_cast<PDF_Array_S*>(parms->data);
            // Inserts a null at the given position. The array holds the value on success; on
            // failure it is deleted here, so the loop below can simply stop.
            auto addNull = [array, context](uint64_t position) {
                PDF_Data_Object_S* value = nullptr;
                long added = PDF_Data_Object__New(&value, context, PDF_DATA_NULL, nullptr);
                if (added == PDF_OK)
                    added = PDF_Array__Add_Data_At_Position(array, context, value, position);
                if (added != PDF_OK && value)
                    PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
                return added;
            };
            // Filter was changed above, so this count includes the new stage. With FlateDecode and
            // an empty DecodeParms it is 2: the front null makes one entry and the loop adds a
            // second. With one dictionary in the array, the front null already makes two and the
            // loop does nothing.
            uint64_t stages = 0;
            status = PDF_Stream__Number_Of_Filters(stream, &stages);
            if (status == PDF_OK) status = addNull(0);
            // UINT64_MAX lies past any real position, so these nulls go to the end, behind the
            // parameters of the existing stages.
            while (status == PDF_OK && PDF_Array__Number_Of_Elements(array) < stages)
                status = addNull(UINT64_MAX);
            return status;
        }
        default:
            return PDF_ERR_FILTER_PUT;
    }
}

// Gives 1 only for a stream without filters or with nothing but Flate stages without a predictor.
// A Flate stage with Predictor 12 gives 0, and so does a null stream or a chain that cannot be
// read. A malformed chain is also reported to the file's messages, although the caller sees just
// 0.
int PDF_Stream__Changeable(PDF_Stream_S* stream) {
    uint64_t count = 0;
    if (!stream || PDF_Stream__Number_Of_Filters(stream, &count) != PDF_OK) return 0;
    if (count == 0) return 1;
    // Must come before PDF_Stream__Get_Filters, which writes one descriptor per filter and does
    // not know that the array below ends at 64.
    if (count > 64) return 0;
    PDF_Filter_S descriptors[64] = {};
    if (PDF_Stream__Get_Filters(stream, descriptors) != PDF_OK) return 0;
    for (uint64_t i = 0; i < count; ++i)
        if (descriptors[i].filter != PDF_FILTER_FLATE || descriptors[i].predictor != 1) return 0;
    return 1;
}
