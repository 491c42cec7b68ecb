// The text stage's shared state and steps, split over its files.
#pragma once

#include "encode/stripe_encoder.h"
#include "encode/text_encoders.h"
#include "symbols/component_group.h"

struct JB2_Text_Stage_S {
    JB2_Stripe_Encoder_S* stripe;
    JB2_Memory_S* memory;
    JB2_Message_S* sink;
    JB2_Component_Array_S* components;
    JB2_Symbol_Instance_Array_S* instances;
    JB2_Symbol_Dict_S* dictionary;  // where new symbols are added
    bool lossless;
    uint64_t quality;
};

long _JB2_Stripe_Text_Add_Class_Instances(JB2_Text_Stage_S* stage);
long _JB2_Stripe_Text_Sequential(JB2_Text_Stage_S* stage);
// Creates the instance of component x (a new symbol, R itself, or R refined).
long _JB2_Stripe_Text_Create_Instance_SPM(JB2_Text_Stage_S* stage, JB2_Component_S* x,
                                          JB2_Symbol_S* reference, bool reuse, bool textRefinement);
// Removes every instance's pixels from the page buffer.
long _JB2_Stripe_Text_Update_Buffer(JB2_Text_Stage_S* stage);
