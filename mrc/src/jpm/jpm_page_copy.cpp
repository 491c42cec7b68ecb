// Copying or referencing a page of one document into another, and a page
// copied as the first page of a new file, with the source's current page
// and render modes kept.
#include "jpm/jpm_document_record.h"
#include "jpm/jpm_navigation_record.h"
#include "runtime/memory_helpers.h"

namespace {

// The source page made current for the copy, and the source's former page
// with its decoders' render modes given back afterwards.
class SourceSwitch {
  public:
    SourceSwitch(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                 JPM_File_S* file)
        : page_(page), memory_(memory), readData_(readData), file_(file) {}
    // Only the saved modes are freed here. Going back to the former page can fail, so it is left
    // to Back, which returns a status and must be called explicitly.
    ~SourceSwitch() { mrc::FreeAndClear(memory_, &modes_); }

    // Saves the render modes and makes page n current. If n is already current and its page box is
    // present, nothing is switched and Back will do nothing.
    long To(uint64_t n) {
        former_ = page_->number;
        if (former_ == n && page_->page != nullptr) return 0;
        count_ = page_->layoutCount;
        if (count_ != 0) {
            // The modes are read before the switch, while the layouts are still those of the
            // former page.
            modes_ = mrc::AllocArray<long>(memory_, count_);
            if (modes_ == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
            for (uint64_t i = 0; i < count_; ++i) {
                // The status of the call below is ignored, so 1 is the mode kept for a layout
                // whose mode cannot be read.
                modes_[i] = 1;
                JPM_Layout_Get_Render_Mode(page_->layouts[i], &modes_[i]);
            }
        }
        // Set before the call, so that Back also restores the former page after a switch that
        // failed halfway.
        switched_ = true;
        return JPM_Page_Set_To_Num(page_, memory_, readData_, file_, n);
    }

    long Back() {
        if (!switched_) return 0;
        // Cleared first, so a second call does nothing.
        switched_ = false;
        if (long status = JPM_Page_Set_To_Num(page_, memory_, readData_, file_, former_))
            return status;
        // Modes are matched to layouts by position. Both counts bound the loop because the page
        // set again may not have as many layouts as were saved.
        for (uint64_t i = 0; i < count_ && i < page_->layoutCount; ++i)
            JPM_Layout_Set_Render_Mode(page_->layouts[i], modes_[i]);
        return 0;
    }

  private:
    JPM_Page_S* page_;
    JPM_Memory_S* memory_;
    JPM_Read_Data_S* readData_;
    JPM_File_S* file_;
    uint64_t former_ = 0;
    uint64_t count_ = 0;
    long* modes_ = nullptr;
    bool switched_ = false;
};

// Where page `position` goes: the collection and entry of the page now
// there, or the entry after the last page.
long TargetEntry(JPM_Page_S* target, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                 JPM_File_S* file, uint64_t position, JPM_Box_S** collection, uint64_t* entry) {
    uint64_t count = 0;
    if (long status = JPM_Page_Get_Count(target, memory, readData, file, &count)) return status;
    JPM_Box_S* found = nullptr;
    // With 5 pages, positions 0 to 4 give the entry of the page now there, 5 gives the entry
    // behind page 4, and 6 fails.
    if (position < count)
        return mrc::jpm::FindPageEntry(target, memory, readData, file, position, &found, collection,
                                       entry);
    // Position 0 gets here only when the target has no pages. There is then no last page whose
    // collection could be used, so that case fails too; JPM_Page_Add_First_Page is the way to fill
    // an empty file.
    if (position == 0 || position != count) return JPM_ERROR_NO_SUCH_PAGE;
    if (long status = mrc::jpm::FindPageEntry(target, memory, readData, file, position - 1, &found,
                                              collection, entry))
        return status;
    ++*entry;
    return 0;
}

}  // namespace

extern "C" {

// Inserts the source page at `position` of the target, as a reference when `location` is given and
// as a copy when it is null. The target's current page number moves with its page: if it is 3,
// inserting at 2 or 3 makes it 4, and inserting at 4 leaves it.
long JPM_Page_Copy(JPM_Page_S* source, JPM_Memory_S* source_memory,
                   JPM_Read_Data_S* source_read_data, JPM_File_S* source_file,
                   JPM_Handle_Document_S* /*source_document*/, uint64_t source_page,
                   const char* location, JPM_Page_S* target, JPM_Memory_S* target_memory,
                   JPM_Read_Data_S* target_read_data, JPM_File_S* target_file,
                   JPM_External_Cache_S* target_cache, uint64_t position) {
    if (source == nullptr || target == nullptr || source_file == nullptr || target_file == nullptr)
        return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* root = nullptr;
    if (long status = JPM_File_Read(target_file, target_memory, target_read_data, &root))
        return status;
    JPM_Box_S* collection = nullptr;
    uint64_t entry = 0;
    // The target entry is found before the source is touched, so a bad position fails with nothing
    // to restore.
    if (long status = TargetEntry(target, target_memory, target_read_data, target_file, position,
                                  &collection, &entry))
        return status;
    SourceSwitch switched(source, source_memory, source_read_data, source_file);
    // From here on errors are kept in status instead of returned at once, because Back has to run
    // on every path.
    long status = switched.To(source_page);
    JPM_Box_S* page = source->page;
    if (status == 0 && page == nullptr) status = JPM_ERROR_NO_SUCH_PAGE;
    if (status == 0 && location != nullptr)
        status = JPM_Box_file_Reference_Page(root, target_memory, target_read_data, target_cache,
                                             target_file, collection, entry, page, source_memory,
                                             source_read_data, location);
    else if (status == 0)
        status = JPM_Box_file_Copy_Page(root, target_memory, target_read_data, target_cache,
                                        target_file, collection, entry, page, source_memory,
                                        source_read_data, source_file);
    // The target's current page keeps its number unless the new page came
    // in front of it.
    if (status == 0 && position <= target->number) ++target->number;
    const long back = switched.Back();
    // An error of the copy wins over one from switching back.
    return status != 0 ? status : back;
}

// Puts the page at entry 0 of the target's first page collection. That collection must already
// exist, as none is created here. One memory object serves both files, and the target is used with
// null read data throughout.
long JPM_Page_Add_First_Page(JPM_Page_S* source, JPM_Memory_S* memory,
                             JPM_Read_Data_S* source_read_data, JPM_File_S* source_file,
                             JPM_Handle_Document_S* /*source_document*/, uint64_t source_page,
                             JPM_File_S* target) {
    if (source == nullptr || source_file == nullptr || target == nullptr)
        return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* root = nullptr;
    if (long status = JPM_File_Read(target, memory, nullptr, &root)) return status;
    uint64_t index = 0;
    JPM_Box_S* collection = nullptr;
    // Looks up the position of the first 'pcol' box among the root's sub-boxes; a failure here
    // leaves the source page unswitched.
    if (long status =
            JPM_Box_Get_Sub_Box_Index(root, memory, nullptr, 0, JPM_BOX_TYPE_PCOL, &index))
        return status;
    if (long status = JPM_Box_Get_Sub_Box(root, memory, nullptr, index, &collection)) return status;
    SourceSwitch switched(source, memory, source_read_data, source_file);
    long status = switched.To(source_page);
    if (status == 0 && source->page == nullptr) status = JPM_ERROR_NO_SUCH_PAGE;
    if (status == 0)
        status = JPM_Box_file_Copy_Page(root, memory, nullptr, nullptr, target, collection, 0,
                                        source->page, memory, source_read_data, source_file);
    // Runs after a failed copy as well, so the source gets its page and modes back.
    const long back = switched.Back();
    return status != 0 ? status : back;
}

}  // extern "C"
