// Parsing page content into the instruction list: the streams of a Contents
// value are decoded in place and read as one sequence of values and keywords.
#include <cstring>

#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_limits.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"

namespace {

struct ParseBytes {
    const unsigned char* bytes;
    uint64_t length;
};

// The positional read callback of the parser's input source over ParseBytes.
size_t ParseCallback(void* buffer, size_t elementSize, uint64_t offset, size_t count,
                     unsigned long flags, void* user) {
    auto* input = static_cast<ParseBytes*>(user);
    if (!input || !buffer || elementSize != 1 || flags != 0 || offset >= input->length) return 0;
    uint64_t available = input->length - offset;
    size_t copied = available < count ? static_cast<size_t>(available) : count;
    std::memcpy(buffer, input->bytes + offset, copied);
    return copied;
}

bool HasOperator(const PDF_Content_Stream_Instruction_S* instruction, const char* text) {
    return instruction && instruction->op && std::strcmp(instruction->op->text, text) == 0;
}

// The state of one stream's parse: where it stands and what it appends to.
struct Parser {
    PDF_File_S* file;
    const unsigned char* bytes;
    uint64_t length;
    PDF_Read_Data_S* source;
    PDF_Content_Stream_Instructions_S* list;
    PDF_Content_Stream_Instruction_S* current;
    PDF_Content_Stream_Operand_S* lastOperand;  // of `current`, so appending stays O(1)
    uint64_t position;

    long AppendOperand(PDF_Data_Object_S* value) {
        PDF_Content_Stream_Operand_S* node = nullptr;
        long status = lastOperand ? PDF_Content_Stream__Operand_Add(lastOperand, &node, file)
                                  : PDF_Content_Stream__Operand_New(&node, file);
        if (status != PDF_OK) {
            PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
            return status;
        }
        node->value = value;
        if (!current->operands) current->operands = node;
        lastOperand = node;
        return PDF_OK;
    }

    long StartInstruction() {
        lastOperand = nullptr;
        return PDF_Content_Stream__Instruction_Add(list, &current, file);
    }

    // Reads one value at the position. *consumed is 0 when none is there, or
    // when what is there cannot be an operand and is left for the keyword
    // reader: a reference, or a stream (which would keep reading through this
    // parse's source after it is gone).
    long ReadValue(uint64_t* consumed) {
        *consumed = 0;
        PDF_Data_Object_S* value = nullptr;
        uint64_t refusals = file->memory->refusals;
        long count = PDF_Data_Object__New_Read(&value, file, source, position);
        if (file->memory->refusals != refusals) {
            if (value) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
            return PDF_ERR_OUT_OF_MEMORY;
        }
        if (count <= 0 || !value) return PDF_OK;
        if (value->kind == PDF_DATA_REFERENCE || source->references > 1) {
            PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
            return PDF_OK;
        }
        *consumed = static_cast<uint64_t>(count);
        return AppendOperand(value);
    }

    // Reads a keyword at the position into the current instruction's operator.
    long ReadKeyword(uint64_t* consumed) {
        size_t start = 0, keywordLength = 0;
        *consumed = PDF_Misc__Read_Keyword(bytes + position, static_cast<size_t>(length - position),
                                           &start, &keywordLength);
        if (keywordLength == 0) return PDF_OK;
        PDF_Content_Stream_Operator_S* op = nullptr;
        long status =
            PDF_Content_Stream__Operator_New(&op, file, bytes + position + start, keywordLength);
        if (status != PDF_OK) return status;
        PDF_Content_Stream__Operator_Delete(&current->op, file);
        current->op = op;
        return PDF_OK;
    }

    // Comments are whitespace between tokens: stand on the next byte that is
    // neither, or at the end.
    void SkipComments() {
        unsigned char found = 0;
        long count = PDF_Read_Skip_Comment_And_Whitespace(source, position, &found);
        position = count > 0 ? position + static_cast<uint64_t>(count) - 1 : length;
    }

    long Run() {
        current = list->last;
        lastOperand = current ? current->operands : nullptr;
        while (lastOperand && lastOperand->next) lastOperand = lastOperand->next;
        long status = current ? PDF_OK : StartInstruction();
        while (status == PDF_OK && position < length) {
            if (current->op) {
                // An inline image's samples are no tokens: skip them to its "EI".
                if (HasOperator(current, "ID") && HasOperator(current->previous, "BI"))
                    position +=
                        PDF_Content_Stream__Skip_Inline_Image(bytes + position, length - position);
                if ((status = StartInstruction()) != PDF_OK) break;
            }
            SkipComments();
            if (position >= length) break;
            uint64_t consumed = 0;
            if ((status = ReadValue(&consumed)) != PDF_OK) break;
            if (consumed == 0 && (status = ReadKeyword(&consumed)) != PDF_OK) break;
            if (consumed == 0) break;  // neither a value nor a keyword starts here
            position += consumed;
        }
        if (current && !current->op && !current->operands)
            PDF_Content_Stream__Instruction_Delete(list, &current, file);
        return status;
    }
};

// One stream of the contents: decoded in place, then parsed.
long ParseStream(PDF_Stream_S* stream, PDF_File_S* file, PDF_Content_Stream_Instructions_S* list) {
    long status = PdfStreamDecompressWithin(stream, true, kPdfLimits.contentStreamBytes);
    if (status != PDF_OK) return status;
    uint64_t filters = 0;
    if ((status = PDF_Stream__Number_Of_Filters(stream, &filters)) != PDF_OK) return status;
    if (filters != 0) {
        PDF_Message_Set(file->message, PDF_ERR_FILTER_UNSUPPORTED, PDF_SEVERITY_ERROR,
                        "Content stream keeps a filter that cannot be decoded.");
        return PDF_ERR_FILTER_UNSUPPORTED;
    }
    if ((status = PdfStreamLoad(stream)) != PDF_OK) return status;
    return PDF_Content_Stream__Parse(file, stream->data, stream->dataLength, list);
}

long WrongContents(PDF_File_S* file, const char* what) {
    PDF_Message_Set(file->message, PDF_ERR_CONTENTS_KIND, PDF_SEVERITY_ERROR, "%s", what);
    return PDF_ERR_CONTENTS_KIND;
}

}  // namespace

uint64_t PDF_Content_Stream__Skip_Inline_Image(const unsigned char* bytes, uint64_t length) {
    if (!bytes) return length;
    // Compressed samples hold the byte pair "EI" often; only an "EI" that
    // stands as a token ends them.
    for (uint64_t at = 0; at + 1 < length; ++at) {
        if (bytes[at] != 'E' || bytes[at + 1] != 'I') continue;
        bool before = at == 0 || PDF_Is_Whitespace(bytes[at - 1]);
        bool after =
            at + 2 == length || PDF_Is_Whitespace(bytes[at + 2]) || PDF_Is_Delimiter(bytes[at + 2]);
        if (before && after) return at;
    }
    return length;
}

long PDF_Content_Stream__Parse(PDF_File_S* file, const unsigned char* bytes, uint64_t length,
                               PDF_Content_Stream_Instructions_S* list) {
    if (!file || !list || (!bytes && length)) return PDF_ERR_ARGUMENT;
    ParseBytes input{bytes, length};
    Parser parser{file, bytes, length, nullptr, list, nullptr, nullptr, 0};
    long status =
        PDF_Read_Data_New(&parser.source, file->memory, ParseCallback, &input, file->message);
    if (status != PDF_OK) return status;
    status = parser.Run();
    PDF_Read_Data_Delete(&parser.source, file->memory);
    return status;
}

long PDF_Content_Stream__Parse_Streams(PDF_Data_Object_S* contents, PDF_File_S* file,
                                       PDF_Content_Stream_Instructions_S* list) {
    if (!contents || !file || !list) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(contents);
    if (auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
        return ParseStream(stream, file, list);
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    if (!array) return WrongContents(file, "Contents is neither a stream nor an array of streams.");
    // Walked by its links: indexing each element would cost a pass per element.
    for (PDF_Array_Element_S* element = array->first; element; element = element->next) {
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(element->value, PDF_DATA_STREAM));
        if (!stream)
            return WrongContents(file, "Contents array holds an element that is no stream.");
        long status = ParseStream(stream, file, list);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}
