// Fixtures of the content stream tests: instruction lists told as text, built
// independently of our writer, in two forms: a readable one for the tables of
// cases, and the token form the pikepdf helper prints.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "content/pdf_content_stream.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "pdf_open_support.h"

namespace pdftest {

// The bytes of a name with its #xx escapes decoded.
inline std::string NameBytes(PDF_Name_S* name) {
    // The initial value belongs to raw alone; out starts empty. A name without text counts as an
    // empty one.
    std::string raw = PDF_Name__Get(name) ? PDF_Name__Get(name) : "", out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs both digits inside the string; a # without them is copied as it stands.
        // "N#20x" has its # at 1 and digits at 2 and 3, which gives N, a space and x. The casts
        // matter because isxdigit is undefined for negative char values.
        if (raw[i] == '#' && i + 2 < raw.size() &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            // Moves to the second digit; the loop's own step then passes it.
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// One value in the helper's token form (see pikepdf_content_dump.py).
inline void ValueTokens(PDF_Data_Object_S* value, std::vector<std::string>* out) {
    // Fetched before the kind is known, so it is cast only inside the case that matches.
    // Containers call this function again for their elements, which appends nested values flat
    // between their brackets.
    void* data = PDF_Data_Object__Get_Data(value);
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_NULL:
            out->push_back("null");
            break;
        case PDF_DATA_BOOLEAN:
            out->push_back(PDF_Boolean__Get(static_cast<PDF_Boolean_S*>(data)) ? "b:1" : "b:0");
            break;
        case PDF_DATA_NUMBER: {
            char text[40];
            // 17 significant digits tell any two doubles apart. The longest result has 24
            // characters, so with the prefix and the final zero it fits in 40.
            std::snprintf(text, sizeof text, "n:%.17g",
                          PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(data)));
            out->push_back(text);
            break;
        }
        case PDF_DATA_NAME:
            // Hex keeps spaces and unprintable bytes out of the token, which matters because
            // TokenLine separates tokens by spaces.
            out->push_back("/:" + Hex(NameBytes(static_cast<PDF_Name_S*>(data))));
            break;
        case PDF_DATA_STRING:
            out->push_back("s:" + StringBytesHex(static_cast<PDF_String_S*>(data)));
            break;
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(data);
            out->push_back("[");
            for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
                ValueTokens(PDF_Array__Get_Data(array, i), out);
            out->push_back("]");
            break;
        }
        case PDF_DATA_DICTIONARY: {
            auto* dictionary = static_cast<PDF_Dictionary_S*>(data);
            // Holds the tokens of an entry together with its key, so that sorting moves them as
            // one.
            std::vector<std::pair<std::string, std::vector<std::string>>> entries;
            for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(dictionary); ++i) {
                PDF_Name_S* key = nullptr;
                PDF_Data_Object_S* entry = nullptr;
                PDF_Dictionary__Get_Entry(dictionary, i, &key, &entry);
                std::vector<std::string> tokens;
                ValueTokens(entry, &tokens);
                entries.emplace_back(Hex(NameBytes(key)), tokens);
            }
            // Makes the line independent of the order in which a dictionary holds its entries.
            // Equal keys are ordered by their tokens.
            std::sort(entries.begin(), entries.end());
            out->push_back("<<");
            for (auto& [key, tokens] : entries) {
                out->push_back("/:" + key);
                out->insert(out->end(), tokens.begin(), tokens.end());
            }
            out->push_back(">>");
            break;
        }
        default:
            // A kind not handled above, such as a reference, leaves a visible token with its
            // number, so that a comparison fails instead of missing the value.
            out->push_back("?kind" + std::to_string(PDF_Data_Object__Type(value)));
    }
}

// The helper's line for one instruction: "i OPERATOR TOKEN...".
inline std::string TokenLine(const PDF_Content_Stream_Instruction_S* instruction) {
    // The operator's text is taken with its length, not up to a final zero. "1 w" becomes "i 77
    // n:1": operator first, then the operands in order.
    std::vector<std::string> tokens = {
        "i", instruction->op ? Hex(std::string(instruction->op->text, instruction->op->length))
                             : "<none>"};
    for (auto* operand = instruction->operands; operand; operand = operand->next)
        ValueTokens(operand->value, &tokens);
    std::string line;
    for (const auto& t : tokens) line += (line.empty() ? "" : " ") + t;
    return line;
}

// A readable form: each instruction as its operands and operator, "; " apart;
// an instruction without operator ends in "<no operator>". Numbers with %g,
// names with their slash, strings as the bytes they stand for in (), arrays
// and dictionaries in [] and <<>> (dictionary entries in their order).
inline std::string Readable(PDF_Data_Object_S* value) {
    // Meant for reading, so it is less exact than ValueTokens.
    void* data = PDF_Data_Object__Get_Data(value);
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_NULL:
            return "null";
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__Get(static_cast<PDF_Boolean_S*>(data)) ? "true" : "false";
        case PDF_DATA_NUMBER: {
            char text[40];
            // Six significant digits: 1234567 reads as 1.23457e+06, and numbers that differ only
            // beyond that look equal here.
            std::snprintf(text, sizeof text, "%g",
                          PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(data)));
            return text;
        }
        case PDF_DATA_NAME:
            return "/" + NameBytes(static_cast<PDF_Name_S*>(data));
        case PDF_DATA_STRING: {
            // The bytes are rebuilt from two hex digits each and put between parentheses without
            // escapes. The PDF string (a\)b) therefore reads as (a)b), which is not PDF syntax
            // again.
            std::string hex = StringBytesHex(static_cast<PDF_String_S*>(data)), bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            return "(" + bytes + ")";
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(data);
            std::string out = "[";
            for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
                out += (i ? " " : "") + Readable(PDF_Array__Get_Data(array, i));
            return out + "]";
        }
        case PDF_DATA_DICTIONARY: {
            auto* dictionary = static_cast<PDF_Dictionary_S*>(data);
            std::string out = "<<";
            for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(dictionary); ++i) {
                PDF_Name_S* key = nullptr;
                PDF_Data_Object_S* entry = nullptr;
                PDF_Dictionary__Get_Entry(dictionary, i, &key, &entry);
                // Entries are not sorted, unlike in ValueTokens, so a change of their order shows.
                out += (i ? " /" : "/") + NameBytes(key) + " " + Readable(entry);
            }
            return out + ">>";
        }
        default:
            return "?";
    }
}

inline std::vector<std::string> ReadableEach(const PDF_Content_Stream_Instructions_S* list) {
    // A null list gives an empty result, like a list without instructions.
    std::vector<std::string> out;
    for (auto* i = list ? list->first : nullptr; i; i = i->next) {
        std::string one;
        // A space follows the operands one by one, so the operator or the marker can be joined on
        // directly: "1 2 " and "<no operator>".
        for (auto* operand = i->operands; operand; operand = operand->next)
            one += Readable(operand->value) + " ";
        out.push_back(one + (i->op ? std::string(i->op->text, i->op->length) : "<no operator>"));
    }
    return out;
}

inline std::string Readable(const PDF_Content_Stream_Instructions_S* list) {
    // An empty result stands for an empty list as well as for a null one.
    std::string out;
    for (const auto& one : ReadableEach(list)) out += (out.empty() ? "" : "; ") + one;
    return out;
}

}  // namespace pdftest
