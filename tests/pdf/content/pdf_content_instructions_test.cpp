// The records of the content stream model: linking and unlinking instructions
// and operands, operator copies, the graphics-state stack, and allocation
// failures that leave nothing behind.
#include <array>
#include <string>
#include <vector>

#include "content/pdf_content_stream.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Checks the linked records that hold a parsed content stream: a list of instructions, each with
// an operator and a chain of operands, and a separate stack of graphics states. The fixture makes
// an empty list for each test, and its helpers fill that list and turn it back into short strings,
// so links can be compared as text. Deleting calls take the address of a pointer and set it to
// null, and the tests check this along with the links. The last test uses no fixture: it builds
// the same records on an allocator that refuses requests, to see that partly built structures can
// be taken down.
class ContentInstructionsTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    }
    void TearDown() override {
        if (list) {
            // The list must go before the base TearDown, because deleting it still needs the file.
            EXPECT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        }
        PdfTest::TearDown();
    }

    // Appends instructions named by their operators.
    std::vector<PDF_Content_Stream_Instruction_S*> Add(const std::vector<std::string>& ops) {
        std::vector<PDF_Content_Stream_Instruction_S*> added;
        for (const auto& text : ops) {
            PDF_Content_Stream_Instruction_S* instruction = nullptr;
            // The new instruction is already linked into the list when the call returns, and the
            // operator is attached afterwards. The list owns both, so the returned pointers are
            // only for finding nodes and must not be used once their node is deleted.
            EXPECT_STATUS_OK(PDF_Content_Stream__Instruction_Add(list, &instruction, file));
            EXPECT_STATUS_OK(PDF_Content_Stream__Operator_New(
                &instruction->op, file, reinterpret_cast<const unsigned char*>(text.data()),
                text.size()));
            added.push_back(instruction);
        }
        return added;
    }

    // The operators forwards, and checks the backward links agree.
    std::string Ops() {
        std::string forward, backward;
        for (auto* i = list->first; i; i = i->next) forward += i->op->text;
        // Each operator is put in front of what was collected, so walking "abc" from the last node
        // also gives "abc". A delete that repairs only the next links shows up as a difference
        // here.
        for (auto* i = list->last; i; i = i->previous) backward = i->op->text + backward;
        EXPECT_EQ(forward, backward) << "previous links disagree with next links";
        return forward;
    }

    // An operand node holding the integer `value`.
    PDF_Data_Object_S* Integer(int value) {
        PDF_Number_S* number = nullptr;
        EXPECT_STATUS_OK(PDF_Number__New(&number, file, 0, value));
        PDF_Data_Object_S* wrapped = nullptr;
        // The wrapped number is stored in an operand and goes away with it, so the tests do not
        // delete it themselves.
        EXPECT_STATUS_OK(PDF_Data_Object__New(&wrapped, file, PDF_DATA_NUMBER, number));
        return wrapped;
    }

    // Digits are joined without a separator, so this is only readable for values from 0 to 9. The
    // data is cast without a type check and must come from Integer.
    static std::string Operands(const PDF_Content_Stream_Instruction_S* instruction) {
        std::string out;
        for (auto* o = instruction->operands; o; o = o->next)
            out += std::to_string(static_cast<int>(
                PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(o->value->data))));
        return out;
    }

    PDF_Content_Stream_Instructions_S* list = nullptr;
};

// The order covers each kind of unlinking: b from the middle, a from the front, d from the end,
// then c as the sole node, when both list ends must become null.
TEST_F(ContentInstructionsTest, AddAppendsAndDeleteMovesTheListEnds) {
    auto added = Add({"a", "b", "c", "d"});
    EXPECT_EQ(4u, PDF_Content_Stream__Instruction_Count(list));
    EXPECT_EQ("abcd", Ops());
    ASSERT_STATUS_OK(PDF_Content_Stream__Instruction_Delete(list, &added[1], file));
    EXPECT_EQ(nullptr, added[1]);
    EXPECT_EQ("acd", Ops());
    ASSERT_STATUS_OK(PDF_Content_Stream__Instruction_Delete(list, &added[0], file));
    EXPECT_EQ("cd", Ops());
    ASSERT_STATUS_OK(PDF_Content_Stream__Instruction_Delete(list, &added[3], file));
    EXPECT_EQ("c", Ops());
    EXPECT_EQ(list->first, list->last);
    ASSERT_STATUS_OK(PDF_Content_Stream__Instruction_Delete(list, &added[2], file));
    EXPECT_EQ(nullptr, list->first);
    EXPECT_EQ(nullptr, list->last);
    EXPECT_EQ(0u, PDF_Content_Stream__Instruction_Count(list));
}

TEST_F(ContentInstructionsTest, DeleteRangeUnlinksTheRunInclusive) {
    struct Case {
        const char* name;
        size_t first, last;
        const char* left;
    };
    // The numbers are positions in "abcde" and both ends are deleted: 1 to 3 removes b, c and d
    // and leaves "ae". Equal positions remove one node, and 0 to 4 empties the list.
    const Case cases[] = {
        {"middle run", 1, 3, "ae"},   {"from the first", 0, 1, "cde"},
        {"to the last", 3, 4, "abc"}, {"one instruction", 2, 2, "abde"},
        {"everything", 0, 4, ""},
    };
    for (const Case& c : cases) {
        auto added = Add({"a", "b", "c", "d", "e"});
        // Copies are passed because the call sets its two pointers to null. The entries in added
        // keep their old values and may point at deleted nodes afterwards.
        auto* first = added[c.first];
        auto* last = added[c.last];
        ASSERT_STATUS_OK(PDF_Content_Stream__Instruction_Delete_Range(list, &first, &last, file))
            << c.name;
        EXPECT_EQ(nullptr, first) << c.name;
        EXPECT_EQ(nullptr, last) << c.name;
        EXPECT_EQ(c.left, Ops()) << c.name;
        // Each case needs a new list, or the instructions left by the previous one would show up
        // in Ops.
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_Delete(&list, file));
        ASSERT_STATUS_OK(PDF_Content_Stream__Instructions_New(&list, file));
    }
}

// c comes after a, so the run from c to a does not exist. The refusal must come before any
// unlinking, and the caller's pointer stays set, since its node is still in the list.
TEST_F(ContentInstructionsTest, DeleteRangeRefusesAReversedRunAndChangesNothing) {
    auto added = Add({"a", "b", "c"});
    auto* first = added[2];
    auto* last = added[0];
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Content_Stream__Instruction_Delete_Range(list, &first, &last, file));
    EXPECT_EQ(added[2], first);
    EXPECT_EQ("abc", Ops());
}

TEST_F(ContentInstructionsTest, OperandsChainInOrderAndUnlinkOneByOne) {
    auto* instruction = Add({"cm"})[0];
    // The first operand is made directly in the instruction's own field, as there is no chain yet
    // to add to. The later ones are linked behind it with Operand_Add.
    ASSERT_STATUS_OK(PDF_Content_Stream__Operand_New(&instruction->operands, file));
    instruction->operands->value = Integer(1);
    PDF_Content_Stream_Operand_S* nodes[5] = {instruction->operands};
    for (int n = 2; n <= 5; ++n) {
        // Any node of the chain serves as the anchor: the new node goes last.
        ASSERT_STATUS_OK(PDF_Content_Stream__Operand_Add(nodes[0], &nodes[n - 1], file));
        nodes[n - 1]->value = Integer(n);
    }
    EXPECT_EQ(5u, PDF_Content_Stream__Operands_Count(instruction->operands));
    EXPECT_EQ("12345", Operands(instruction));

    ASSERT_STATUS_OK(PDF_Content_Stream__Operand_Delete(instruction, &nodes[2], file));
    EXPECT_EQ(nullptr, nodes[2]);
    EXPECT_EQ("1245", Operands(instruction));
    // With the operand 3 gone, 4 must point back to 2. Operands reads only the next links, so this
    // side needs its own check.
    EXPECT_EQ(nodes[1], nodes[3]->previous);
    // The first operand goes: the instruction's chain starts at the next one.
    ASSERT_STATUS_OK(PDF_Content_Stream__Operand_Delete(instruction, &nodes[0], file));
    EXPECT_EQ(nodes[1], instruction->operands);
    EXPECT_EQ(nullptr, instruction->operands->previous);
    EXPECT_EQ("245", Operands(instruction));
    PDF_Content_Stream_Operand_S* none = nullptr;
    // A null operand is accepted as nothing to do, while Instruction_Delete answers an argument
    // error for a null instruction.
    EXPECT_STATUS_OK(PDF_Content_Stream__Operand_Delete(instruction, &none, file));

    ASSERT_STATUS_OK(PDF_Content_Stream__Operands_Delete(instruction, file));
    EXPECT_EQ(nullptr, instruction->operands);
    EXPECT_EQ(0u, PDF_Content_Stream__Operands_Count(instruction->operands));
}

TEST_F(ContentInstructionsTest, OperatorIsACopyWithATerminator) {
    unsigned char bytes[] = {'T', 'j', 'X'};
    PDF_Content_Stream_Operator_S* op = nullptr;
    // Only 2 of the 3 bytes belong to the operator. The X behind them shows that the length is
    // respected and that the terminator is added, not found in the input.
    ASSERT_STATUS_OK(PDF_Content_Stream__Operator_New(&op, file, bytes, 2));
    // Changing the source afterwards shows that the operator keeps its own bytes, so a parser may
    // reuse its buffer.
    bytes[0] = 'Q';
    EXPECT_STREQ("Tj", op->text);
    EXPECT_EQ(2u, op->length);
    EXPECT_STATUS_OK(PDF_Content_Stream__Operator_Delete(&op, file));
    EXPECT_EQ(nullptr, op);
    // The first delete set the pointer to null, and deleting again is harmless.
    EXPECT_STATUS_OK(PDF_Content_Stream__Operator_Delete(&op, file));
}

TEST_F(ContentInstructionsTest, MissingPointersAnswer500) {
    PDF_Content_Stream_Instruction_S* none = nullptr;
    PDF_Content_Stream_Operand_S* operand = nullptr;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Instructions_New(nullptr, file));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Instruction_Add(nullptr, &none, file));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Instruction_Delete(list, &none, file));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Operand_Add(nullptr, &operand, file));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream__Operands_Delete(nullptr, file));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Content_Stream__Operator_New(nullptr, file,
                                                   reinterpret_cast<const unsigned char*>("q"), 1));
    // The count has no status to return, so a null list simply counts as empty.
    EXPECT_EQ(0u, PDF_Content_Stream__Instruction_Count(nullptr));
}

TEST_F(ContentInstructionsTest, GraphicsStateStackCopiesTheTopAndPopsBack) {
    PDF_Content_Stream_Graphics_State_S* top = nullptr;
    // Popping an empty stack is an error, as it would be for a Q without a matching q.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream_Graphics_State_Reset(&top, file));
    // The first push has no state to copy and starts with the identity matrix. Later pushes begin
    // with the values of the state on top.
    ASSERT_STATUS_OK(PDF_Content_Stream_Graphics_State_Push(&top, file));
    const std::array<double, 6> identity = {1, 0, 0, 1, 0, 0};
    EXPECT_TRUE(std::equal(identity.begin(), identity.end(), top->matrix));
    EXPECT_EQ(nullptr, top->previous);

    const std::array<double, 6> scaled = {2, 0, 0, 3, 10, 20};
    std::copy(scaled.begin(), scaled.end(), top->matrix);
    // The new top must hold its own copy of the matrix. If it shared the old one, the 99 written
    // below would still be there after the pop.
    ASSERT_STATUS_OK(PDF_Content_Stream_Graphics_State_Push(&top, file));
    EXPECT_TRUE(std::equal(scaled.begin(), scaled.end(), top->matrix));
    top->matrix[4] = 99;  // the inner state's change stays inside it
    ASSERT_STATUS_OK(PDF_Content_Stream_Graphics_State_Reset(&top, file));
    EXPECT_TRUE(std::equal(scaled.begin(), scaled.end(), top->matrix));
    ASSERT_STATUS_OK(PDF_Content_Stream_Graphics_State_Reset(&top, file));
    EXPECT_EQ(nullptr, top);
    // After two pushes and two pops the stack is empty again, so a third pop is refused like the
    // one at the start.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Content_Stream_Graphics_State_Reset(&top, file));
}

// Each record's allocation refused in turn: -7, and nothing left allocated.
TEST(ContentInstructionsMemory, RefusedAllocationsLeaveNothingBehind) {
    paperon::test::SweepAllocationFailures(
        [](paperon::test::CountingAllocator& allocator) {
            PDF_Memory_S* memory = nullptr;
            long status =
                PDF_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator);
            // Without the memory record nothing else exists yet, so there is nothing to take down.
            if (status != 0) return status;
            PDF_File_S* file = nullptr;
            status = PdfFileNewRecord(&file, memory, nullptr);
            // List and stack start as null and are declared before the steps that may fail, so the
            // cleanup can tell what was made.
            PDF_Content_Stream_Instructions_S* list = nullptr;
            PDF_Content_Stream_Graphics_State_S* top = nullptr;
            // Each step runs only while the status is still 0. The first failure skips the rest,
            // which also keeps a missing list or instruction from being used, and control still
            // reaches the cleanup.
            if (status == 0) status = PDF_Content_Stream__Instructions_New(&list, file);
            PDF_Content_Stream_Instruction_S* instruction = nullptr;
            if (status == 0) status = PDF_Content_Stream__Instruction_Add(list, &instruction, file);
            if (status == 0)
                status = PDF_Content_Stream__Operator_New(
                    &instruction->op, file, reinterpret_cast<const unsigned char*>("Do"), 2);
            if (status == 0) status = PDF_Content_Stream__Operand_New(&instruction->operands, file);
            PDF_Content_Stream_Operand_S* second = nullptr;
            if (status == 0)
                status = PDF_Content_Stream__Operand_Add(instruction->operands, &second, file);
            if (status == 0) status = PDF_Content_Stream_Graphics_State_Push(&top, file);
            // The second push takes the path that copies an existing state. If it is refused, the
            // first state must still be on the stack for the loop below to remove.
            if (status == 0) status = PDF_Content_Stream_Graphics_State_Push(&top, file);
            while (top) PDF_Content_Stream_Graphics_State_Reset(&top, file);
            // The order matters: states and list need the file to be deleted, and the file needs
            // the memory record. The results are not checked here, so the status returned is that
            // of the first step that failed.
            if (list) PDF_Content_Stream__Instructions_Delete(&list, file);
            if (file) PDF_File__Delete(&file);
            PDF_Memory_Delete(&memory);
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

}  // namespace
