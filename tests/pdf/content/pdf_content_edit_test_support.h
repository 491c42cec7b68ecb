// Fixture of the content editing tests: Contents values built from text (one
// stream, a stream object, arrays of them), streams that cannot be rewritten
// (ASCIIHex-coded), and the decoded text of a stream afterwards.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "content/pdf_content_editing.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdftest {

class ContentEditTest : public PdfTest {
  protected:
    void TearDown() override {
        for (auto*& value : values)
            if (value) {
                EXPECT_STATUS_OK(PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE));
            }
        for (auto*& stream : made)
            if (stream) {
                EXPECT_STATUS_OK(PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE));
            }
        PdfTest::TearDown();
    }

    // A stream holding the text; hex-coded (so it cannot be rewritten) on ask.
    PDF_Stream_S* NewStream(const std::string& text, bool fixed = false) {
        PDF_Stream_S* stream = nullptr;
        EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        std::string stored = text;
        if (fixed) {
            static const char* digits = "0123456789ABCDEF";
            stored.clear();
            for (unsigned char c : text) stored += {digits[c >> 4], digits[c & 15]};
            stored += ">";
        }
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(stored.data()), stored.size()));
        if (fixed) {
            EXPECT_STATUS_OK(PdfStreamAppendFilter(stream, "ASCIIHexDecode"));
        }
        return stream;
    }
    PDF_Data_Object_S* Wrap(int32_t kind, void* data) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, kind, data));
        return value;
    }
    // A direct stream value the fixture frees.
    PDF_Data_Object_S* StreamValue(const std::string& text, bool fixed = false) {
        values.push_back(Wrap(PDF_DATA_STREAM, NewStream(text, fixed)));
        return values.back();
    }
    // A stream object registered in the file (freed with it).
    PDF_Object_S* StreamObject(const std::string& text, bool fixed = false,
                               int32_t kind = PDF_OBJECT_STREAM) {
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(
            &object, file, Wrap(PDF_DATA_STREAM, NewStream(text, fixed)), 0, 0, kind));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        return object;
    }
    PDF_Data_Object_S* ReferenceValue(PDF_Object_S* object) {
        PDF_Reference_S* reference = nullptr;
        EXPECT_STATUS_OK(PDF_Reference__New(&reference, file, object, 0, 0));
        values.push_back(Wrap(PDF_DATA_REFERENCE, reference));
        return values.back();
    }
    // An array of references to stream objects of the texts (hex-coded when
    // the text starts with "!").
    PDF_Data_Object_S* ArrayValue(std::initializer_list<std::string> texts) {
        PDF_Array_S* array = nullptr;
        EXPECT_STATUS_OK(PDF_Array__New(&array, file));
        for (const auto& text : texts) {
            bool fixed = !text.empty() && text[0] == '!';
            EXPECT_STATUS_OK(
                PDF_Array__Add_Reference(array, file, StreamObject(text.substr(fixed), fixed)));
        }
        values.push_back(Wrap(PDF_DATA_ARRAY, array));
        return values.back();
    }
    PDF_Name_S* Name(const char* text) {
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS_OK(PDF_Name__New(&name, file, text));
        values.push_back(Wrap(PDF_DATA_NAME, name));
        return name;
    }
    // Streams an operation made: the fixture frees them.
    void Keep(PDF_Stream_S* stream) {
        if (stream) made.push_back(stream);
    }

    static PDF_Stream_S* StreamOf(PDF_Data_Object_S* value) {
        return static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
    }
    static PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
        return static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    }
    // The stream's bytes as stored (hex-coded streams stay coded).
    static std::string Stored(PDF_Stream_S* stream) {
        if (!stream) return "<none>";
        EXPECT_STATUS_OK(PdfStreamLoad(stream));
        return stream->data ? std::string(reinterpret_cast<char*>(stream->data), stream->dataLength)
                            : std::string();
    }
    // The decoded text of element i of an array value (or of a stream value).
    static std::string Element(PDF_Data_Object_S* value, uint64_t i) {
        PDF_Array_S* array = ArrayOf(value);
        return Stored(StreamOf(array ? PDF_Array__Get_Data(array, i) : value));
    }

    std::vector<PDF_Data_Object_S*> values;
    std::vector<PDF_Stream_S*> made;
};

}  // namespace pdftest
