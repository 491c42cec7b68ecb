/*
 * Checks that what() gives the message, or the type name when the message is empty, and that
 * type() names the concrete class even through a base reference.
 */
#include "common/Exception.h"

#include <gtest/gtest.h>

namespace {

using namespace Kelvane::Mobile;

TEST(Exception, WhatIsTheMessageOrElseTheTypeName) {
    struct Case {
        // A reference keeps the concrete type; a copy would slice every subclass down to
        // Exception. The named objects below must therefore outlive the table.
        const Exception& e;
        const char* what;
        const char* type;
    };
    const Exception plain;
    const Exception plainText("plain text");
    const IOException io("");
    const IOException ioText("disk gone");
    const InvalidArgumentException arg("");
    const InvalidArgumentException argText("bad value");
    const CompressionException comp("");
    const CompressionException compText("coder failed");
    const Case cases[] = {
        {plain, "Exception", "Exception"},
        {plainText, "plain text", "Exception"},
        {io, "IOException", "IOException"},
        {ioText, "disk gone", "IOException"},
        {arg, "InvalidArgumentException", "InvalidArgumentException"},
        {argText, "bad value", "InvalidArgumentException"},
        {comp, "CompressionException", "CompressionException"},
        {compText, "coder failed", "CompressionException"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.what, c.e.what());
        EXPECT_STREQ(c.type, c.e.type());
    }
}

TEST(Exception, SubclassesAreCaughtAsTheBaseAndAsStdException) {
    try {
        throw IOException("x");
    } catch (const Exception& e) {
        EXPECT_STREQ("IOException", e.type());
    }
    try {
        throw CompressionException("");
    } catch (const std::exception& e) {
        // Seen as std::exception there is no type(), so the empty message is what lets what()
        // reveal the class.
        EXPECT_STREQ("CompressionException", e.what());
    }
}

}  // namespace
