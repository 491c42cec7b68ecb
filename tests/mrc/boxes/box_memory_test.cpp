// Boxes made in memory: a codestream box written and read back, superboxes
// built by inserting, reference ownership, links, the parsed structure and
// the type tables.
#include <string>
#include <vector>

#include "boxes/box_record.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace {

using MrcBoxMemory = mrc_test::CountedMemory;

// Works on boxes made in memory, with a null reader in the calls that take one, and checks status,
// stored state and reference counts step by step. A new box has one reference, its creator's;
// inserting it into a superbox hands that reference over, while a link adds one of its own.
// FailNextAllocation forces an out-of-memory status, and in several places the same call is then
// repeated to show that the box is still usable. Output variables often start with an odd value,
// so that a call which writes nothing cannot pass for one which writes 0 or null. The type and
// length tables need no fixture.
constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
constexpr uint64_t kXml = JPM_BOX_TYPE('x', 'm', 'l', ' ');
constexpr uint64_t kMhdr = JPM_BOX_TYPE('m', 'h', 'd', 'r');

// The status is dropped, but the count starts at 0 and the tests expect 1 or 2, so a call that
// wrote nothing would still be noticed.
uint64_t Refs(const JPM_Box_S* box) {
    uint64_t count = 0;
    JPM_Box_Get_Ref_Count(box, &count);
    return count;
}

TEST_F(MrcBoxMemory, CodestreamBoxWrittenInPiecesReadsBack) {
    JPM_Box_S* box = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE_JP2C));
    int flag = -1;
    EXPECT_STATUS_OK(JPM_Box_Contains_Data(box, memory_, nullptr, &flag));
    EXPECT_EQ(0, flag);
    std::vector<unsigned char> one(1);
    // The failing read below must set the count to 0, not leave the 9.
    uint64_t done = 9;
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_Data(box, memory_, nullptr, 0, 1, &done, one.data()));
    EXPECT_EQ(0u, done);

    const auto bytes = paperon::test::randomBytes(5000, 7);
    // The 5000 bytes go in as 1500 at 0, 1500 and 3000, then the remaining 500 at 4500. Each piece
    // starts where the data so far ends, so the box grows with each call.
    for (uint64_t at = 0; at < bytes.size(); at += 1500) {
        const uint64_t n = std::min<uint64_t>(1500, bytes.size() - at);
        ASSERT_STATUS_OK(JPM_Box_Set_Data(box, memory_, nullptr, at, n, &done, bytes.data() + at));
        EXPECT_EQ(n, done);
    }
    EXPECT_STATUS_OK(JPM_Box_Contains_Data(box, memory_, nullptr, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_TRUE(box->altered);
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(bytes.size(), size);
    // The whole contents are held in memory, so the cache size equals the data size.
    EXPECT_STATUS_OK(JPM_Box_Get_Cache_Size(box, &size));
    EXPECT_EQ(bytes.size(), size);

    std::vector<unsigned char> back(bytes.size());
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, back.size(), &done, back.data()));
    EXPECT_EQ(bytes.size(), done);
    EXPECT_EQ(bytes, back);

    // Past the end: what there is, then -70.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_Data(box, memory_, nullptr, 4990, 20, &done, back.data()));
    // 5000 - 4990 leaves 10 bytes. They are delivered and counted although the status reports a
    // short read.
    EXPECT_EQ(10u, done);
    // Null buffer, output or length: nothing happens.
    done = 77;
    // A length of 0 returns before the count is touched, unlike the short read of an empty box
    // above, which set it to 0.
    EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 0, &done, back.data()));
    EXPECT_EQ(77u, done);
    EXPECT_STATUS_OK(JPM_Box_Set_Data(box, memory_, nullptr, 0, 5, &done, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 5, nullptr, back.data()));

    // Reduce: longer pads with a zero byte, shorter cuts.
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box, memory_, nullptr, 5100));
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(5100u, size);
    // The buffer still has 5000 bytes and the next read fills 5100, so it must grow first.
    back.resize(5100);
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 5100, &done, back.data()));
    // Index 5099 is the last of the 100 bytes added by the longer length.
    EXPECT_EQ(0, back[5099]);
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box, memory_, nullptr, 100));
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(100u, size);
    // Offset 3 lies inside the 100 bytes left, so this replaces a byte and does not extend the
    // data.
    EXPECT_STATUS_OK(JPM_Box_Set_UChar(box, memory_, nullptr, 3, 0xA5));
    ASSERT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 4, &done, back.data()));
    EXPECT_EQ(0xA5, back[3]);

    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_EQ(nullptr, box);
}

TEST_F(MrcBoxMemory, CreationAndTheDataCallsRefuseWhatTheyMust) {
    // A pointer that is not null shows that a refused creation clears the result.
    JPM_Box_S* box = reinterpret_cast<JPM_Box_S*>(1);
    EXPECT_STATUS(JPM_ERROR_BOX_TYPE,
                  JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE('u', 'c', 's', 't')));
    EXPECT_EQ(nullptr, box);
    // A box type has 32 bits; bit 40 puts this value out of range.
    EXPECT_STATUS(JPM_ERROR_BOX_TYPE, JPM_Box_New_Create(&box, memory_, uint64_t{1} << 40));
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_Box_New_Create(&box, memory_, kXml));
    EXPECT_EQ(nullptr, box);
    // Even the shortest header, 8 bytes, would make this offset wrap around to 4.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_New_Read(&box, memory_, nullptr, UINT64_MAX - 3, 0));

    // A page is a superbox: it holds sub-boxes and no data of its own. Writing data is therefore
    // an error that sets the count to 0, while reading succeeds with 0 bytes.
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, kPage));
    unsigned char byte = 1;
    uint64_t n = 9;
    EXPECT_STATUS(JPM_ERROR_BOX_SUPERBOX_DATA,
                  JPM_Box_Set_Data(box, memory_, nullptr, 0, 1, &n, &byte));
    EXPECT_EQ(0u, n);
    EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, nullptr, 0, 1, &n, &byte));  // reads nothing
    EXPECT_EQ(0u, n);
    int flag = 0;
    EXPECT_STATUS_OK(JPM_Box_Is_Superbox(box, memory_, nullptr, &flag));
    EXPECT_EQ(1, flag);
    // Local output is on for a new box; the sub-box test below switches it off.
    EXPECT_STATUS_OK(JPM_Box_Get_Local_Output(box, &flag));
    EXPECT_EQ(1, flag);
    // A box that was not read from a file has no read location, and the call succeeds with null.
    JPM_Location_S* location = reinterpret_cast<JPM_Location_S*>(1);
    EXPECT_STATUS_OK(JPM_Box_Get_Read_Location(box, memory_, nullptr, &location));
    EXPECT_EQ(nullptr, location);

    // Output location: none, then set and overwritten.
    JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(1);
    uint64_t offset = 9;
    uint64_t length = 9;
    EXPECT_STATUS_OK(JPM_Box_Get_Output_Location(box, &reference, &offset, &length));
    EXPECT_EQ(nullptr, reference);
    // One sum checks that both values were set from 9 to 0.
    EXPECT_EQ(0u, offset + length);
    // The first output location needs an allocation, which is made to fail here. The box must stay
    // usable, as the next call sets the same values with success.
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Box_Set_Output_Location(box, memory_, nullptr, 40, 100));
    EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, nullptr, 40, 100));
    EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, nullptr, 48, 120));
    EXPECT_STATUS_OK(JPM_Box_Get_Output_Location(box, &reference, &offset, &length));
    EXPECT_EQ(48u, offset);
    EXPECT_EQ(120u, length);
    // A superbox without read location counts its output length as its size.
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    EXPECT_EQ(120u, size);

    // The per-type hooks of the PDF route do nothing.
    EXPECT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Update_Links(box, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
}

// Insertion passes the creator's reference to the page. The pointers in the vector are then merely
// borrowed, and stay valid as long as the page or an added reference holds the box.
TEST_F(MrcBoxMemory, SubBoxesAreOwnedByTheirSuperbox) {
    JPM_Box_S* page = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&page, memory_, kPage));
    std::vector<JPM_Box_S*> made;
    for (int i = 0; i < 3; ++i) {
        JPM_Box_S* box = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, kXml));
        made.push_back(box);
    }
    // Both marks are put in the state that insertion must change, so the checks below cannot pass
    // on leftover values.
    page->altered = false;
    JPM_Box_Set_Checked(page, 1);
    ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, made[0], 0));
    EXPECT_TRUE(page->altered);
    int flag = 1;
    JPM_Box_Get_Checked(page, &flag);
    EXPECT_EQ(0, flag);
    JPM_Box_Set_Checked(made[0], 1);
    ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, made[1], 0));
    JPM_Box_Get_Checked(made[0], &flag);
    EXPECT_EQ(0, flag);  // every insertion clears the sub-boxes' validation
    // With two sub-boxes, index 2 would append and 3 is refused. The refused box still belongs to
    // the caller, who inserts it on the next line.
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_Insert_Sub_Box(page, memory_, nullptr, made[2], 3));
    ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, made[2], 1));
    uint64_t count = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count));
    ASSERT_EQ(3u, count);
    // The list grew from {0} to {1, 0} by inserting in front, then to {1, 2, 0} by inserting at
    // index 1.
    const JPM_Box_S* order[] = {made[1], made[2], made[0]};
    for (uint64_t i = 0; i < 3; ++i) {
        JPM_Box_S* sub = nullptr;
        EXPECT_STATUS_OK(JPM_Box_Get_Sub_Box(page, memory_, nullptr, i, &sub));
        EXPECT_EQ(order[i], sub);
        EXPECT_EQ(1u, Refs(sub));  // lent, not shared
    }

    // Inserting into a box that is no superbox changes nothing.
    JPM_Box_S* loose = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&loose, memory_, kXml));
    // The status is success although nothing is inserted, so the loose box stays with the caller,
    // who deletes it at the end.
    EXPECT_STATUS_OK(JPM_Box_Insert_Sub_Box(made[0], memory_, nullptr, loose, 0));
    EXPECT_EQ(0u, made[0]->subBoxCount);

    // Removing releases the list's reference; one held elsewhere survives.
    JPM_Box_Add_Ref(made[2]);
    // Index 1 is made[2]. Its count goes from 2 to 1, and made[0] moves up from index 2 to 1.
    EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(page, memory_, nullptr, 1));
    EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(page, memory_, nullptr, 7));  // beyond: nothing
    EXPECT_EQ(1u, Refs(made[2]));
    EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count));
    EXPECT_EQ(2u, count);
    JPM_Box_S* sub = nullptr;
    EXPECT_STATUS_OK(JPM_Box_Get_Sub_Box(page, memory_, nullptr, 1, &sub));
    EXPECT_EQ(made[0], sub);

    // Local output reaches every sub-box.
    EXPECT_STATUS_OK(JPM_Box_Set_Local_Output(page, memory_, nullptr, 0));
    JPM_Box_Get_Local_Output(made[0], &flag);
    EXPECT_EQ(0, flag);

    // made[2] lives on the reference added above and loose was never taken over, so both need
    // their own call. made[0] and made[1] go with the page; deleting them here as well would
    // release them twice.
    EXPECT_STATUS_OK(JPM_Box_Delete(&made[2], memory_));
    EXPECT_STATUS_OK(JPM_Box_Delete(&loose, memory_));
    EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory_));
}

// Fills the list exactly to its capacity, so that the next insertion has to enlarge the array and
// the forced failure hits that allocation.
TEST_F(MrcBoxMemory, AFailedListGrowthKeepsTheList) {
    JPM_Box_S* page = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&page, memory_, kPage));
    std::vector<JPM_Box_S*> inserted;
    JPM_Box_S* box = nullptr;
    for (;;) {
        ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, kXml));
        // The loop stops with one box created and not yet inserted, which is the one used for the
        // failing call. The second condition keeps an empty list, whose count and capacity may
        // both be 0, from ending the loop at once.
        if (page->subBoxCount == page->subBoxCapacity && page->subBoxCount > 0) break;
        ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, box, page->subBoxCount));
        inserted.push_back(box);
    }
    const uint64_t capacity = page->subBoxCapacity;
    FailNextAllocation();
    // Inserting at index 0 is the telling case: if the entries were shifted before the growth was
    // certain, the order checked below would be damaged.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_Box_Insert_Sub_Box(page, memory_, nullptr, box, 0));
    EXPECT_EQ(capacity, page->subBoxCapacity);
    ASSERT_EQ(inserted.size(), page->subBoxCount);
    for (size_t i = 0; i < inserted.size(); ++i) EXPECT_EQ(inserted[i], page->subBoxes[i]);
    EXPECT_EQ(1u, Refs(box));  // still the caller's
    // The failed call did not take the reference, so the same box can be inserted now, and from
    // here on the page owns it.
    ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, box, 0));
    EXPECT_EQ(inserted.size() + 1, page->subBoxCount);
    EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory_));
}

// The state follows from the type and the number of unresolved links. A type without links counts
// as resolved, a type with links reports none until their number is set, then pending while a slot
// waits for its target.
TEST_F(MrcBoxMemory, LinksHoldTheirTargetsAndTrackResolving) {
    JPM_Box_S* header = nullptr;
    JPM_Box_S* target = nullptr;
    JPM_Box_S* other = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&header, memory_, kMhdr));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&target, memory_, JPM_BOX_TYPE_PCOL));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&other, memory_, kXml));
    long state = -1;
    EXPECT_STATUS_OK(JPM_Box_Get_Resolving(header, memory_, nullptr, &state));
    EXPECT_EQ(JPM_BOX_LINKS_NONE, state);
    EXPECT_STATUS_OK(JPM_Box_Get_Resolving(other, memory_, nullptr, &state));
    EXPECT_EQ(JPM_BOX_LINKS_RESOLVED, state);  // the type carries no links

    // The new slot has no target yet, so one link is unresolved.
    ASSERT_STATUS_OK(JPM_Box_Set_Number_Links(header, memory_, 1));
    EXPECT_STATUS_OK(JPM_Box_Get_Resolving(header, memory_, nullptr, &state));
    EXPECT_EQ(JPM_BOX_LINKS_PENDING, state);
    ASSERT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 0, target));
    EXPECT_STATUS_OK(JPM_Box_Get_Resolving(header, memory_, nullptr, &state));
    EXPECT_EQ(JPM_BOX_LINKS_RESOLVED, state);
    // One reference is the creator's, the other the link's.
    EXPECT_EQ(2u, Refs(target));

    // The array grows, never shrinks; a failed growth keeps the links.
    EXPECT_STATUS_OK(JPM_Box_Set_Number_Links(header, memory_, 0));
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_Box_Set_Number_Links(header, memory_, 3));
    uint64_t n = 0;
    JPM_Box_Get_Number_Links(header, &n);
    EXPECT_EQ(1u, n);
    ASSERT_STATUS_OK(JPM_Box_Set_Number_Links(header, memory_, 3));
    JPM_Box_Get_Number_Links(header, &n);
    EXPECT_EQ(3u, n);
    JPM_Box_S* got = reinterpret_cast<JPM_Box_S*>(1);
    JPM_Box_Get_Link(header, 0, &got);
    EXPECT_EQ(target, got);
    JPM_Box_Get_Link(header, 1, &got);
    EXPECT_EQ(nullptr, got);
    // Restores the odd value, because the call before has just written null.
    got = reinterpret_cast<JPM_Box_S*>(1);
    JPM_Box_Get_Link(header, 3, &got);  // beyond: nothing written
    EXPECT_EQ(reinterpret_cast<JPM_Box_S*>(1), got);
    EXPECT_STATUS_OK(JPM_Box_Get_Resolving(header, memory_, nullptr, &state));
    // Slot 0 is still set, but the two new slots are empty, so two links are unresolved and the
    // state falls back to pending.
    EXPECT_EQ(JPM_BOX_LINKS_PENDING, state);

    // Replacing a target releases the old one; setting the same one keeps it alive.
    ASSERT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 0, other));
    EXPECT_EQ(1u, Refs(target));
    EXPECT_EQ(2u, Refs(other));
    // Here the old and the new target are the same box. Its count must stay at 2: a second
    // reference would leak, and a lost one would free the box too early.
    ASSERT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 0, other));
    EXPECT_EQ(2u, Refs(other));
    // Null is no way to empty a slot; that is what removing the link is for.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_Box_Set_Link(header, memory_, 1, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 9, target));  // beyond: nothing
    EXPECT_EQ(1u, Refs(target));

    // Removing: the target and what it has left.
    uint64_t remaining = 9;
    // The link's reference is given up and the creator's remains, hence 1. The slot itself stays,
    // so the other indices do not move.
    EXPECT_STATUS_OK(JPM_Box_Remove_Link(header, memory_, 0, &got, &remaining));
    EXPECT_EQ(other, got);
    EXPECT_EQ(1u, remaining);
    // An empty link stops counting as unresolved; setting it afterwards stores nothing.
    EXPECT_STATUS_OK(JPM_Box_Remove_Link(header, memory_, 1, &got, &remaining));
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(0u, remaining);
    // Two links were unresolved after the growth. Removing the set link 0 left that number alone,
    // and removing the empty link 1 lowered it to 1.
    EXPECT_EQ(1u, header->unresolvedLinks);
    ASSERT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 2, target));
    EXPECT_EQ(0u, header->unresolvedLinks);
    // The call reports success but the removed slot stays null, so a caller cannot tell from the
    // status that nothing was stored.
    EXPECT_STATUS_OK(JPM_Box_Set_Link(header, memory_, 1, other));
    JPM_Box_Get_Link(header, 1, &got);
    EXPECT_EQ(nullptr, got);
    JPM_Box_Get_Number_Links(header, &n);
    EXPECT_EQ(3u, n);

    // The link held the last reference: null and 0.
    EXPECT_STATUS_OK(JPM_Box_Delete(&target, memory_));
    // The creator's reference went in the line before, so the removal frees the target. Returning
    // its address would hand out a dangling pointer, hence null.
    EXPECT_STATUS_OK(JPM_Box_Remove_Link(header, memory_, 2, &got, &remaining));
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(0u, remaining);

    EXPECT_STATUS_OK(JPM_Box_Delete(&other, memory_));
    EXPECT_STATUS_OK(JPM_Box_Delete(&header, memory_));
}

// A page collection referenced by its owner and by a link from inside one of
// its own pages: the cycle the pages make is broken when the owner lets go.
TEST_F(MrcBoxMemory, APageCollectionReleasesItsPagesUnlessPreserved) {
    // Both rounds build the same cycle: the collection owns the page, the page owns the locator,
    // and the locator's link holds the collection. Counting references alone would never free it.
    for (bool preserve : {false, true}) {
        SCOPED_TRACE(preserve ? "preserved" : "not preserved");
        JPM_Box_S* collection = nullptr;
        JPM_Box_S* page = nullptr;
        JPM_Box_S* locator = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Create(&collection, memory_, JPM_BOX_TYPE_PCOL));
        ASSERT_STATUS_OK(JPM_Box_New_Create(&page, memory_, kPage));
        ASSERT_STATUS_OK(JPM_Box_New_Create(&locator, memory_, JPM_BOX_TYPE('p', 'p', 'c', 'l')));
        ASSERT_STATUS_OK(JPM_Box_Set_Number_Links(locator, memory_, 1));
        ASSERT_STATUS_OK(JPM_Box_Set_Link(locator, memory_, 0, collection));
        ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, locator, 0));
        ASSERT_STATUS_OK(JPM_Box_Insert_Sub_Box(collection, memory_, nullptr, page, 0));
        EXPECT_EQ(2u, Refs(collection));

        // Delete works through the address of the pointer it gets and may set it to null. The
        // second variable keeps the address for the comparisons.
        JPM_Box_S* holder = collection;
        JPM_Box_Add_Ref(collection);  // a third owner watches
        if (preserve) JPM_Box_Set_Preserve(collection);
        // The count goes from 3 to 2. Preserved, it stays there; otherwise the collection also
        // drops its pages, the locator goes with them, and its link releases one more, which
        // leaves 1.
        EXPECT_STATUS_OK(JPM_Box_Delete(&holder, memory_));
        EXPECT_EQ(collection, holder);  // references remain: the pointer stays
        if (preserve) {
            EXPECT_EQ(2u, Refs(collection));
            EXPECT_EQ(1u, collection->subBoxCount);
            JPM_Box_Clear_Preserve(collection);
            // The page's link is the last but one reference: dropping ours releases the pages,
            // whose link then lets the collection go.
            EXPECT_STATUS_OK(JPM_Box_Delete(&holder, memory_));
        } else {
            // The pages went, and with them the link: only the watcher's reference is left.
            EXPECT_EQ(1u, Refs(collection));
            EXPECT_EQ(0u, collection->subBoxCount);
            // A capacity of 0 shows that the array itself was given back, not just emptied.
            EXPECT_EQ(0u, collection->subBoxCapacity);
            EXPECT_STATUS_OK(JPM_Box_Delete(&holder, memory_));
        }
        EXPECT_EQ(nullptr, holder);
        // A cycle left over from either round would show up here as further live blocks.
        EXPECT_EQ(1u, allocator_.liveBlocks()) << "only the memory context may remain";
    }
}

// Setting the structure gives it to the box, which frees it when it is replaced or when the box
// goes. It must therefore come from the same memory context, and the caller must not free it.
TEST_F(MrcBoxMemory, TheParsedStructurePassesToTheBox) {
    JPM_Box_S* box = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&box, memory_, JPM_BOX_TYPE('c', 'o', 'l', 'r')));
    void* got = reinterpret_cast<void*>(1);
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_Box_Get_Param(nullptr, &got));
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_Box_Get_Param(box, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Get_Param(box, &got));
    EXPECT_EQ(nullptr, got);
    void* first = JPM_Memory_Alloc(memory_, 16);
    void* second = JPM_Memory_Alloc(memory_, 16);
    EXPECT_STATUS_OK(JPM_Box_Set_Param(box, memory_, first));
    // Releasing the old structure without comparing the pointers would leave the box with freed
    // memory here.
    EXPECT_STATUS_OK(JPM_Box_Set_Param(box, memory_, first));  // the same: kept
    EXPECT_EQ(1u, allocator_.live.count(first));
    EXPECT_STATUS_OK(JPM_Box_Set_Param(box, memory_, second));  // the first is released
    EXPECT_EQ(0u, allocator_.live.count(first));
    EXPECT_STATUS_OK(JPM_Box_Get_Param(box, &got));
    EXPECT_EQ(second, got);
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));  // and the second with the box
}

// Rows give a type, whether it is a superbox and whether it carries links. Types of fewer than
// four letters are padded with blanks, as in "url ".
TEST(MrcBoxTypes, TheTypeTables) {
    struct Row {
        const char* type;
        int superbox;
        int links;
    };
    const Row known[] = {
        {"bclr", 1, 0}, {"bcvl", 0, 0}, {"bpcc", 0, 0}, {"cdef", 0, 0}, {"cmap", 0, 0},
        {"colr", 0, 0}, {"cref", 0, 0}, {"dtbl", 0, 0}, {"flst", 0, 1}, {"free", 0, 0},
        {"ftbl", 1, 0}, {"ftyp", 0, 0}, {"ihdr", 0, 0}, {"jP  ", 0, 0}, {"jp2c", 0, 0},
        {"jp2h", 1, 0}, {"jp2i", 0, 0}, {"lbl ", 0, 0}, {"lhdr", 0, 0}, {"lobj", 1, 0},
        {"mdat", 0, 0}, {"mhdr", 0, 1}, {"objc", 1, 0}, {"ohdr", 0, 1}, {"page", 1, 0},
        {"pagt", 0, 1}, {"pclr", 0, 0}, {"pcol", 1, 0}, {"phdr", 0, 0}, {"ppcl", 0, 1},
        {"res ", 1, 0}, {"resc", 0, 0}, {"resd", 0, 0}, {"scal", 0, 0}, {"sdat", 0, 0},
        {"sref", 0, 0}, {"uinf", 1, 0}, {"ulst", 0, 0}, {"url ", 0, 0}, {"uuid", 0, 0},
        {"xml ", 0, 0},
    };
    for (const Row& row : known) {
        const uint64_t type = JPM_BOX_TYPE(row.type[0], row.type[1], row.type[2], row.type[3]);
        int flag = -1;
        EXPECT_STATUS_OK(JPM_Box_Check_Super_Box(type, &flag)) << row.type;
        EXPECT_EQ(row.superbox, flag) << row.type;
        EXPECT_STATUS_OK(JPM_Box_Check_Contains_Link(type, &flag)) << row.type;
        EXPECT_EQ(row.links, flag) << row.type;
    }
    int flag = -1;
    EXPECT_STATUS_OK(JPM_Box_Check_Super_Box(JPM_BOX_TYPE_ROOT, &flag));
    EXPECT_EQ(1, flag);
    // Two well-formed but unknown types, zero, and a value wider than 32 bits. The superbox check
    // refuses them and still writes 0, whereas the link check answers 0 with success.
    for (uint64_t unknown : {JPM_BOX_TYPE('u', 'c', 's', 't'), JPM_BOX_TYPE('a', 's', 'o', 'c'),
                             uint64_t{0}, uint64_t{0x1FFFFFFFF}}) {
        flag = -1;
        EXPECT_STATUS(JPM_ERROR_BOX_TYPE, JPM_Box_Check_Super_Box(unknown, &flag));
        EXPECT_EQ(0, flag);
        EXPECT_STATUS_OK(JPM_Box_Check_Contains_Link(unknown, &flag));
        EXPECT_EQ(0, flag);
    }
    EXPECT_STATUS(JPM_ERROR_NULL_RESULT, JPM_Box_Check_Super_Box(JPM_BOX_TYPE_JP2C, nullptr));
    EXPECT_STATUS(JPM_ERROR_NULL_RESULT, JPM_Box_Check_Contains_Link(JPM_BOX_TYPE_JP2C, nullptr));

    // "Contiguous Codestream box" has 25 characters, so with the terminator it fills the buffer
    // exactly.
    char name[26];
    EXPECT_STATUS_OK(JPM_Format_Get_Type_String(JPM_BOX_TYPE_JP2C, name));
    EXPECT_STREQ("Contiguous Codestream box", name);
    EXPECT_STATUS_OK(JPM_Format_Get_Type_String(JPM_BOX_TYPE_ROOT, name));
    EXPECT_STREQ("Dummy superbox", name);
    EXPECT_STATUS_OK(JPM_Format_Get_Type_String(JPM_BOX_TYPE('u', 'c', 's', 't'), name));
    EXPECT_STREQ("Unknown box", name);
}

TEST(MrcBoxTypes, TheLengthRules) {
    struct Row {
        const char* type;
        int empty;
        uint64_t length;
        long status;
    };
    // Contents of "ftyp" are 8 bytes plus a multiple of 4: 8 and 12 pass, 4 and 10 do not. "jP  "
    // takes 4, "ppcl" takes 18, and "mhdr" is accepted at 21 but not at 20. A length of 0 is
    // refused only together with the empty flag, and not for "jp2c". The unknown type passes,
    // since this check leaves types alone.
    const Row rows[] = {
        {"ftyp", 0, 0, 0},    {"ftyp", 1, 0, -94},  {"ftyp", 0, 4, -94}, {"ftyp", 0, 8, 0},
        {"ftyp", 0, 10, -94}, {"ftyp", 0, 12, 0},   {"jP  ", 0, 4, 0},   {"jP  ", 0, 8, -94},
        {"jP  ", 1, 0, -94},  {"mhdr", 0, 20, -94}, {"mhdr", 0, 21, 0},  {"ppcl", 0, 18, 0},
        {"ppcl", 0, 19, -94}, {"ppcl", 1, 0, -94},  {"jp2c", 1, 0, 0},   {"jp2c", 0, 3, 0},
        {"ucst", 0, 3, 0},
    };
    for (const Row& row : rows)
        EXPECT_STATUS(row.status, JPM_Box_Quick_Length_Check(JPM_BOX_TYPE(row.type[0], row.type[1],
                                                                          row.type[2], row.type[3]),
                                                             row.empty, row.length))
            << row.type << " " << row.empty << " " << row.length;
}

}  // namespace
