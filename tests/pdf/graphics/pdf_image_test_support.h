// Fixtures of the image tests: documents opened from objects written here,
// new image objects, and records described as text so a mismatch shows every
// field at once.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"

namespace pdftest {

// A stream object's text with its Length filled in.
inline std::string StreamText(const std::string& entries, const std::string& data) {
    return "<<" + entries + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream";
}

// A file of the given objects with one classic table; Root is object 1, which
// the caller supplies or which defaults to an empty catalog.
inline std::string FileOf(std::map<uint64_t, std::string> objects) {
    objects.emplace(1, "<</Type/Catalog/Pages 2 0 R>>");
    objects.emplace(2, "<</Type/Pages/Kids[]/Count 0>>");
    FileBuilder builder;
    std::map<uint64_t, FileBuilder::Entry> entries;
    for (const auto& [number, text] : objects)
        entries[number] = {'n', builder.Object(number, text), 0};
    entries[0] = {'f', 0, 65535};
    builder.Table(entries, "/Size " + std::to_string(objects.rbegin()->first + 1) + "/Root 1 0 R");
    return builder.bytes;
}

// A document opened from objects, with the lookups the image tests need.
struct ImageDocument : OpenedDocument {
    explicit ImageDocument(const std::map<uint64_t, std::string>& objects)
        : OpenedDocument(FileOf(objects), 0) {
        EXPECT_STATUS_OK(status);
    }
    PDF_Object_S* Object(uint64_t number) {
        return PDF_Xref_Trailer__Get_Object(File()->mainSection, number);
    }
    uint64_t Id(uint64_t number) { return PDF_Object__ID(Object(number)); }
    PDF_Stream_S* Stream(uint64_t number) {
        return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(Object(number)), PDF_DATA_STREAM));
    }
    // A new empty image object, numbered in the file's table.
    PDF_Object_S* NewImage() {
        PDF_File_S* file = File();
        PDF_Stream_S* stream = nullptr;
        EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PDF_OBJECT_IMAGE));
        EXPECT_STATUS_OK(
            PDF_Xref__Add_Object(file->mainSection->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
        return object;
    }
    // The dictionary of an object's stream as written.
    std::string Dictionary(PDF_Object_S* object) {
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        ByteSink written;
        PDF_Write_Data_S* sink = nullptr;
        EXPECT_STATUS_OK(PDF_Write_Data_New(&sink, File()->memory, WriteBytes, &written, nullptr));
        uint64_t length = 0;
        EXPECT_STATUS_OK(PDF_Dictionary__Write(PDF_Stream__Dictionary(stream), File(), object, sink,
                                               0, &length));
        EXPECT_STATUS_OK(PDF_Write_Data_Delete(&sink, File()->memory));
        return written.text();
    }
};

inline PDF_Image_Properties_S Record(uint64_t width, uint64_t height, uint64_t bits,
                                     uint64_t colorSpace) {
    PDF_Image_Properties_S record{};
    record.width = width;
    record.height = height;
    record.bitsPerComponent = bits;
    record.colorSpace = colorSpace;
    record.decodeMaximum = 1.0;
    return record;
}

inline std::string Describe(const PDF_Image_Properties_S& p) {
    char text[400];
    std::snprintf(
        text, sizeof text,
        "%llux%llu bpc %llu cs %llu csId %llu inverted %d interpolate %d mask %d oc %d "
        "maskId %llu colourKey %d ocId %llu metadataId %llu max %g",
        static_cast<unsigned long long>(p.width), static_cast<unsigned long long>(p.height),
        static_cast<unsigned long long>(p.bitsPerComponent),
        static_cast<unsigned long long>(p.colorSpace),
        static_cast<unsigned long long>(p.colorSpaceObjectId), p.invertedDecode, p.interpolate,
        p.imageMask, p.hasOptionalContent, static_cast<unsigned long long>(p.maskObjectId),
        p.colorKeyMask, static_cast<unsigned long long>(p.optionalContentObjectId),
        static_cast<unsigned long long>(p.metadataObjectId), p.decodeMaximum);
    return text;
}

inline PDF_Filter_S Filter(uint8_t id) {
    PDF_Filter_S filter{};
    filter.filter = id;
    filter.predictor = 1;
    filter.colors = 1;
    filter.bitsPerComponent = 8;
    filter.earlyChange = 1;
    filter.endOfBlock = 1;
    filter.columns = id == PDF_FILTER_CCITT_FAX ? 1728 : 1;
    filter.colorTransform = 255;
    return filter;
}

}  // namespace pdftest
