// Symbol dictionary and text region encoders: the data parts of the symbol
// dictionary and immediate text region segments of the text stage, coded
// arithmetically. One MQ encoder per segment serves all integer procedures
// and bitmaps of that segment.
#pragma once

#include <cstdint>

#include "coders/mq_encoder.h"
#include "segments/symbol_dict.h"
#include "symbols/symbol_instances.h"

struct JB2_Encoder_Symbol_Dict_S {
    JB2_Symbol_Dict_S* dictionary;  // counted reference
    unsigned long huffman;          // always 0: arithmetic coding only
    JB2_MQ_Encoder_S* mq;
};

long JB2_Encoder_Symbol_Dict_New(JB2_Encoder_Symbol_Dict_S** encoder, JB2_Memory_S* memory,
                                 JB2_Symbol_Dict_S* dictionary, JB2_Message_S* sink);
long JB2_Encoder_Symbol_Dict_Encode(JB2_Encoder_Symbol_Dict_S* encoder, JB2_Memory_S* memory,
                                    JB2_Message_S* sink);
// Terminates the arithmetic code and releases the dictionary.
long JB2_Encoder_Symbol_Dict_Delete(JB2_Encoder_Symbol_Dict_S** encoder, JB2_Memory_S* memory);

// Codes the parts of one aggregate symbol as a small text region on the
// dictionary's MQ encoder. Huffman coding is not produced (-22).
long JB2_Encoder_Text_Region_Encode_Aggregation(JB2_Symbol_Dict_S* dictionary,
                                                JB2_Symbol_S* aggregate, JB2_Memory_S* memory,
                                                JB2_MQ_Encoder_S* mq, void* huffman,
                                                unsigned long huffmanFlag, JB2_Message_S* sink);

struct JB2_Encoder_Text_Region_S;

long JB2_Encoder_Text_Region_New(JB2_Encoder_Text_Region_S** encoder, JB2_Memory_S* memory,
                                 JB2_Segment_S* segment, JB2_Message_S* sink);
// REQUIRES: instances sorted by T, then S.
long JB2_Encoder_Text_Region_Encode(JB2_Encoder_Text_Region_S* encoder, JB2_Memory_S* memory,
                                    JB2_Symbol_Instance_Array_S* instances, JB2_Message_S* sink);
long JB2_Encoder_Text_Region_Delete(JB2_Encoder_Text_Region_S** encoder, JB2_Memory_S* memory);
// Creates a text region encoder on the segment, runs it and deletes it.
long JB2_Segment_Text_Region_Encode(JB2_Segment_S* segment, JB2_Memory_S* memory,
                                    JB2_Symbol_Instance_Array_S* instances, JB2_Message_S* sink);

// Symbols of the encoder's dictionaries, made from page components.
long JB2_Symbol_Dict_Add_Direct_Component(JB2_Symbol_Dict_S* dictionary, JB2_Memory_S* memory,
                                          JB2_Component_S* component, JB2_Symbol_S** symbol,
                                          JB2_Message_S* sink);
long JB2_Symbol_Dict_Add_Refine_Component(JB2_Symbol_Dict_S* dictionary, JB2_Memory_S* memory,
                                          JB2_Component_S* component, JB2_Symbol_S* reference,
                                          JB2_Symbol_S** symbol, JB2_Message_S* sink);

// Integer procedures of the encoders (base = 512 x the procedure's number).
long JB2_Text_Encode_Integer(JB2_MQ_Encoder_S* mq, uint64_t base, int64_t value);
long JB2_Text_Encode_OOB(JB2_MQ_Encoder_S* mq, uint64_t base);
